// Creating and closing an archive's writer.
#include "api/writer_facade.h"

#include <new>
#include <utility>

namespace quillon {

// Makes an ArchiveWriter, opens its output on a file or a stream and hands it over only when
// opening succeeded; close_writer takes the writer back and consumes it.
std::unique_ptr<ArchiveWriter> create_archive(const char16_t* archive_path, std::uint32_t disposition) {
    std::unique_ptr<ArchiveWriter> writer(new (std::nothrow) ArchiveWriter());
    if (!writer || writer->open_output(archive_path, LocationKind::FileName, disposition) != RC_OK) return nullptr;
    return writer;
}

std::unique_ptr<ArchiveWriter> create_stream_archive(platform::FileHandle stream) {
    std::unique_ptr<ArchiveWriter> writer(new (std::nothrow) ArchiveWriter());
    if (!writer) {
        platform::close_file(stream);  // no writer to take it over
        return nullptr;
    }
    // From here on the stream is the writer's, so a failure closes nothing in this function.
    if (writer->open_stream(stream) != RC_OK) return nullptr;
    return writer;
}

// writer must not be null; it is freed once close_output has answered.
ResultCode close_writer(std::unique_ptr<ArchiveWriter> writer) { return writer->close_output(); }

ResultCode add_folder_entry(ArchiveWriter& writer, const char16_t* entry_name) {
    return writer.add_entry(entry_name, nullptr, LocationKind::None);
}

}  // namespace quillon

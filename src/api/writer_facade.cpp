// The writer's facade operations: the handle checks, then the writer.
#include "api/writer_facade.h"

#include <new>
#include <utility>

#include "writer/archive_writer.h"

namespace quillon {
namespace {

// A writer-kind handle that owns writer, attached by opened; nullptr (the writer freed) when
// it cannot be attached or memory runs out.
template <typename Open>
ArchiveHandle* attached_writer(Open opened) {
    auto* writer = new (std::nothrow) ArchiveWriter();
    if (writer == nullptr || !opened(*writer)) {
        delete writer;
        return nullptr;
    }
    auto* handle = new (std::nothrow) ArchiveHandle{HandleKind::Writer, writer};
    if (handle == nullptr) {
        writer->close_output();
        delete writer;
    }
    return handle;
}

}  // namespace

ArchiveHandle* create_archive(const char16_t* archive_path, std::uint32_t disposition) {
    return attached_writer([&](ArchiveWriter& writer) {
        return writer.open_output(archive_path, LocationKind::FileName, disposition) == RC_OK;
    });
}

ArchiveHandle* create_stream_archive(platform::FileHandle stream) {
    ArchiveHandle* handle = attached_writer([&](ArchiveWriter& writer) {
        return writer.open_stream(std::exchange(stream, nullptr)) == RC_OK;
    });
    if (stream != nullptr) platform::close_file(stream);  // no writer to take it over
    return handle;
}

ResultCode close_writer(ArchiveHandle* handle) {
    if (const ResultCode checked = check_handle(handle, HandleKind::Writer); checked != RC_OK) return checked;
    ArchiveWriter* writer = writer_of(handle);
    const ResultCode result = writer->close_output();
    delete writer;
    delete handle;
    return result;
}

void discard_writer(ArchiveHandle* handle) {
    if (check_handle(handle, HandleKind::Writer) != RC_OK) return;
    // The writer closes an output it was not asked to close without writing anything more.
    delete writer_of(handle);
    delete handle;
}

ResultCode add_file_entry(ArchiveHandle* handle, const char16_t* entry_name, const char16_t* source_path) {
    if (const ResultCode checked = check_handle(handle, HandleKind::Writer); checked != RC_OK) return checked;
    return writer_of(handle)->add_entry(entry_name, source_path, LocationKind::FileName);
}

ResultCode add_folder_entry(ArchiveHandle* handle, const char16_t* entry_name) {
    if (const ResultCode checked = check_handle(handle, HandleKind::Writer); checked != RC_OK) return checked;
    return writer_of(handle)->add_entry(entry_name, nullptr, LocationKind::None);
}

}  // namespace quillon

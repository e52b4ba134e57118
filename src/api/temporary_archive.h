// An archive written under a temporary name beside its place, and put in place only when
// complete, so that a failed, cancelled or killed pack never leaves a damaged archive under the
// real name and never loses the earlier one. An archive path that is no file on disk (a
// device, a FIFO, a socket, or standard output) is written into directly, as a stream, and
// never replaced.
// Internal (src/api): what the exported class and the C interface stand on; never installed.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "writer/archive_writer.h"
#include "zipformat/result_code.h"

namespace quillon {

// What the temporary file's name adds to the archive's name. When a file of that name exists
// already (another pack is writing it), "-2", "-3", ... follow.
inline constexpr std::u16string_view TEMPORARY_SUFFIX = u".quillon-partial";

class TemporaryArchive {
public:
    // Removes the temporary files beside archive_path that no live pack holds (a killed pack's),
    // then creates a new file there, named after it with TEMPORARY_SUFFIX, and a writer on it
    // that shares it with no one, which holds it locked until it is put in place or discarded;
    // the archive path itself is not touched. A file or link
    // already at a temporary name is never opened. writer() is null when the temporary file cannot
    // be created, when archive_path is a folder or a read-only file, which could not be
    // replaced (ERROR_ACCESS_DENIED), and when it is empty or ends with a separator
    // (ERROR_INVALID_PARAMETER); the platform's last error tells why.
    // With to_standard_output, or when archive_path is a stream (platform::is_stream_target),
    // the writer writes the stream itself instead (no temporary file; the platform's last error
    // tells why when it cannot be opened).
    explicit TemporaryArchive(std::u16string archive_path, bool to_standard_output = false);
    // Discards the temporary file unless it was put in place or discarded already.
    ~TemporaryArchive();
    TemporaryArchive(const TemporaryArchive&) = delete;
    TemporaryArchive& operator=(const TemporaryArchive&) = delete;

    // The writer, or null; null again once put in place or discarded.
    ArchiveWriter* writer() const { return writer_.get(); }
    // The temporary file's path (empty when none was created).
    const std::u16string& temporary_path() const { return temporary_path_; }
    // Whether the writer writes the stream itself (standard output, a FIFO, a device): the
    // archive path then holds no earlier archive to replace.
    bool streamed() const { return streamed_; }

    // Closes the writer (central directory and end record, as close_writer), then (unless the
    // archive is a stream) moves the temporary file over the archive path in one step, replacing a file or link there (a link
    // is replaced, never written through). When modified is given, the archive takes it as its
    // modification time (where the file system lets it; a failure there does not fail the
    // move). After a failure the temporary file is removed, the archive path is as it was, and
    // the platform's last error is that of the failure. Returns:
    //   RC_OK;
    //   close_writer's failure when closing the writer fails;
    //   RC_WRITE_FAILED when the move fails.
    ResultCode put_in_place(const platform::FileTime* modified = nullptr);

    // Closes the temporary file without a central directory and removes it; the archive path
    // stays as it was (a stream ends without a central directory). The platform's last error is
    // kept.
    void discard();

private:
    void remove_temporary_file();

    const std::u16string archive_path_;
    std::u16string temporary_path_;
    std::unique_ptr<ArchiveWriter> writer_;
    bool streamed_ = false;
};

}  // namespace quillon

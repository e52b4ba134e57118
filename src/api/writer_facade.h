// Creating the writer of an archive, and the typed calls the exported operations make of it.
// Internal (src/api): what the exported class and the C interface stand on; never installed.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/platform.h"
#include "writer/archive_writer.h"
#include "zipformat/result_code.h"

namespace quillon {

// A writer on a new archive file at archive_path (replacing any file of that name; with
// disposition platform::CREATE_NEW only where nothing of that name exists); null when the file
// cannot be created or memory runs out (the platform's last error may tell why).
std::unique_ptr<ArchiveWriter> create_archive(const char16_t* archive_path,
                                              std::uint32_t disposition = platform::CREATE_ALWAYS);

// A writer that writes stream as a stream (ArchiveWriter::open_stream) and owns it; null when
// memory runs out (stream is closed then).
std::unique_ptr<ArchiveWriter> create_stream_archive(platform::FileHandle stream);

// Writes the central directory and end record, closes the file and frees the writer. Freeing a
// writer without this closes the file as it stands, without a central directory, for an archive
// thrown away. Returns what ArchiveWriter::close_output returns:
//   RC_OK;
//   RC_WRITE_FAILED when a header write comes back short or the file cannot be cut;
//   RC_CANNOT_SEEK when the output cannot be moved to the end of the entries.
ResultCode close_writer(std::unique_ptr<ArchiveWriter> writer);

// Adds a folder entry named entry_name, stored with a "/" at its end (see
// ArchiveWriter::add_entry for every result).
ResultCode add_folder_entry(ArchiveWriter& writer, const char16_t* entry_name);

}  // namespace quillon

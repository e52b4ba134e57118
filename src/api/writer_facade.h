// The writer's facade operations: a writer-kind handle over an ArchiveWriter.
#pragma once

#include <cstdint>

#include "api/archive_handle.h"
#include "platform/platform.h"
#include "zipformat/result_code.h"

namespace quillon {

// Creates the archive file at archive_path (replacing any file of that name; with disposition
// platform::CREATE_NEW only where nothing of that name exists) and returns a new writer-kind
// handle that owns its writer; nullptr when the file cannot be created or memory runs out (the
// reason is not passed on).
ArchiveHandle* create_archive(const char16_t* archive_path, std::uint32_t disposition = platform::CREATE_ALWAYS);

// A new writer-kind handle whose writer writes stream as a stream (ArchiveWriter::open_stream)
// and owns it; nullptr when memory runs out (stream is closed then).
ArchiveHandle* create_stream_archive(platform::FileHandle stream);

// Writes the central directory and end record, closes the file, and frees the writer and the
// handle. Returns RC_BAD_ARGUMENT for no handle and RC_WRONG_KIND for a reader handle (both
// touch nothing); otherwise the writer's close result (RC_OK, RC_WRITE_FAILED, RC_CANNOT_SEEK).
ResultCode close_writer(ArchiveHandle* handle);

// Closes the archive file as it stands, without a central directory, and frees the writer and
// the handle: for an archive that is to be thrown away. Does nothing for no handle or a reader
// handle.
void discard_writer(ArchiveHandle* handle);

// Adds the file at source_path under entry_name ("\" becomes "/"), deflated unless its name
// ends in an already-compressed kind. Returns RC_BAD_ARGUMENT for no handle, RC_WRONG_KIND for
// a reader handle, otherwise the result of ArchiveWriter::add_entry.
ResultCode add_file_entry(ArchiveHandle* handle, const char16_t* entry_name, const char16_t* source_path);

// Adds a folder entry named entry_name, stored with a "/" at its end. Results as add_file_entry.
ResultCode add_folder_entry(ArchiveHandle* handle, const char16_t* entry_name);

}  // namespace quillon

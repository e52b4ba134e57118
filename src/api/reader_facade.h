// The reader's facade operations: plain functions over an ArchiveHandle of reader kind.
#pragma once

#include <cstdint>

#include "api/archive_handle.h"
#include "reader/archive_reader.h"
#include "reader/entry_info.h"
#include "zipformat/result_code.h"

namespace quillon {

// Opens the archive at path (zero-terminated UTF-16), decrypting encrypted entries with
// password (zero-terminated 8-bit text, copied; null for none), salvaging its entries from the
// local headers when salvage asks for it and the central directory cannot be used (see
// open_cursor). Returns a new reader-kind handle, or null when the archive cannot be opened or
// memory runs out (the reason is not passed on).
ArchiveHandle* open_archive(const char16_t* path, const char* password, Salvage salvage = Salvage::No);

// The same for an archive held in size bytes of memory, which are not copied and must outlive
// the handle.
ArchiveHandle* open_archive_in_memory(const std::uint8_t* bytes, std::uint32_t size, const char* password,
                                      Salvage salvage = Salvage::No);

// Closes the archive and frees the reader and the handle. RC_OK; RC_BAD_ARGUMENT for no handle
// and RC_WRONG_KIND for a writer handle, which then stays alive.
ResultCode close_reader(ArchiveHandle* handle);

// Sets the folder that extraction targets are relative to (see ArchiveReader::set_base_folder).
// RC_OK; RC_BAD_ARGUMENT for no handle or a folder that does not fit (nothing changes); an
// empty folder keeps the current one; RC_WRONG_KIND.
ResultCode set_base_folder(ArchiveHandle* handle, const char16_t* folder);

// Writes entry index below the base folder under name (see ArchiveReader::extract_entry for
// every result code, and for *kept); RC_BAD_ARGUMENT for no handle; RC_WRONG_KIND.
ResultCode extract_entry(ArchiveHandle* handle, std::int32_t index, const char16_t* name, bool* kept = nullptr);

// Reads entry index's data to sink and checks its CRC-32, writing nothing (see
// ArchiveReader::read_entry for every result code); RC_BAD_ARGUMENT for no handle; RC_WRONG_KIND.
ResultCode read_entry(ArchiveHandle* handle, std::int32_t index, EntrySink& sink);

// Entry information for index, or the count in info->index for index -1 (see
// ArchiveReader::get_entry_info for every result code). Before anything else the record's
// index, first name unit and uncompressed size are cleared, so a failed call leaves an empty
// name and a count of 0. RC_BAD_ARGUMENT for no handle; RC_WRONG_KIND.
ResultCode get_entry_info(ArchiveHandle* handle, std::int32_t index, EntryInfo* info);

}  // namespace quillon

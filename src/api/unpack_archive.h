// Unpacking an archive into a folder: the work behind Quillon::Zip::UnzipFile.
// Internal (src/api): what the exported class and the C interface stand on; never installed.
#pragma once

#include <cstdint>
#include <string>

#include "api/reader_facade.h"
#include "api/unpack_caller.h"

namespace quillon {

// Extracts every entry of the archive at archive_path (zero-terminated UTF-16) below
// destination_folder (created with its missing parents once the archive is open), in central
// directory order, creating the folders they need; an entry that fails is skipped, and after
// one that does not fit on a full disk the rest are not tried. An empty destination_folder
// means the current folder. Never throws. Returns:
//   the archive's top-level name: the name of the first entry extracted (or kept) that has one,
//     up to its first "/" or "\", never "." or "..";
//   the empty string when no entry at all was unpacked (or kept, see
//     UnpackCaller::replace_existing), and, extracting and creating nothing, when the archive
//     cannot be opened or destination_folder is too long to be a base folder.
// caller (may be null) hands over the password, is told of every entry, and may select
// entries, keep existing files and stop between entries; the exported operation passes none.
std::u16string unpack_archive(const char16_t* archive_path, const char16_t* destination_folder,
                              UnpackCaller* caller = nullptr);

// The same for an archive held in size bytes of memory (not copied).
std::u16string unpack_archive_in_memory(const std::uint8_t* bytes, std::uint32_t size,
                                        const char16_t* destination_folder, UnpackCaller* caller = nullptr);

// The same for an archive the caller opened (with the caller's password and salvage choice)
// and closes afterwards: the archive is read through that one handle, by the workers too. A
// null archive unpacks nothing.
std::u16string unpack_opened_archive(ReaderHandle* archive, const char16_t* destination_folder,
                                     UnpackCaller* caller = nullptr);

// Creates folder (zero-terminated UTF-16) and every missing folder above it, outermost first.
// True when folder is a folder afterwards (also when it is empty: the current folder); false
// with the last error of the first creation that failed (ERROR_ALREADY_EXISTS when every one
// succeeded or was not needed and a file stands there).
bool make_destination_folder(const char16_t* folder);

}  // namespace quillon

// Packing a project folder into a ZIP archive: the steps of Zip::ZipDirectory.
// Internal (src/api): what the exported class and the C interface stand on; never installed.
#pragma once

#include <cstdint>

#include "api/pack_caller.h"

namespace quillon {

// ZipDirectory's answers.
inline constexpr std::int32_t PACK_DONE = 0;           // packed, completely or not
inline constexpr std::int32_t PACK_NOT_A_PROJECT = 1;  // no readable project.json; nothing touched
// The archive was not written (no place to create it, a folder in its way, a failed write, a
// stop): nothing was created, and a file of its name is as it was. ZipDirectory's 1 as well.
inline constexpr std::int32_t PACK_NOT_WRITTEN = 1;

// Packs folder_path into an archive at archive_path: first a folder entry named after the
// folder path's last part (after either separator, trailing separators dropped), then every
// file below the folder in the walk's order, each named folder name + "/" + its path below the
// folder. The archive is written to a temporary file beside archive_path and replaces any file
// there only once it is complete; a failed write to it, or a stop asked by the caller, removes
// the temporary file and leaves archive_path as it was. An archive_path that is no file on
// disk (a device, a FIFO, a descriptor), or standard output when the caller asks for it, is
// written into directly as a stream (data descriptors), never replaced. Sub-folders that cannot be searched are
// passed over; files that cannot be read get no entry; links are followed as the caller's
// links rule says (without a caller: those that lead inside the folder).
// caller (may be null) is told of every step and may leave files out or stop; the exported
// operation passes none. Returns:
//   PACK_DONE, also when the folder cannot be searched (then only the folder entry is written)
//     or some file cannot be added;
//   PACK_NOT_A_PROJECT, creating nothing, when folder_path holds no readable project.json
//     (unless the caller waives it);
//   PACK_NOT_WRITTEN when the archive could not be created, written or put in place, or the
//     caller stopped it.
std::int32_t pack_folder(const char16_t* folder_path, const char16_t* archive_path, PackCaller* caller = nullptr);

}  // namespace quillon

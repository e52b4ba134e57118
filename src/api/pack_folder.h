// Packing a project folder into a ZIP archive: the steps of Zip::ZipDirectory.
#pragma once

#include <cstdint>

#include "api/pack_observer.h"

namespace quillon {

// ZipDirectory's answers.
inline constexpr std::int32_t PACK_DONE = 0;            // packed, completely or not
inline constexpr std::int32_t PACK_NOT_A_PROJECT = 1;   // no readable project.json; nothing touched

// Packs folder_path into a new archive at archive_path: first a folder entry named after what
// follows the path's last "/" (the whole path without one), then every file below the folder
// in the walk's order, each named after what follows the last "/" of its path without its
// first two characters. Returns PACK_NOT_A_PROJECT, creating nothing, when folder_path holds
// no readable project.json (unless the observer waives it); PACK_DONE otherwise, also when the
// archive cannot be created, the walk fails (then only the folder entry is written) or some
// file cannot be added.
// observer (may be null) is told of every step and may leave files out; the exported operation
// passes none.
std::int32_t pack_folder(const char16_t* folder_path, const char16_t* archive_path,
                         PackObserver* observer = nullptr);

}  // namespace quillon

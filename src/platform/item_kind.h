// What an item on disk is, as its attributes tell: missing, a file or a folder.
#pragma once

#include <cstdint>

namespace quillon::platform {

enum class ItemKind { Missing, File, Folder };

// The kind that attributes, as file_attributes or attributes_in_folder answer them, tell:
// Missing for INVALID_FILE_ATTRIBUTES.
ItemKind kind_of(std::uint32_t attributes);

// The kind of the item at path (a link counts as what it leads to, as file_attributes has it).
// Missing, with file_attributes' last error, when there is none or it cannot be read.
ItemKind item_kind(const char16_t* path);

inline bool is_folder(const char16_t* path) { return item_kind(path) == ItemKind::Folder; }
inline bool is_file(const char16_t* path) { return item_kind(path) == ItemKind::File; }

}  // namespace quillon::platform

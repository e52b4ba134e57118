// The kind of an item from its attributes, one test for every caller.
#include "platform/item_kind.h"

#include "platform/platform.h"

namespace quillon::platform {

ItemKind kind_of(std::uint32_t attributes) {
    if (attributes == INVALID_FILE_ATTRIBUTES) return ItemKind::Missing;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? ItemKind::Folder : ItemKind::File;
}

ItemKind item_kind(const char16_t* path) { return kind_of(file_attributes(path)); }

}  // namespace quillon::platform

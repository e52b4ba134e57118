// The kind of an item from its attributes, one test for every caller.
#include "platform/item_kind.h"

#include "platform/platform.h"

namespace quillon::platform {

ItemKind item_kind(const char16_t* path) {
    const std::uint32_t attributes = file_attributes(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return ItemKind::Missing;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? ItemKind::Folder : ItemKind::File;
}

}  // namespace quillon::platform

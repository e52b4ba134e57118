// Looking at the folders along entry names for links, each folder once.
#include "reader/destination_links.h"

namespace quillon {

bool FolderLinkWatch::passes_a_link(const char16_t* name) {
    std::u16string folder;
    for (const char16_t* at = name; *at != 0; ++at) {
        if (!platform::is_path_separator(*at)) {
            folder += *at;
            continue;
        }
        if (folder.empty() || platform::is_path_separator(folder.back())) continue;
        if (looked_at_.insert(folder).second && platform::is_link((base_ + folder).c_str())) return true;
        folder += u'/';
    }
    return false;
}

}  // namespace quillon

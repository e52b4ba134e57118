// Whether entries below a destination may reach one place by two names: only through a folder
// link already in the destination (extraction makes none and follows only those that stay
// inside), which parallel unpacking, comparing places by name, cannot see.
#pragma once

#include <string>
#include <unordered_set>

#include "platform/platform.h"

namespace quillon {

class FolderLinkWatch {
public:
    // base: the destination, ending in a separator, as ArchiveReader::base_folder gives it.
    explicit FolderLinkWatch(const char16_t* base) : base_(base) {}

    // Whether a folder along name (an entry name below the base) is a link now. Each folder is
    // looked at once; afterwards the answer stays as it was given.
    bool passes_a_link(const char16_t* name);

private:
    std::u16string base_;
    std::unordered_set<std::u16string> looked_at_;  // folders along names, relative to the base
};

}  // namespace quillon

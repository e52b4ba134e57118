// The project check and the folder walk.
//
// The walk is iterative: a stack of folders still to be searched, pushed as they are found and
// popped from the top, so the depth of the tree sets no limit and the most recently found
// folder is searched next. A folder that cannot be searched is passed over and named, and the
// walk goes on: one unreadable sub-folder must not cost the rest of the tree.
//
// Links. The search marks every link; where one leads is asked only of links, by the canonical
// path of its target, which lies inside the starting folder exactly when the starting folder's
// canonical path and a separator begin it. A link followed is searched like a folder, so its
// content appears under the link's name as well as under its own. Each folder searched keeps
// its identity (volume and file index, device and inode on POSIX) and its parent's place, so
// that a folder met again among its own ancestors (a link to ".." or to the start, a bind mount
// of a parent) is a loop: it is named and not searched again, and the walk always ends. Where a
// folder's identity cannot be read the search still decides; a cycle of such folders ends
// anyway once its paths outgrow the platform's limit.
//
// With helpers, threads of their own search the folders below ahead of the walk
// (folder_listing.h), and the walk takes each folder's listing in its own order, so the list,
// and everything else the walk gives, is the same.
#include "api/project_folder.h"

#include <memory>
#include <utility>

#include "api/folder_listing.h"
#include "platform/platform.h"

namespace quillon {
namespace {

constexpr std::u16string_view PROJECT_FILE = u"/project.json";

constexpr std::size_t NO_PARENT = static_cast<std::size_t>(-1);

// A folder searched: its identity (when it could be read) and the place of its parent's.
struct SearchedFolder {
    platform::FileIdentity identity;
    bool identified;
    std::size_t parent;
};

// A folder found and not searched yet, and the place of the folder it was found in.
struct FoundFolder {
    std::u16string path;
    std::size_t parent;
};

bool is_within(const std::u16string& path, const std::u16string& folder) {
    if (path.compare(0, folder.size(), folder) != 0) return false;
    return path.size() == folder.size() || platform::is_path_separator(folder.back()) ||
           platform::is_path_separator(path[folder.size()]);
}

// True when identity is that of the folder at place or of one of its ancestors.
bool among_ancestors(const std::vector<SearchedFolder>& searched, std::size_t place,
                     const platform::FileIdentity& identity) {
    for (; place != NO_PARENT; place = searched[place].parent) {
        if (searched[place].identified && searched[place].identity == identity) return true;
    }
    return false;
}

}  // namespace

bool is_project_folder(std::u16string folder) {
    folder += PROJECT_FILE;
    const platform::FileHandle file =
        platform::open_file(folder.c_str(), platform::GENERIC_READ,
                            platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE | platform::FILE_SHARE_DELETE,
                            platform::OPEN_EXISTING, 0);
    if (file == nullptr) return false;
    platform::close_file(file);
    return true;
}

bool list_folder_files(std::u16string start, std::u16string pattern, std::vector<std::u16string>& files,
                       std::vector<PassedOverFolder>* passed_over, std::vector<std::u16string>* empty_folders,
                       std::vector<LeftOutLink>* left_out_links, LinkRule links, unsigned helpers) {
    files.clear();
    if (empty_folders != nullptr) empty_folders->clear();
    if (left_out_links != nullptr) left_out_links->clear();
    const auto found_empty = [&](const std::u16string& folder, bool is_top) {
        if (empty_folders != nullptr && !is_top) empty_folders->push_back(folder);
    };
    const auto pass_over = [&](const std::u16string& folder) {
        const std::uint32_t error = platform::last_error();
        if (passed_over != nullptr) passed_over->push_back({folder, error});
    };
    const auto leave_out = [&](std::u16string path, LinkLeftOut why, std::uint32_t error) {
        if (left_out_links != nullptr) left_out_links->push_back({std::move(path), why, error});
    };
    // Without the start's canonical path no link can be shown to stay inside it.
    std::u16string inside;
    const bool inside_known = platform::resolved_path(start.c_str(), &inside);
    // Whether the walk follows the link at path; one it does not follow is left out.
    const auto follows_link = [&](const std::u16string& path) {
        std::u16string target;
        if (!platform::resolved_path(path.c_str(), &target)) {
            leave_out(path, LinkLeftOut::Dangling, platform::last_error());
            return false;
        }
        if (links == LinkRule::InsideOnly && !(inside_known && is_within(target, inside))) {
            leave_out(path, LinkLeftOut::Outside, 0);
            return false;
        }
        return true;
    };

    FolderSearchAhead ahead(start, pattern, helpers);
    std::vector<FoundFolder> folders{{std::move(start), NO_PARENT}};
    std::vector<SearchedFolder> searched;
    while (!folders.empty()) {
        const FoundFolder found = std::move(folders.back());
        folders.pop_back();
        const std::u16string& folder = found.path;
        const bool is_top = found.parent == NO_PARENT;
        const auto loops = [&](const FolderListing& listing) {
            return listing.identified && among_ancestors(searched, found.parent, listing.identity);
        };
        std::unique_ptr<FolderListing> ahead_listing = ahead.take(folder);
        // A helper passed over what it took for a loop: the walk's own look decides.
        if (ahead_listing && !ahead_listing->searched && !loops(*ahead_listing)) ahead_listing.reset();
        FolderListing listing = ahead_listing ? std::move(*ahead_listing) : search_folder(folder, pattern, loops);
        platform::count_names_left_out(listing.names_left_out);
        if (loops(listing)) {
            leave_out(folder, LinkLeftOut::Loop, 0);
            continue;
        }
        platform::set_last_error(listing.error);
        if (!listing.opened) {
            if (listing.error == platform::ERROR_FILE_NOT_FOUND) {  // nothing in it at all
                found_empty(folder, is_top);
                continue;
            }
            if (is_top) return false;
            pass_over(folder);
            continue;
        }
        const std::size_t here = searched.size();
        searched.push_back({listing.identity, listing.identified, found.parent});
        for (FolderListing::Item& item : listing.items) {
            const bool is_link = (item.attributes & platform::FILE_ATTRIBUTE_REPARSE_POINT) != 0;
            if (is_link && links == LinkRule::StoreLinks) {
                files.push_back(std::move(item.path));
                continue;
            }
            if (is_link && !follows_link(item.path)) continue;
            if (item.attributes & platform::FILE_ATTRIBUTE_DIRECTORY) {
                folders.push_back({std::move(item.path), here});
            } else {
                files.push_back(std::move(item.path));
            }
        }
        platform::set_last_error(listing.error);
        if (listing.error != platform::ERROR_NO_MORE_FILES) {
            pass_over(folder);
        } else if (listing.items.empty()) {
            found_empty(folder, is_top);
        }
    }
    return true;
}

}  // namespace quillon

// Looking at the file system before and while a project folder is packed: the project check
// and the walk that lists every file below a folder.
// Internal (src/api): what the exported class and the C interface stand on; never installed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillon {

// True when folder + "/project.json" opens for reading (shared with every kind of access);
// nothing is read. False for a missing folder, a missing or unreadable project.json, or a
// folder of that name.
bool is_project_folder(std::u16string folder);

// A folder the walk passed over: its path (as the walk formed it) and the platform's error.
struct PassedOverFolder {
    std::u16string path;
    std::uint32_t error;
};

// Which links (symbolic links, junctions) below the folder the walk follows.
enum class LinkRule {
    InsideOnly,  // those that lead to a file or folder inside the starting folder
    FollowAll,   // every link that leads somewhere
    StoreLinks,  // none: every link is listed as a file, to be stored as a link entry
};

// Why the walk did not follow a link.
enum class LinkLeftOut {
    Outside,   // it leads outside the starting folder (LinkRule::InsideOnly)
    Dangling,  // it leads nowhere: its target is missing, cannot be reached, or is a loop of links
    Loop,      // it leads to a folder that holds it: following it would never end
};

// A link the walk left out: its path (as the walk formed it), why, and the platform's error
// where one was met (Dangling), else 0.
struct LeftOutLink {
    std::u16string path;
    LinkLeftOut why;
    std::uint32_t error;
};

// Empties files, then lists the path of every file below start at any depth, each start + "\"
// + the names of the sub-folders and the file joined by "\". The pattern is matched at every
// level, against sub-folders too. Within a folder, files come in the order the search yields
// them; folders are searched last-found-first.
// Every real folder is searched under its own name. A link is followed as links says (its
// files and folders then appear under the link's name too); one that is not goes into
// left_out_links (when given), as does a link that leads nowhere, and a folder (by identity)
// that is met again inside itself, which is not searched again, so the walk always ends.
// A folder that cannot be searched (no rights, gone, a path beyond the platform's limit), or
// whose search fails midway, is passed over: it goes into passed_over (when given) with what
// was listed of it kept, and the walk goes on with the others. A folder in which the search
// finds nothing at all (an empty drive root) is empty.
// When empty_folders is given, it receives (after being emptied) the path of every sub-folder
// below start whose search found nothing but "." and "..", in the order they were searched.
// Returns false only when start itself cannot be searched at all (files then stays empty).
// helpers: threads that search the folders ahead of the walk (folder_listing.h), under the
// calling thread's fault schedule; the list is the same with any number, 0 searches on the
// calling thread alone.
bool list_folder_files(std::u16string start, std::u16string pattern, std::vector<std::u16string>& files,
                       std::vector<PassedOverFolder>* passed_over = nullptr,
                       std::vector<std::u16string>* empty_folders = nullptr,
                       std::vector<LeftOutLink>* left_out_links = nullptr, LinkRule links = LinkRule::InsideOnly,
                       unsigned helpers = 0);

}  // namespace quillon

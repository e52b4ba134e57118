// Looking at the file system before and while a project folder is packed: the project check
// and the walk that lists every file below a folder.
#pragma once

#include <string>
#include <vector>

namespace quillon {

// True when folder + "/project.json" opens for reading (shared with every kind of access);
// nothing is read. False for a missing folder, a missing or unreadable project.json, or a
// folder of that name.
bool is_project_folder(std::u16string folder);

// Empties files, then lists the path of every file below start at any depth, each start + "\"
// + the names of the sub-folders and the file joined by "\". The pattern is matched at every
// level, against sub-folders too. Within a folder, files come in the order the search yields
// them; folders are searched last-found-first. Folder links are followed, but no folder (by
// identity) is searched twice, so the walk always ends.
// Returns true when every folder was searched to its end; false at the first folder that
// cannot be searched or whose search fails midway, with the files listed so far kept.
bool list_folder_files(std::u16string start, std::u16string pattern, std::vector<std::u16string>& files);

}  // namespace quillon

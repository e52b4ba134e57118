// Looking at the file system before and while a project folder is packed: the project check
// and the walk that lists every file below a folder.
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

// Empties files, then lists the path of every file below start at any depth, each start + "\"
// + the names of the sub-folders and the file joined by "\". The pattern is matched at every
// level, against sub-folders too. Within a folder, files come in the order the search yields
// them; folders are searched last-found-first. Folder links are followed, but no folder (by
// identity) is searched twice, so the walk always ends.
// A folder that cannot be searched (no rights, gone, a path beyond the platform's limit), or
// whose search fails midway, is passed over: it goes into passed_over (when given) with what
// was listed of it kept, and the walk goes on with the others. A folder in which the search
// finds nothing at all (an empty drive root) is empty.
// When empty_folders is given, it receives (after being emptied) the path of every sub-folder
// below start whose search found nothing but "." and "..", in the order they were searched.
// Returns false only when start itself cannot be searched at all (files then stays empty).
bool list_folder_files(std::u16string start, std::u16string pattern, std::vector<std::u16string>& files,
                       std::vector<PassedOverFolder>* passed_over = nullptr,
                       std::vector<std::u16string>* empty_folders = nullptr);

}  // namespace quillon

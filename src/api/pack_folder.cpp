// ZipDirectory's steps: project check, archive, folder entry, walk, one entry per file, close.
#include "api/pack_folder.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "api/project_folder.h"
#include "api/writer_facade.h"

namespace quillon {
namespace {

constexpr char16_t NAME_SEPARATOR = u'/';
// The walk's paths begin with the folder path as given; what packing drops of them before it
// looks for the last "/" (a drive letter and its colon, C:).
constexpr std::size_t DROPPED_PREFIX = 2;
constexpr std::u16string_view ALL_ITEMS = u"*";

std::u16string after_last_separator(const std::u16string& text) {
    const std::size_t separator = text.rfind(NAME_SEPARATOR);
    return separator == std::u16string::npos ? text : text.substr(separator + 1);
}

void add_folder_contents(ArchiveHandle* archive, const std::u16string& folder) {
    add_folder_entry(archive, after_last_separator(folder).c_str());
    std::vector<std::u16string> files;
    if (!list_folder_files(folder, std::u16string(ALL_ITEMS), files)) return;
    for (const std::u16string& path : files) {
        const std::u16string name = after_last_separator(path.substr(std::min(DROPPED_PREFIX, path.size())));
        add_file_entry(archive, name.c_str(), path.c_str());
    }
}

}  // namespace

std::int32_t pack_folder(const char16_t* folder_path, const char16_t* archive_path) {
    try {
        if (!is_project_folder(folder_path)) return PACK_NOT_A_PROJECT;
    } catch (const std::bad_alloc&) {
        // No memory for the marker's path: nothing was created, as for a folder without it.
        return PACK_NOT_A_PROJECT;
    }
    ArchiveHandle* archive = create_archive(archive_path);
    try {
        add_folder_contents(archive, folder_path);
    } catch (const std::bad_alloc&) {
        // Memory ran out while the list or a name grew: the entries added so far are kept.
    }
    close_writer(archive);
    return PACK_DONE;
}

}  // namespace quillon

// ZipDirectory's steps: project check, archive, folder entry, walk, one entry per file, close.
#include "api/pack_folder.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "api/project_folder.h"
#include "api/writer_facade.h"
#include "writer/archive_writer.h"
#include "writer/entry_times.h"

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

void add_folder_contents(ArchiveHandle* archive, const std::u16string& folder, PackObserver* observer) {
    const std::u16string folder_name = after_last_separator(folder);
    const ResultCode folder_result = add_folder_entry(archive, folder_name.c_str());
    if (observer != nullptr) observer->entry_added(u"", folder_name, folder_result);
    std::vector<std::u16string> files;
    const bool complete = list_folder_files(folder, std::u16string(ALL_ITEMS), files);
    if (observer != nullptr) observer->files_listed(files.size(), complete);
    if (!complete) return;
    for (const std::u16string& path : files) {
        const std::u16string name = after_last_separator(path.substr(std::min(DROPPED_PREFIX, path.size())));
        if (observer != nullptr && !observer->include_file(path, name)) continue;
        const ResultCode result = add_file_entry(archive, name.c_str(), path.c_str());
        if (observer != nullptr) observer->entry_added(path, name, result);
    }
}

}  // namespace

std::int32_t pack_folder(const char16_t* folder_path, const char16_t* archive_path, PackObserver* observer) {
    try {
        const bool required = observer == nullptr || observer->require_project;
        if (required && !is_project_folder(folder_path)) return PACK_NOT_A_PROJECT;
    } catch (const std::bad_alloc&) {
        // No memory for the marker's path: nothing was created, as for a folder without it.
        return PACK_NOT_A_PROJECT;
    }
    ArchiveHandle* archive = create_archive(archive_path);
    if (observer != nullptr) observer->archive_created(archive != nullptr);
    if (observer != nullptr && observer->fixed_time != nullptr && archive != nullptr) {
        writer_of(archive)->set_fixed_times(times_at(*observer->fixed_time));
    }
    if (observer != nullptr && archive != nullptr) writer_of(archive)->set_byte_progress(observer->byte_progress);
    try {
        add_folder_contents(archive, folder_path, observer);
    } catch (const std::bad_alloc&) {
        // Memory ran out while the list or a name grew: the entries added so far are kept.
    }
    const ResultCode closed = close_writer(archive);
    if (observer != nullptr) observer->archive_closed(closed);
    return PACK_DONE;
}

}  // namespace quillon

// The project check and the folder walk.
//
// The walk is iterative: a stack of folders still to be searched, pushed as they are found and
// popped from the top, so the depth of the tree sets no limit and the most recently found
// folder is searched next. A folder that cannot be searched is passed over and named, and the
// walk goes on: one unreadable sub-folder must not cost the rest of the tree. Folder links are
// searched like folders; a link to one of its own ancestors would make that run forever, so
// every folder's identity (volume and file index, device and inode on POSIX) is remembered once
// it has been searched, and a folder met again under another path is skipped. Where a folder's
// identity cannot be read the search still decides; a cycle of such folders ends anyway once
// its paths outgrow the platform's limit.
#include "api/project_folder.h"

#include <set>
#include <tuple>
#include <utility>

#include "platform/platform.h"

namespace quillon {
namespace {

constexpr std::u16string_view PROJECT_FILE = u"/project.json";
constexpr char16_t PATH_SEPARATOR = u'\\';

struct IdentityOrder {
    bool operator()(const platform::FileIdentity& a, const platform::FileIdentity& b) const {
        return std::tie(a.volume, a.index) < std::tie(b.volume, b.index);
    }
};

// Ends a folder search however the walk leaves it.
class SearchScope {
public:
    explicit SearchScope(platform::SearchHandle search) : search_(search) {}
    ~SearchScope() { platform::find_close(search_); }
    SearchScope(const SearchScope&) = delete;
    SearchScope& operator=(const SearchScope&) = delete;

private:
    platform::SearchHandle search_;
};

bool is_dot_or_dot_dot(const char16_t* name) {
    const std::u16string_view text(name);
    return text == u"." || text == u"..";
}

}  // namespace

bool is_project_folder(std::u16string folder) {
    folder += PROJECT_FILE;
    const platform::FileHandle file = platform::open_file(
        folder.c_str(), platform::GENERIC_READ,
        platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE | platform::FILE_SHARE_DELETE,
        platform::OPEN_EXISTING, 0);
    if (file == nullptr) return false;
    platform::close_file(file);
    return true;
}

bool list_folder_files(std::u16string start, std::u16string pattern, std::vector<std::u16string>& files,
                       std::vector<PassedOverFolder>* passed_over, std::vector<std::u16string>* empty_folders) {
    files.clear();
    if (empty_folders != nullptr) empty_folders->clear();
    const auto found_empty = [&](const std::u16string& folder, bool is_top) {
        if (empty_folders != nullptr && !is_top) empty_folders->push_back(folder);
    };
    const auto pass_over = [&](const std::u16string& folder) {
        const std::uint32_t error = platform::last_error();
        if (passed_over != nullptr) passed_over->push_back({folder, error});
    };
    std::vector<std::u16string> folders{std::move(start)};
    std::set<platform::FileIdentity, IdentityOrder> searched;
    bool top = true;
    while (!folders.empty()) {
        const std::u16string folder = std::move(folders.back());
        folders.pop_back();
        const bool is_top = std::exchange(top, false);
        platform::FileIdentity identity{};
        if (platform::file_identity(folder.c_str(), &identity) && !searched.insert(identity).second) continue;

        const std::u16string spec = folder + PATH_SEPARATOR + pattern;
        platform::FindData item{};
        const platform::SearchHandle search = platform::find_first(spec.c_str(), &item, platform::FindDetail::KindOnly);
        if (search == nullptr) {
            if (platform::last_error() == platform::ERROR_FILE_NOT_FOUND) {  // nothing in it at all
                found_empty(folder, is_top);
                continue;
            }
            if (is_top) return false;
            pass_over(folder);
            continue;
        }
        const SearchScope scope(search);
        bool empty = true;
        do {
            if (is_dot_or_dot_dot(item.name)) continue;
            empty = false;
            std::u16string path = folder + PATH_SEPARATOR + item.name;
            if (item.attributes & platform::FILE_ATTRIBUTE_DIRECTORY) {
                folders.push_back(std::move(path));
            } else {
                files.push_back(std::move(path));
            }
        } while (platform::find_next(search, &item));
        if (platform::last_error() != platform::ERROR_NO_MORE_FILES) {
            pass_over(folder);
        } else if (empty) {
            found_empty(folder, is_top);
        }
    }
    return true;
}

}  // namespace quillon

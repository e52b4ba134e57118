// Folder search as FindFirstFileW/FindNextFileW, in a reproducible order.
//
// find_first reads the whole folder at once, turns the names into UTF-16, sorts them by code
// unit with "." and ".." first, and keeps those that match the pattern. Each item is examined
// only when it is handed out, relative to the open folder (fstatat), so no item path is ever
// built and the path limit applies to the search specification alone; a search for kinds only
// takes the kind from the folder's entry where it names a folder or a regular file, and
// examines nothing. Links are followed and marked as links; a link whose target is missing is
// reported as what it is itself, a file. An item that vanished since the folder was read is skipped (when it is
// examined).
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/fault_injection.h"
#include "platform/posix/posix_internal.h"

namespace quillon::platform {

// A name read from the folder, and its type as the folder's entry gives it (DT_*).
struct FolderName {
    std::u16string name;
    unsigned char type;
};

struct OpenSearch {
    DIR* folder;
    FindDetail detail;
    std::vector<FolderName> names;  // the matching names, in the order they are handed out
    std::size_t next;
};

namespace {

// Names this thread's searches have left out because no library path can name them.
thread_local std::uint64_t unnameable_names_left_out = 0;

// Where "." and ".." go: before every other name.
int rank(const std::u16string& name) {
    if (name == u".") return 0;
    if (name == u"..") return 1;
    return 2;
}

bool comes_before(const FolderName& left, const FolderName& right) {
    const int left_rank = rank(left.name);
    const int right_rank = rank(right.name);
    return left_rank != right_rank ? left_rank < right_rank : left.name < right.name;
}

// True when name matches pattern, where "*" stands for any run of units and "?" for one unit.
// Greedy with backtracking to the last "*": linear in practice, never worse than
// pattern length times name length.
bool matches(const std::u16string& pattern, const std::u16string& name) {
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t star = std::u16string::npos;  // position after the last "*" seen
    std::size_t star_name = 0;                // where that "*" began matching in name
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == u'?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            star = ++p;
            star_name = n;
        } else if (star != std::u16string::npos) {
            p = star;
            n = ++star_name;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*') ++p;
    return p == pattern.size();
}

// Splits spec at its last separator into the folder (in system form) and the pattern.
bool split_spec(const char16_t* spec, posix::NativePath* folder, std::u16string* pattern) {
    if (!posix::to_native_path(spec, folder)) return false;
    char* const separator = std::strrchr(folder->text, '/');
    const char* const pattern_text = separator == nullptr ? folder->text : separator + 1;
    char16_t pattern_units[PATH_MAX];
    if (utf8_to_utf16(pattern_text, -1, pattern_units, PATH_MAX) == 0) return false;
    *pattern = pattern_units;
    if (separator == nullptr) {
        std::strcpy(folder->text, ".");
    } else {
        separator[separator == folder->text ? 1 : 0] = '\0';  // keep "/" for the root
    }
    return true;
}

// Fills *item for name from the open folder; false when the item has vanished.
bool describe(DIR* folder, const FolderName& entry, FindDetail detail, FindData* item) {
    const std::u16string& name = entry.name;
    if (detail == FindDetail::KindOnly && (entry.type == DT_DIR || entry.type == DT_REG)) {
        *item = FindData{};
        item->attributes = entry.type == DT_DIR ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
        std::char_traits<char16_t>::copy(item->name, name.c_str(), name.size() + 1);
        return true;
    }
    char native_name[PATH_MAX];
    if (utf16_to_utf8(name.c_str(), -1, native_name, PATH_MAX) == 0) return false;
    struct stat status;
    bool is_link = entry.type == DT_LNK;
    if (entry.type == DT_UNKNOWN) {
        if (fstatat(dirfd(folder), native_name, &status, AT_SYMLINK_NOFOLLOW) != 0) return false;
        is_link = S_ISLNK(status.st_mode);
    }
    FileTime creation{};
    if (!posix::status_and_creation(dirfd(folder), native_name, true, &status, &creation) &&
        !posix::status_and_creation(dirfd(folder), native_name, false, &status, &creation)) {
        return false;
    }
    const auto size = static_cast<std::uint64_t>(status.st_size);
    item->attributes = S_ISLNK(status.st_mode) ? FILE_ATTRIBUTE_ARCHIVE : posix::attributes_from_mode(status.st_mode);
    if (is_link) item->attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    item->write_time = posix::file_time_from_timespec(status.st_mtim);
    item->access_time = posix::file_time_from_timespec(status.st_atim);
    item->creation_time = creation;
    item->size_high = high_half(size);
    item->size_low = low_half(size);
    std::char_traits<char16_t>::copy(item->name, name.c_str(), name.size() + 1);
    return true;
}

// Hands out the next item that can still be described; false at the end.
bool hand_out(OpenSearch* search, FindData* item) {
    while (search->next < search->names.size()) {
        if (describe(search->folder, search->names[search->next++], search->detail, item)) return true;
    }
    return false;
}

// Reads the names of folder that match pattern, sorted. False with the last error set.
bool read_names(DIR* folder, const std::u16string& pattern, std::vector<FolderName>* names) {
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(folder);
        if (entry == nullptr) break;
        char16_t name[MAX_PATH];
        // A name that does not fit the item's buffer cannot be handed out, one that is not valid
        // UTF-8 cannot be named in UTF-16, and one that holds "\" cannot be named in a library
        // path, where "\" separates parts (..\secret.txt would name ../secret.txt): all are left out.
        char round_trip[PATH_MAX];
        if (std::strchr(entry->d_name, '\\') != nullptr || utf8_to_utf16(entry->d_name, -1, name, MAX_PATH) == 0 ||
            utf16_to_utf8(name, -1, round_trip, PATH_MAX) == 0 || std::strcmp(round_trip, entry->d_name) != 0) {
            ++unnameable_names_left_out;
            continue;
        }
        if (matches(pattern, name)) names->push_back({name, entry->d_type});
    }
    if (errno != 0) {
        posix::set_last_error_from_errno();
        return false;
    }
    std::sort(names->begin(), names->end(), comes_before);
    return true;
}

}  // namespace

SearchHandle find_first(const char16_t* spec, FindData* item, FindDetail detail) {
    if (item == nullptr) {
        set_last_error(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (injected_fault(FileCall::Search, spec) == FaultEffect::Fail) {
        set_last_error(ERROR_PATH_NOT_FOUND);
        return nullptr;
    }
    try {
        posix::NativePath folder_path;
        std::u16string pattern;
        if (!split_spec(spec, &folder_path, &pattern)) return nullptr;
        const int descriptor = open(folder_path.text, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (descriptor < 0) {
            set_last_error(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND
                                                               : posix::error_from_errno(errno, ERROR_ACCESS_DENIED));
            return nullptr;
        }
        std::unique_ptr<DIR, int (*)(DIR*)> folder(fdopendir(descriptor), closedir);
        if (folder == nullptr) {
            posix::set_last_error_from_errno();
            close(descriptor);
            return nullptr;
        }
        auto search = std::make_unique<OpenSearch>(OpenSearch{folder.get(), detail, {}, 0});
        if (!read_names(folder.get(), pattern, &search->names)) return nullptr;
        if (!hand_out(search.get(), item)) {
            set_last_error(ERROR_FILE_NOT_FOUND);
            return nullptr;
        }
        folder.release();
        return search.release();
    } catch (const std::bad_alloc&) {
        set_last_error(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

bool find_next(SearchHandle search, FindData* item) {
    if (search == nullptr) {
        set_last_error(ERROR_INVALID_HANDLE);
        return false;
    }
    if (item == nullptr) {
        set_last_error(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (hand_out(search, item)) return true;
    set_last_error(ERROR_NO_MORE_FILES);
    return false;
}

std::uint64_t names_left_out() { return unnameable_names_left_out; }

void count_names_left_out(std::uint64_t count) { unnameable_names_left_out += count; }

bool find_close(SearchHandle search) {
    if (search == nullptr) {
        set_last_error(ERROR_INVALID_HANDLE);
        return false;
    }
    closedir(search->folder);
    delete search;
    return true;
}

}  // namespace quillon::platform

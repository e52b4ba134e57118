// Making the folders of extracted entries, and knowing which ones are there already.
#include "reader/destination_folders.h"

#include <cstddef>

#include "reader/unpack_temporaries.h"

namespace quillon {
namespace {

using Path = char16_t[platform::MAX_PATH];

// base + path into out; false, leaving out empty, when it needs more than MAX_PATH units.
bool join(Path& out, const char16_t* base, const char16_t* path) {
    const char16_t* parts[] = {base != nullptr ? base : u"", path};
    return platform::join_text(out, platform::MAX_PATH, parts, 2);
}

bool exists(const char16_t* path) { return platform::file_attributes(path) != platform::INVALID_FILE_ATTRIBUTES; }

void create_if_missing(const char16_t* path) {
    if (!exists(path)) platform::create_directory(path);
}

// Whether no part of path is "." or "..". Only then does the existence of base + path tell that
// every folder along path exists: Windows folds such parts out of a path before it looks, so
// there "a/../b" exists without "a".
bool has_no_dot_parts(const char16_t* path) {
    std::size_t part_start = 0;
    for (std::size_t i = 0;; ++i) {
        if (path[i] == 0 || platform::is_path_separator(path[i])) {
            const std::size_t length = i - part_start;
            const bool dots = (length == 1 && path[part_start] == u'.') ||
                              (length == 2 && path[part_start] == u'.' && path[part_start + 1] == u'.');
            if (dots) return false;
            if (path[i] == 0) return true;
            part_start = i + 1;
        }
    }
}

// Where each folder along path ends, outermost first: at each separator but a leading one, and
// at the end unless path ends in a separator. Returns how many; ends holds MAX_PATH entries.
std::size_t folder_ends(const char16_t* path, std::size_t length, std::size_t* ends) {
    std::size_t count = 0;
    for (std::size_t i = 1; i < length; ++i) {
        if (platform::is_path_separator(path[i])) ends[count++] = i;
    }
    if (length > 0 && !platform::is_path_separator(path[length - 1])) ends[count++] = length;
    return count;
}

}  // namespace

void collapse_separators(const char16_t* path, Path& out) {
    std::size_t length = 0;
    for (const char16_t* at = path; *at != 0; ++at) {
        if (platform::is_path_separator(*at) && length > 0 && platform::is_path_separator(out[length - 1])) continue;
        out[length++] = *at;
    }
    out[length] = 0;
}

bool is_folder(const char16_t* path) {
    const std::uint32_t attributes = platform::file_attributes(path);
    return attributes != platform::INVALID_FILE_ATTRIBUTES && (attributes & platform::FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// When no part is "." or "..", the existence of a folder along path tells that base and the
// folders above it exist, so the search starts from the deepest: when base + path exists, one
// look suffices, and otherwise only the folders below the deepest existing one are made.
void make_folders(const char16_t* base, const char16_t* raw_path) {
    Path path;
    collapse_separators(raw_path, path);
    const std::size_t length = std::char_traits<char16_t>::length(path);
    std::size_t ends[platform::MAX_PATH];
    const std::size_t end_count = folder_ends(path, length, ends);

    Path full;
    // Folder i of path, joined to base, into full; false when it does not fit.
    const auto join_folder = [&](std::size_t i) {
        const char16_t kept = path[ends[i]];
        path[ends[i]] = 0;
        const bool fits = join(full, base, path);
        path[ends[i]] = kept;
        return fits;
    };
    const bool existence_tells = has_no_dot_parts(path);
    std::size_t first_missing = 0;
    if (existence_tells) {
        first_missing = end_count;
        while (first_missing > 0 && !(join_folder(first_missing - 1) && exists(full))) --first_missing;
    }
    if (first_missing == 0 && base != nullptr) create_if_missing(base);
    for (std::size_t i = first_missing; i < end_count; ++i) {
        if (!join_folder(i)) continue;
        if (existence_tells) {
            platform::create_directory(full);  // known to be missing
        } else {
            create_if_missing(full);
        }
    }
}

bool DestinationFolders::is_known(const char16_t* folder) const {
    std::u16string key(folder);
    if (!key.empty() && platform::is_path_separator(key.back())) key.pop_back();
    return known_.count(key) != 0;
}

bool DestinationFolders::prepare(const char16_t* base, const char16_t* folder) {
    // Absolute folders are not below the base; folders with "." or ".." parts are looked at and
    // made as they come, as the existence of one tells nothing of those before it.
    if (base == nullptr || !has_no_dot_parts(folder)) {
        if (base != nullptr && !platform::folders_stay_inside(base, folder)) return false;
        make_folders(base, folder);
        return true;
    }
    if (is_known(folder)) return true;
    const std::size_t length = std::char_traits<char16_t>::length(folder);
    std::size_t ends[platform::MAX_PATH];
    const std::size_t end_count = folder_ends(folder, length, ends);
    const auto folder_at = [&](std::size_t i) { return std::u16string(folder, i == 0 ? 0 : ends[i - 1]); };

    // Below the deepest known folder each missing one is made at once, without a look first:
    // made by this call, it is a folder inside the base. Anything in the way (what this reader
    // did not make: a folder, a file, a link) makes the creation fail.
    std::size_t known_depth = end_count;  // folder_at(d) is the folder at depth d; 0 is the base
    while (known_depth > 0 && known_.count(folder_at(known_depth)) == 0) --known_depth;
    if (known_.count(folder_at(known_depth)) != 0) {
        Path full;
        std::size_t depth = known_depth + 1;
        for (; depth <= end_count; ++depth) {
            const std::u16string made = folder_at(depth);
            if (!join(full, base, made.c_str()) || !platform::create_directory(full)) break;
            known_.insert(made);
        }
        if (depth > end_count) return true;
    }
    // The rest as for a folder seen for the first time: look at the folders that exist, make
    // the missing ones, and remember them all once the folder is there.
    if (!platform::folders_stay_inside(base, folder)) return false;
    make_folders(base, folder);
    Path full;
    const std::u16string whole = folder_at(end_count);
    if (join(full, base, whole.c_str()) && is_folder(full)) {
        for (std::size_t depth = 0; depth <= end_count; ++depth) {
            const std::u16string found = folder_at(depth);
            // A folder met for the first time may hold what a killed unpack left.
            if (known_.insert(found).second && join(full, base, (found.empty() ? found : found + u'/').c_str())) {
                remove_stale_temporaries(full);
            }
        }
    }
    return true;
}

}  // namespace quillon

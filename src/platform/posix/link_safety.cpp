// Writing below a destination without following links out of it: a folder link that leads
// outside the destination stops the write.
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

#include "platform/posix/posix_internal.h"

namespace quillon::platform {
namespace {

bool fail(std::uint32_t error) {
    set_last_error(error);
    return false;
}

// The canonical form of path (every link followed, no "." or ".." parts); false when some part
// of it cannot be reached.
bool resolved(const char* path, std::string* canonical) {
    const std::unique_ptr<char, decltype(&free)> result(realpath(path, nullptr), &free);
    if (!result) return false;
    *canonical = result.get();
    return true;
}

bool is_within(const std::string& path, const std::string& folder) {
    if (folder == "/") return true;
    return path.compare(0, folder.size(), folder) == 0 && (path.size() == folder.size() || path[folder.size()] == '/');
}

}  // namespace

bool is_link(const char16_t* path) {
    posix::NativePath native;
    struct stat status;
    return posix::to_native_path(path, &native) && lstat(native.text, &status) == 0 && S_ISLNK(status.st_mode);
}

bool folders_stay_inside(const char16_t* base, const char16_t* path) {
    posix::NativePath native_base, native_path;
    if (!posix::to_native_path(base, &native_base) || !posix::to_native_path(path, &native_path)) return false;
    // An empty base is the current folder.
    const char* const base_text = native_base.text[0] != '\0' ? native_base.text : ".";
    std::string prefix(base_text);
    std::string canonical_base;  // found when the first link is met
    // Once a link has been passed, a later ".." part could climb out of where it led, so every
    // deeper folder is checked too.
    bool past_a_link = false;
    const char* part = native_path.text;
    while (*part != '\0') {
        const char* end = part;
        while (*end != '\0' && *end != '/') ++end;
        if (end != part) {
            if (prefix.back() != '/') prefix += '/';
            prefix.append(part, end);
            struct stat status;
            // What does not exist yet is made inside the folder before it, checked already.
            if (lstat(prefix.c_str(), &status) != 0) return true;
            past_a_link = past_a_link || S_ISLNK(status.st_mode);
            if (past_a_link) {
                std::string canonical_part;
                if (canonical_base.empty() && !resolved(base_text, &canonical_base)) {
                    return fail(ERROR_PATH_NOT_FOUND);
                }
                if (!resolved(prefix.c_str(), &canonical_part) || !is_within(canonical_part, canonical_base)) {
                    return fail(ERROR_STOPPED_ON_SYMLINK);
                }
            }
        }
        part = *end == '\0' ? end : end + 1;
    }
    return true;
}

}  // namespace quillon::platform

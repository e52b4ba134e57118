// Making the folder argument absolute and tidy before it is packed.
#include "platform/folder_paths.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace quillon::platform {
namespace {

// Makes a path absolute by its text alone, never looking at whether its parts exist or are links.
// absolute_path puts the current folder before a relative path, unifies the separators, sets the
// root aside and rebuilds the rest from a stack of parts. last_part searches for "/" only, so it
// needs a path whose separators were already turned.
constexpr char16_t SEPARATOR = u'/';
constexpr std::size_t DRIVE_LENGTH = 2;  // "C:"

std::u16string current_folder() {
    const std::uint32_t size = current_directory(0, nullptr);
    if (size == 0) return {};
    std::u16string folder(size, u'\0');
    const std::uint32_t length = current_directory(size, folder.data());
    // If the current folder grew longer between the two calls, the second returns a needed size
    // instead of a length and leaves the buffer unfilled, hence the test against size.
    if (length == 0 || length >= size) return {};
    folder.resize(length);
    return folder;
}

}  // namespace

std::u16string with_slashes(std::u16string path) {
    std::replace(path.begin(), path.end(), u'\\', SEPARATOR);
    return path;
}

bool is_absolute(std::u16string_view path) {
    return (!path.empty() && is_path_separator(path[0])) || (path.size() >= DRIVE_LENGTH && path[1] == u':');
}

std::u16string absolute_path(const std::u16string& path) {
    std::u16string full = path;
    if (!is_absolute(path)) {
        const std::u16string base = current_folder();
        if (base.empty()) return {};
        full = base + SEPARATOR + path;
    }
    full = with_slashes(std::move(full));

    // The root stays as it is: "/" or "C:/" (or "C:" alone).
    std::size_t root_length = 0;
    if (full.size() >= DRIVE_LENGTH && full[1] == u':') root_length = DRIVE_LENGTH;
    if (root_length < full.size() && full[root_length] == SEPARATOR) ++root_length;
    const std::u16string root = full.substr(0, root_length);

    std::vector<std::u16string> parts;
    std::size_t start = root_length;
    // At start == size the part is empty and is dropped, which is how a trailing separator
    // disappears; the next start lies past the end and stops the loop.
    while (start <= full.size()) {
        std::size_t end = full.find(SEPARATOR, start);
        if (end == std::u16string::npos) end = full.size();
        const std::u16string part = full.substr(start, end - start);
        if (part == u"..") {
            // A ".." with nothing left to remove is dropped, so the path never climbs above its
            // root: "/a/../../b" gives "/b".
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != u".") {
            parts.push_back(part);
        }
        start = end + 1;
    }

    std::u16string result = root;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) result += SEPARATOR;
        result += parts[i];
    }
    return result;
}

std::u16string last_part(const std::u16string& path) {
    const std::size_t separator = path.rfind(SEPARATOR);
    const std::u16string name = separator == std::u16string::npos ? path : path.substr(separator + 1);
    return name.size() == DRIVE_LENGTH && name[1] == u':' ? std::u16string() : name;
}

}  // namespace quillon::platform

// Folder paths made absolute and tidy before they are packed: "/" separators, no "." or ".."
// parts, and the folder's own name as the last part.
#pragma once

#include <string>
#include <string_view>

namespace quillon::platform {

// True when path starts at a root: "/" or "\" first, or a drive ("C:") in front.
bool is_absolute(std::u16string_view path);

// path made absolute against the current folder, "\" turned into "/", "." and ".." parts
// resolved and trailing separators dropped, so that the last part is the folder's own name
// ("site" run in /home/ann gives /home/ann/site; "." gives /home/ann). Empty when the current
// folder cannot be read.
std::u16string absolute_path(const std::u16string& path);

// path with every "\" turned into "/", the separator of entry names and of messages.
std::u16string with_slashes(std::u16string path);

// What follows the last "/" of a path from absolute_path: the folder's name; empty for a root.
std::u16string last_part(const std::u16string& path);

}  // namespace quillon::platform

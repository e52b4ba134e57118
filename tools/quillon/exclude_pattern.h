// --exclude patterns: which paths inside the packed folder to leave out.
#pragma once

#include <string>
#include <vector>

namespace quillon::cli {

// True when path (inside the packed folder, "/"-separated, such as "css/main.css") is left out
// by pattern. "*" matches any run of characters but "/", "?" any one character but "/", "**"
// any run including "/" ("a/**/b" also matches "a/b"). A pattern without "/" is tried against
// every part of the path (".git" and "*.log" match at any depth); a pattern with "/" against
// the path from the top ("build/*", "docs/**/draft.html"). A pattern that matches a folder
// leaves out everything below it. Backslashes in path or pattern count as "/".
bool is_excluded(const std::u16string& path, const std::u16string& pattern);

// True when any of the patterns leaves path out.
bool is_excluded(const std::u16string& path, const std::vector<std::u16string>& patterns);

}  // namespace quillon::cli

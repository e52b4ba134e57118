// Path patterns: which files packing leaves out, and which entries unpacking selects.
#pragma once

#include <string>
#include <vector>

namespace quillon {

// True when pattern matches path ("/"-separated, such as "css/main.css": a path inside the
// packed folder, or an entry name) or one of its folders. "*" matches any run of characters but
// "/", "?" any one character but "/", "**" any run including "/" ("a/**/b" also matches "a/b").
// A pattern without "/" is tried against every part of the path (".git" and "*.log" match at
// any depth); a pattern with "/" against the path from the top ("build/*",
// "docs/**/draft.html"). As in a .gitignore file, a pattern that ends with "/" matches folders
// only ("logs/" leaves the file "logs" alone), and one that begins with "/" matches from the
// top only ("/build" is not "src/build"). A pattern that matches a folder matches everything
// below it. Backslashes in path or pattern count as "/". An empty pattern matches nothing.
bool path_matches(const std::u16string& path, const std::u16string& pattern);

// True when any of the patterns matches path.
bool path_matches_any(const std::u16string& path, const std::vector<std::u16string>& patterns);

}  // namespace quillon

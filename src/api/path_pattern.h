// Path patterns: which files packing leaves out, and which entries unpacking selects.
// Internal (src/api): what the exported class and the C interface stand on; never installed.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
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

// A list of patterns answered as path_matches_any answers it, built once for many paths. The
// common form "*.ext" (a star, then a "."-led ending without "/", "*" or "?") is looked up by
// each part's endings in a set, instead of a glob run per pattern and part; the other patterns
// are matched as globs.
class PathPatterns {
public:
    PathPatterns() = default;
    explicit PathPatterns(const std::vector<std::u16string>& patterns);

    bool empty() const { return endings_.empty() && globs_.empty(); }
    bool matches(std::u16string_view path) const;

private:
    // Hashes a string and a view alike, so that a part's ending is looked up without a copy.
    struct EndingHash {
        using is_transparent = void;
        std::size_t operator()(std::u16string_view text) const { return std::hash<std::u16string_view>{}(text); }
    };
    std::unordered_set<std::u16string, EndingHash, std::equal_to<>> endings_;  // ".ext", exact case
    std::vector<std::u16string> globs_;
};

}  // namespace quillon

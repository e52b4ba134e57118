// Glob matching for path patterns.
//
// A glob of "*" (any run without "/"), "**" (any run) and "?" (one character but "/") is
// matched by dynamic programming over the suffixes of pattern and text: matches[p][t] says
// whether pattern from p matches text from t. Each cell looks only at cells further right or
// down, so one pass from the ends fills the table in time and space proportional to the
// product of the lengths, with no recursion and no backtracking to get wrong. Paths inside a
// project are short, so the table stays small.
#include "api/path_pattern.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "platform/folder_paths.h"
#include "platform/platform.h"

namespace quillon {
namespace {

constexpr char16_t SEPARATOR = u'/';

bool glob_matches(const std::u16string& pattern, const std::u16string& text) {
    const std::size_t columns = text.size() + 1;
    // matches[p * columns + t]: pattern.substr(p) matches text.substr(t).
    std::vector<char> matches((pattern.size() + 1) * columns, 0);
    auto cell = [&](std::size_t p, std::size_t t) -> char& { return matches[p * columns + t]; };
    cell(pattern.size(), text.size()) = 1;

    for (std::size_t p = pattern.size(); p-- > 0;) {
        const bool star = pattern[p] == u'*';
        const bool double_star = star && p + 1 < pattern.size() && pattern[p + 1] == u'*';
        // "**" goes on after both stars; the row of its second star is filled but never read.
        const std::size_t after = double_star ? p + 2 : p + 1;
        for (std::size_t t = text.size() + 1; t-- > 0;) {
            if (star) {
                // Match nothing, or swallow text[t] and stay on the star.
                const bool may_swallow = t < text.size() && (double_star || text[t] != SEPARATOR);
                // "**/" also stands for no folder at all: "a/**/b" matches "a/b".
                const bool skips_folder =
                    double_star && after < pattern.size() && pattern[after] == SEPARATOR && cell(after + 1, t);
                cell(p, t) = cell(after, t) || skips_folder || (may_swallow && cell(p, t + 1));
            } else if (t < text.size()) {
                const bool one = pattern[p] == text[t] || (pattern[p] == u'?' && text[t] != SEPARATOR);
                cell(p, t) = one && cell(p + 1, t + 1);
            }
        }
    }
    return cell(0, 0) != 0;
}

}  // namespace

bool path_matches(const std::u16string& path, const std::u16string& pattern) {
    const std::u16string text = platform::with_slashes(path);
    std::u16string glob = platform::with_slashes(pattern);
    // "/dir": from the top only; "dir/": folders only.
    const bool from_top = !glob.empty() && glob.front() == SEPARATOR;
    if (from_top) glob.erase(0, 1);
    const bool folders_only = !glob.empty() && glob.back() == SEPARATOR;
    if (folders_only) glob.pop_back();
    if (glob.empty()) return false;
    const bool anchored = from_top || glob.find(SEPARATOR) != std::u16string::npos;

    // Every leading part of the path: "a", "a/b", "a/b/c.txt" (folders, then the file itself).
    std::size_t part_start = 0;
    for (std::size_t end = text.find(SEPARATOR);; end = text.find(SEPARATOR, end + 1)) {
        const bool folder = end != std::u16string::npos;
        const std::size_t stop = folder ? end : text.size();
        if (folder || !folders_only) {
            const bool hit = anchored ? glob_matches(glob, text.substr(0, stop))
                                      : glob_matches(glob, text.substr(part_start, stop - part_start));
            if (hit) return true;
        }
        if (!folder) return false;
        part_start = end + 1;
    }
}

PathPatterns::PathPatterns(const std::vector<std::u16string>& patterns) {
    for (const std::u16string& pattern : patterns) {
        const std::u16string glob = platform::with_slashes(pattern);
        const bool plain_ending = glob.size() > 2 && glob[0] == u'*' && glob[1] == u'.' &&
                                  glob.find_first_of(u"*?/", 1) == std::u16string::npos;
        if (plain_ending) {
            endings_.insert(glob.substr(1));
        } else {
            globs_.push_back(pattern);
        }
    }
}

bool PathPatterns::matches(std::u16string_view path) const {
    // "*" takes any run without "/", so "*.ext" matches a part (a folder's or the file's)
    // exactly when the part ends with ".ext": some "." of the part starts that ending.
    std::size_t part_start = 0;
    for (std::size_t i = 0; !endings_.empty() && i <= path.size(); ++i) {
        if (i < path.size() && !platform::is_path_separator(path[i])) continue;
        const std::u16string_view part = path.substr(part_start, i - part_start);
        for (std::size_t dot = part.find(u'.'); dot != std::u16string_view::npos; dot = part.find(u'.', dot + 1)) {
            if (endings_.find(part.substr(dot)) != endings_.end()) return true;
        }
        part_start = i + 1;
    }
    return !globs_.empty() && path_matches_any(std::u16string(path), globs_);
}

bool path_matches_any(const std::u16string& path, const std::vector<std::u16string>& patterns) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const std::u16string& pattern) { return path_matches(path, pattern); });
}

}  // namespace quillon

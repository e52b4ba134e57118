// Path patterns select what their rules say and nothing more: globs, parts at any depth, paths
// from the top, and the .gitignore forms "dir/" (folders only) and "/dir" (from the top only).
#include "api/path_pattern.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

struct PatternCase {
    const char16_t* pattern;
    const char16_t* path;
    bool matches;
};

constexpr PatternCase PATTERN_CASES[] = {
    {u"*.log", u"a.log", true},
    {u"*.log", u"logs/deep/b.log", true},
    {u"*.log", u"a.log.txt", false},
    {u".git", u".git/config", true},
    {u".git", u"src/.git/HEAD", true},
    {u".git", u".gitignore", false},
    {u"build/*", u"build/out.o", true},
    {u"build/*", u"src/build/out.o", false},
    {u"docs/**/draft.html", u"docs/draft.html", true},
    {u"docs/**/draft.html", u"docs/a/b/draft.html", true},
    {u"?.txt", u"a.txt", true},
    {u"?.txt", u"ab.txt", false},
    {u"a*b", u"a/b", false},
    {u"src/**", u"src/a/b.c", true},
    // Folders only.
    {u"logs/", u"logs/today.txt", true},
    {u"logs/", u"src/logs/today.txt", true},
    {u"logs/", u"logs", false},
    {u"logs/", u"src/logs", false},
    {u"assets/", u"site/assets/", true},
    // From the top only.
    {u"/build", u"build/out.o", true},
    {u"/build", u"build", true},
    {u"/build", u"src/build/out.o", false},
    {u"/build/", u"build", false},
    {u"/build/", u"build/out.o", true},
    // Backslashes count as separators; empty patterns match nothing.
    {u"css\\*.css", u"css/main.css", true},
    {u"css/*.css", u"css\\main.css", true},
    {u"", u"a", false},
    {u"/", u"a/b", false},
};

TEST(PathPatternTest, MatchesWhatItsRulesSay) {
    for (const PatternCase& c : PATTERN_CASES) {
        EXPECT_EQ(path_matches(c.path, c.pattern), c.matches)
            << "pattern index " << (&c - PATTERN_CASES);
    }
}

TEST(PathPatternTest, AnyOfSeveral) {
    EXPECT_TRUE(path_matches_any(u"a/b.tmp", {u"*.log", u"*.tmp"}));
    EXPECT_FALSE(path_matches_any(u"a/b.txt", {u"*.log", u"*.tmp"}));
    EXPECT_FALSE(path_matches_any(u"a/b.txt", {}));
}

}  // namespace
}  // namespace quillon

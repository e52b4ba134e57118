// Path patterns select what their rules say and nothing more: globs, parts at any depth, paths
// from the top, and the .gitignore forms "dir/" (folders only) and "/dir" (from the top only).
#include "api/path_pattern.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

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
        EXPECT_EQ(path_matches(c.path, c.pattern), c.matches) << "pattern index " << (&c - PATTERN_CASES);
    }
}

// The "*.ext" patterns that PathPatterns looks up by ending, beside the cases above (which it
// must answer alike): endings of several dots, folders' endings, letter case, a bare ending.
constexpr PatternCase ENDING_CASES[] = {
    {u"*.tar.gz", u"a.tar.gz", true}, {u"*.tar.gz", u"a.gz", false},        {u"*.png", u"img.png/readme.txt", true},
    {u"*.png", u"dir/.png", true},    {u"*.png", u"a.PNG", false},          {u"*.png", u"a.png.txt", false},
    {u"*.png", u"apng", false},       {u"*.min.js", u"lib/x.min.js", true}, {u"*.a?", u"x.ab", true},
};

TEST(PathPatternTest, PatternListAnswersAsEachPattern) {
    for (const std::span<const PatternCase> cases :
         {std::span<const PatternCase>(PATTERN_CASES), std::span<const PatternCase>(ENDING_CASES)}) {
        for (const PatternCase& c : cases) {
            SCOPED_TRACE(testing::Message() << (cases.data() == PATTERN_CASES ? "PATTERN_CASES[" : "ENDING_CASES[")
                                            << (&c - cases.data()) << "]");
            EXPECT_EQ(path_matches(c.path, c.pattern), c.matches);
            EXPECT_EQ(PathPatterns({c.pattern}).matches(c.path), c.matches);
        }
    }
    const PathPatterns mixed({u"*.log", u"build/", u"*.tmp"});
    EXPECT_TRUE(mixed.matches(u"a/b.tmp"));
    EXPECT_TRUE(mixed.matches(u"build/x.c"));
    EXPECT_FALSE(mixed.matches(u"a/b.txt"));
    const PathPatterns none(std::vector<std::u16string>{});
    EXPECT_TRUE(none.empty());
    EXPECT_FALSE(none.matches(u"a"));
}

TEST(PathPatternTest, AnyOfSeveral) {
    EXPECT_TRUE(path_matches_any(u"a/b.tmp", {u"*.log", u"*.tmp"}));
    EXPECT_FALSE(path_matches_any(u"a/b.txt", {u"*.log", u"*.tmp"}));
    EXPECT_FALSE(path_matches_any(u"a/b.txt", {}));
}

}  // namespace
}  // namespace quillon

// The name order of a sorted pack: the rule between two paths, and the sort by folder runs
// giving exactly what sorting the whole list by that rule gives.
#include "api/name_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace quillon {
namespace {

TEST(NameOrderTest, FilesBeforeFoldersThenCodeUnits) {
    struct Case {
        const char16_t* a;
        const char16_t* b;
        bool before;
    };
    const Case cases[] = {
        {u"z.txt", u"a/b.txt", true},  // a file before a folder at the part where they differ
        {u"a/b.txt", u"z.txt", false}, {u"a/z.txt", u"a/b/c.txt", true},  // also further down
        {u"B.txt", u"a.txt", true},                                       // code units: upper case first
        {u"a/x", u"a.b/x", true},                                     // the parts compare ("a" < "a.b"), not the paths
        {u"a.b/x", u"a/x", false},     {u"a\\b\\c", u"a/b/d", true},  // either separator
        {u"a/b", u"a\\b", false},                                     // the same path
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a, c.a + std::char_traits<char16_t>::length(c.a)));
        EXPECT_EQ(comes_before(c.a, c.b), c.before);
    }
}

// A tree listed as the walk lists it: each folder's files together (in the order given), the
// folders last-found-first.
std::vector<std::u16string> walk_order(std::mt19937& random, bool runs_sorted) {
    const std::u16string start = u"/w/site";
    const std::u16string parts[] = {u"a", u"B", u"a.b", u"a-b", u"lib", u"z", u"\u00e9t\u00e9", u"x1"};
    std::vector<std::u16string> files;
    std::vector<std::pair<std::u16string, int>> folders{{start, 0}};
    while (!folders.empty()) {
        const auto [folder, depth] = folders.back();
        folders.pop_back();
        std::vector<std::u16string> names;
        for (const std::u16string& part : parts) {
            if (random() % 2 == 0) names.push_back(part);
        }
        std::sort(names.begin(), names.end());
        if (!runs_sorted) std::shuffle(names.begin(), names.end(), random);
        for (const std::u16string& name : names) {
            // Now and then "/" where the walk writes "\\": both separate alike.
            const std::u16string separator = random() % 8 == 0 ? u"/" : u"\\";
            if (depth < 3 && random() % 3 == 0) {
                folders.push_back({folder + separator + name, depth + 1});
            } else {
                files.push_back(folder + separator + name + u".txt");
            }
        }
    }
    return files;
}

TEST(NameOrderTest, RunsSortedGiveWhatTheWholeSortGives) {
    std::mt19937 random(23);
    for (int round = 0; round < 200; ++round) {
        const bool runs_sorted = round % 2 == 0;
        std::vector<std::u16string> files = walk_order(random, runs_sorted);
        // Now and then the same folder's files in two runs, which no walk gives.
        if (round % 10 == 9 && files.size() > 2) std::swap(files.front(), files[files.size() / 2]);
        const std::size_t inside = std::u16string(u"/w/site").size() + 1;
        std::vector<std::u16string> expected = files;
        std::sort(expected.begin(), expected.end(), [&](const std::u16string& a, const std::u16string& b) {
            return comes_before(std::u16string_view(a).substr(inside), std::u16string_view(b).substr(inside));
        });
        sort_in_name_order(files, inside);
        ASSERT_EQ(files, expected) << "round " << round;
    }
}

}  // namespace
}  // namespace quillon

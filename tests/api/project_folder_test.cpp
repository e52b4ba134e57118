// The project check and the folder walk: the marker file, the order of the list, the paths as
// the caller wrote the folder, folders passed over without ending the walk, and links followed
// inside the folder, left out outside it or nowhere, and stopped where they loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "api/project_folder.h"
#include "platform/fault_injection.h"
#include "support/schedule_scope.h"
#include "support/test_support.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<std::u16string>;

class FolderWalkTest : public testing::Test {
protected:
    // S holds a.txt, docs/b.txt, src/c.txt, src/lib/d.txt, z.txt and an empty folder.
    void SetUp() override {
        root_ = dir_.path() / "S";
        for (const char* file : {"a.txt", "docs/b.txt", "src/c.txt", "src/lib/d.txt", "z.txt"}) {
            test::write_text(root_ / file, file);
        }
        fs::create_directories(root_ / "empty" / "deeper");
    }
    // The folder as the walk takes it, in the generic form with "/" between its parts.
    std::u16string start() const { return root_.generic_u16string(); }

    test::TempDir dir_;
    fs::path root_;
};

TEST_F(FolderWalkTest, FilesInSearchOrderFoldersLastFoundFirst) {
    Paths files{u"left over from before"};
    ASSERT_TRUE(list_folder_files(start(), u"*", files));
    const std::u16string s = start();
    EXPECT_EQ(files, (Paths{s + u"\\a.txt", s + u"\\z.txt", s + u"\\src\\c.txt", s + u"\\src\\lib\\d.txt",
                            s + u"\\docs\\b.txt"}));
}

TEST_F(FolderWalkTest, PathsKeepTheFolderExactlyAsWritten) {
    for (const std::u16string ending : {u"/", u"\\"}) {
        SCOPED_TRACE(test::utf8(ending));
        Paths files;
        ASSERT_TRUE(list_folder_files(start() + ending, u"*", files));
        ASSERT_EQ(files.size(), 5u);
        EXPECT_EQ(files.front(), start() + ending + u"\\a.txt");
    }
}

TEST_F(FolderWalkTest, PatternSelectsSubFoldersToo) {
    Paths files;
    ASSERT_TRUE(list_folder_files(start(), u"*.txt", files));
    EXPECT_EQ(files, (Paths{start() + u"\\a.txt", start() + u"\\z.txt"}));
}

TEST_F(FolderWalkTest, MissingFolderAnswersNoWithAnEmptyList) {
    Paths files{u"stale"};
    EXPECT_FALSE(list_folder_files(start() + u"/missing", u"*", files));
    EXPECT_TRUE(files.empty());
}

// A sub-folder that cannot be searched is passed over and named; the walk goes on. Once with
// real permissions (which root ignores), once through the fault seam, which works everywhere.
TEST_F(FolderWalkTest, UnsearchableSubFolderIsPassedOverAndTheWalkGoesOn) {
    const Paths expected{start() + u"\\a.txt", start() + u"\\z.txt", start() + u"\\src\\c.txt",
                         start() + u"\\docs\\b.txt"};
    const std::u16string passed = start() + u"\\src\\lib";
    {
        const fs::path locked = root_ / "src" / "lib";
        fs::permissions(locked, fs::perms::none);
        std::error_code probe;
        fs::directory_iterator it(locked, probe);
        if (probe) {
            Paths files;
            std::vector<PassedOverFolder> passed_over;
            EXPECT_TRUE(list_folder_files(start(), u"*", files, &passed_over));
            EXPECT_EQ(files, expected);
            ASSERT_EQ(passed_over.size(), 1u);
            EXPECT_EQ(passed_over[0].path, passed);
            EXPECT_EQ(passed_over[0].error, platform::ERROR_ACCESS_DENIED);
        }
        fs::permissions(locked, fs::perms::owner_all);
    }
    class FailingSearch : public platform::FaultSchedule {
    public:
        explicit FailingSearch(std::u16string spec) : spec_(std::move(spec)) {}
        platform::FaultEffect before_call(platform::FileCall call, const char16_t* path) override {
            return call == platform::FileCall::Search && path == spec_ ? platform::FaultEffect::Fail
                                                                       : platform::FaultEffect::None;
        }

    private:
        std::u16string spec_;
    } failing(passed + u"\\*");
    Paths files;
    std::vector<PassedOverFolder> passed_over;
    {
        test::ScheduleScope scope(&failing);
        EXPECT_TRUE(list_folder_files(start(), u"*", files, &passed_over));
    }
    EXPECT_EQ(files, expected);
    ASSERT_EQ(passed_over.size(), 1u);
    EXPECT_EQ(passed_over[0].path, passed);
    EXPECT_EQ(passed_over[0].error, platform::ERROR_PATH_NOT_FOUND);
}

// A branch deeper than the platform's path limit is passed over where its search would pass
// the limit; everything above it is listed. The branch is made one folder at a time from inside.
TEST_F(FolderWalkTest, BranchDeeperThanThePathLimitIsPassedOver) {
    // Windows' limit is the 260 units of MAX_PATH; its tests cannot make a folder beyond it
    // (Wine fails, and then fails to clean up), so the POSIX limit is the one tested here.
    if (fs::path::preferred_separator == L'\\') GTEST_SKIP() << "a tree beyond the path limit is made on POSIX only";
    const fs::path previous = fs::current_path();
    const std::string part(200, 'd');
    std::size_t depth = 0;
    try {
        fs::current_path(root_ / "src");
        for (; depth < 30; ++depth) {
            fs::create_directory(part);
            fs::current_path(part);
        }
        test::write_text("far.txt", "far");
    } catch (const fs::filesystem_error& error) {
        fs::current_path(previous);
        GTEST_SKIP() << "a folder this deep cannot be made here: " << error.what();
    }
    fs::current_path(previous);
    Paths files;
    std::vector<PassedOverFolder> passed_over;
    EXPECT_TRUE(list_folder_files(start(), u"*", files, &passed_over));
    EXPECT_EQ(files.size(), 5u) << "every file above the deep branch";
    ASSERT_EQ(passed_over.size(), 1u);
    EXPECT_EQ(passed_over[0].error, platform::ERROR_FILENAME_EXCED_RANGE);
    EXPECT_TRUE(passed_over[0].path.starts_with(start() + u"\\src\\" + test::u16(part)));
    // Removing the branch needs the same steps from inside, deepest first.
    fs::current_path(root_ / "src");
    for (std::size_t level = 0; level + 1 < depth; ++level) fs::current_path(part);
    std::error_code ignored;
    for (std::size_t level = depth; level > 0; --level) {
        fs::remove_all(part, ignored);
        fs::current_path("..");
    }
    fs::current_path(previous);
}

// Links: one leading inside the folder is followed and the real folder is walked too (here the
// link's name sorts first, so an earlier walk that searched each folder once dropped the real
// one); one leading outside is left out unless every link is followed; one leading nowhere is
// left out, and one leading back into its own ancestors is a loop, under either rule.
TEST_F(FolderWalkTest, LinksFollowedOrLeftOutByWhereTheyLead) {
    test::write_text(dir_.path() / "outside" / "e.txt", "e");
    struct Case {
        const char* label;
        const char* link;    // below S
        const char* target;  // as the link holds it
        bool folder;
        LinkRule rule;
        Paths added;           // files listed besides S's own, below S
        const char* left_out;  // below S; null when none
        LinkLeftOut why;
    };
    const LinkRule inside = LinkRule::InsideOnly;
    const LinkRule all = LinkRule::FollowAll;
    const Case cases[] = {
        {"folder inside", "alias", "src", true, inside, {u"alias\\c.txt", u"alias\\lib\\d.txt"}, nullptr, {}},
        {"file inside", "docs/y.txt", "../a.txt", false, inside, {u"docs\\y.txt"}, nullptr, {}},
        {"folder outside", "ext", "../outside", true, inside, {}, "ext", LinkLeftOut::Outside},
        {"folder outside, all followed", "ext", "../outside", true, all, {u"ext\\e.txt"}, nullptr, {}},
        {"file outside", "pw", "../outside/e.txt", false, inside, {}, "pw", LinkLeftOut::Outside},
        {"file outside, all followed", "pw", "../outside/e.txt", false, all, {u"pw"}, nullptr, {}},
        {"the parent", "up", "..", true, inside, {}, "up", LinkLeftOut::Outside},
        {"the parent, all followed", "up", "..", true, all, {u"up\\outside\\e.txt"}, "up\\S", LinkLeftOut::Loop},
        {"an ancestor", "src/lib/up", "../..", true, inside, {}, "src\\lib\\up", LinkLeftOut::Loop},
        {"an ancestor, all followed", "src/lib/up", "../..", true, all, {}, "src\\lib\\up", LinkLeftOut::Loop},
        {"nowhere", "gone", "missing", false, inside, {}, "gone", LinkLeftOut::Dangling},
        {"nowhere, all followed", "gone", "missing", false, all, {}, "gone", LinkLeftOut::Dangling},
    };
    const std::u16string s = start();
    Paths own;
    ASSERT_TRUE(list_folder_files(s, u"*", own));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path link = root_ / c.link;
        try {
            if (c.folder) {
                fs::create_directory_symlink(c.target, link);
            } else {
                fs::create_symlink(c.target, link);
            }
        } catch (const fs::filesystem_error& error) {
            GTEST_SKIP() << "no links here: " << error.what();
        }
        Paths files;
        std::vector<LeftOutLink> left_out;
        ASSERT_TRUE(list_folder_files(s, u"*", files, nullptr, nullptr, &left_out, c.rule));
        fs::remove(link);
        Paths expected = own;
        for (const std::u16string& added : c.added) expected.push_back(s + u"\\" + added);
        std::sort(expected.begin(), expected.end());
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, expected);
        if (c.left_out == nullptr) {
            EXPECT_TRUE(left_out.empty());
            continue;
        }
        ASSERT_EQ(left_out.size(), 1u);
        EXPECT_EQ(left_out[0].path, s + u"\\" + test::u16(std::string(c.left_out)));
        EXPECT_EQ(left_out[0].why, c.why);
    }
}

// Helpers that search ahead change nothing the walk gives: a tree of some depth with empty
// folders, links inside, outside, back up and to nowhere, walked under each link rule.
TEST_F(FolderWalkTest, HelpersSearchingAheadGiveTheSameWalk) {
    const auto part = [](char letter, int number) {
        std::string text(1, letter);
        text += std::to_string(number);
        return text;
    };
    for (int branch = 0; branch < 6; ++branch) {
        for (int twig = 0; twig < 4; ++twig) {
            const fs::path folder = root_ / part('b', branch) / part('t', twig);
            for (int leaf = 0; leaf < branch; ++leaf) test::write_text(folder / part('f', leaf), "x");
            fs::create_directories(folder / "empty");
        }
    }
    try {
        fs::create_directory_symlink("../src", root_ / "b1" / "alias");
        fs::create_directory_symlink("../..", root_ / "b2" / "t0" / "up");
        fs::create_directory_symlink("../../outside", root_ / "b3" / "ext");
        fs::create_symlink("missing", root_ / "b4" / "gone");
    } catch (const fs::filesystem_error& error) {
        GTEST_SKIP() << "no links here: " << error.what();
    }
    test::write_text(dir_.path() / "outside" / "e.txt", "e");
    struct Walk {
        bool listed;
        Paths files;
        std::vector<std::pair<std::u16string, std::uint32_t>> passed_over;
        Paths empty;
        std::vector<std::pair<std::u16string, LinkLeftOut>> left_out;
        bool operator==(const Walk&) const = default;
    };
    const auto walk = [&](LinkRule rule, unsigned helpers) {
        Walk result;
        std::vector<PassedOverFolder> passed_over;
        std::vector<LeftOutLink> left_out;
        result.listed =
            list_folder_files(start(), u"*", result.files, &passed_over, &result.empty, &left_out, rule, helpers);
        for (const PassedOverFolder& item : passed_over) result.passed_over.push_back({item.path, item.error});
        for (const LeftOutLink& link : left_out) result.left_out.push_back({link.path, link.why});
        return result;
    };
    // The walk's own searches are slowed, so that the helpers search most folders.
    struct SlowWalk : platform::FaultSchedule {
        std::thread::id walker = std::this_thread::get_id();
        platform::FaultEffect before_call(platform::FileCall call, const char16_t*) override {
            if (call == platform::FileCall::Search && std::this_thread::get_id() == walker) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return platform::FaultEffect::None;
        }
    } slow;
    for (const LinkRule rule : {LinkRule::InsideOnly, LinkRule::FollowAll, LinkRule::StoreLinks}) {
        const Walk alone = walk(rule, 0);
        EXPECT_GT(alone.files.size(), 60u);
        for (const unsigned helpers : {1u, 3u}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(rule)) + " with " + std::to_string(helpers) + " helpers");
            test::ScheduleScope scope(&slow);
            EXPECT_TRUE(walk(rule, helpers) == alone);
        }
    }
}

TEST(ProjectFolderTest, OnlyAReadableProjectJsonMakesAProjectFolder) {
    test::TempDir dir;
    test::write_bytes(dir.path() / "yes" / "project.json", {});
    fs::create_directories(dir.path() / "folder-named-so" / "project.json");
    test::write_text(dir.path() / "no" / "index.html", "x");
    const std::u16string base = dir.path().generic_u16string();
    EXPECT_TRUE(is_project_folder(base + u"/yes"));
    EXPECT_TRUE(is_project_folder(base + u"/yes/"));
    EXPECT_TRUE(is_project_folder(base + u"\\yes\\"));
    EXPECT_FALSE(is_project_folder(base + u"/no"));
    EXPECT_FALSE(is_project_folder(base + u"/folder-named-so"));
    EXPECT_FALSE(is_project_folder(base + u"/missing"));
}

}  // namespace
}  // namespace quillon

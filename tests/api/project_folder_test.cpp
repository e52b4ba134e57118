// The project check and the folder walk: the marker file, the order of the list, the paths as
// the caller wrote the folder, and a walk that ends even through a link to an ancestor.
#include <gtest/gtest.h>

#include "api/project_folder.h"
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

TEST_F(FolderWalkTest, UnsearchableFolderStopsTheWalkKeepingWhatWasListed) {
    const fs::path locked = root_ / "src" / "lib";
    fs::permissions(locked, fs::perms::none);
    std::error_code probe;
    fs::directory_iterator it(locked, probe);
    if (!probe) {
        fs::permissions(locked, fs::perms::owner_all);
        GTEST_SKIP() << "permissions do not keep this user out of a folder";
    }
    Paths files;
    EXPECT_FALSE(list_folder_files(start(), u"*", files));
    fs::permissions(locked, fs::perms::owner_all);
    EXPECT_EQ(files, (Paths{start() + u"\\a.txt", start() + u"\\z.txt", start() + u"\\src\\c.txt"}));
}

// A link to the folder's own ancestor would make the walk endless; a link elsewhere is followed.
TEST_F(FolderWalkTest, LinksAreFollowedButNoFolderIsSearchedTwice) {
    const fs::path outside = dir_.path() / "outside";
    test::write_text(outside / "e.txt", "e");
    try {
        fs::create_directory_symlink(root_, root_ / "src" / "lib" / "up");
        fs::create_directory_symlink(outside, root_ / "ext");
    } catch (const fs::filesystem_error& error) {
        GTEST_SKIP() << "no folder links here: " << error.what();
    }
    Paths files;
    ASSERT_TRUE(list_folder_files(start(), u"*", files));
    const std::u16string s = start();
    EXPECT_EQ(files, (Paths{s + u"\\a.txt", s + u"\\z.txt", s + u"\\src\\c.txt", s + u"\\src\\lib\\d.txt",
                            s + u"\\ext\\e.txt", s + u"\\docs\\b.txt"}));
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

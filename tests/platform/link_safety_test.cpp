// Writing below a destination never goes through a link that is there already: POSIX replaces a
// symbolic link or a hard-linked file at the target and refuses folder links that lead outside
// the destination; Windows refuses every reparse point on the way (under Wine, where a link can
// be made at all).
#include <gtest/gtest.h>

#include <string>
#include <system_error>

#include "platform/platform.h"
#include "platform/platform_test_host.h"
#include "platform/scoped_handles.h"
#include "support/test_support.h"

namespace quillon::platform {
namespace {

namespace fs = test::fs;
using test::ScopedFile;

class LinkSafetyTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(base() / "sub" / "deep");
        fs::create_directories(outside());
        test::write_text(outside() / "victim.txt", "precious");
    }
    fs::path base() const { return dir.path() / "dest"; }
    fs::path outside() const { return dir.path() / "outside"; }
    std::u16string base_u16() const { return test::u16(base()); }

    // Makes a symbolic link; false where this process cannot make one (a Windows program under
    // Wine: there the links that a POSIX process made are tried by tests/cli instead).
    static bool link(const fs::path& target, const fs::path& at, bool folder) {
        std::error_code error;
        if (folder) {
            fs::create_directory_symlink(target, at, error);
        } else {
            fs::create_symlink(target, at, error);
        }
        return !error;
    }

    bool stays_inside(const std::string& path) const {
        const std::u16string base_path = base_u16(), relative = test::u16(path);
        return folders_stay_inside(base_path.c_str(), relative.c_str());
    }

    // Creates base/name as an extracted file with "new" in it; false when that was refused.
    bool extract_over(const std::string& name) {
        ScopedFile file(create_extracted_file(test::u16(base() / name).c_str(), FILE_ATTRIBUTE_NORMAL));
        if (!file) return false;
        std::uint32_t done = 0;
        return write_file(file.get(), "new", 3, &done) && done == 3;
    }

    test::TempDir dir;
};

TEST_F(LinkSafetyTest, FileLinkAtTheTargetIsReplacedNotWrittenThrough) {
    if (!link(outside() / "victim.txt", base() / "file.txt", false)) GTEST_SKIP() << "no symbolic links here";
    if (test::posix_backend()) {
        EXPECT_TRUE(extract_over("file.txt")) << last_error();
        EXPECT_FALSE(fs::is_symlink(base() / "file.txt"));
        EXPECT_EQ(test::read_bytes(base() / "file.txt"), test::bytes_of("new"));
    } else {
        EXPECT_FALSE(extract_over("file.txt"));
        EXPECT_EQ(last_error(), ERROR_CANT_ACCESS_FILE);
    }
    EXPECT_EQ(test::read_bytes(outside() / "victim.txt"), test::bytes_of("precious"));
}

TEST_F(LinkSafetyTest, LinkToNothingAtTheTargetIsReplaced) {
    if (!link(outside() / "to-be-made.txt", base() / "dangling.txt", false)) GTEST_SKIP() << "no symbolic links here";
    EXPECT_EQ(extract_over("dangling.txt"), test::posix_backend());
    EXPECT_FALSE(fs::exists(outside() / "to-be-made.txt"));
}

TEST_F(LinkSafetyTest, HardLinkedFileIsReplacedAndItsOtherNameKeepsTheData) {
    std::error_code error;
    fs::create_hard_link(outside() / "victim.txt", base() / "shared.txt", error);
    if (error) GTEST_SKIP() << "no hard links here: " << error.message();
    // Windows has no rule for hard links: create-always writes the shared data there.
    if (!test::posix_backend()) GTEST_SKIP() << "hard links are written through on Windows";
    EXPECT_TRUE(extract_over("shared.txt")) << last_error();
    EXPECT_EQ(test::read_bytes(base() / "shared.txt"), test::bytes_of("new"));
    EXPECT_EQ(test::read_bytes(outside() / "victim.txt"), test::bytes_of("precious"));
    EXPECT_EQ(fs::hard_link_count(outside() / "victim.txt"), 1u);

    // A read-only one is refused as create-always refuses it, and stays linked.
    fs::create_hard_link(outside() / "victim.txt", base() / "locked.txt");
    fs::permissions(outside() / "victim.txt", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    EXPECT_FALSE(extract_over("locked.txt"));
    EXPECT_EQ(last_error(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(fs::hard_link_count(outside() / "victim.txt"), 2u);
    fs::permissions(outside() / "victim.txt", fs::perms::owner_write, fs::perm_options::add);
}

TEST_F(LinkSafetyTest, FolderLinksLeadingOutsideAreRefusedAndThoseInsideFollowed) {
    if (!link(outside(), base() / "out", true) || !link(base() / "sub", base() / "in", true) ||
        !link(outside() / "missing", base() / "nowhere", true) ||
        !link(outside(), base() / "sub" / "deep" / "back-out", true)) {
        GTEST_SKIP() << "no symbolic links here";
    }
    // Windows refuses every link on the way, wherever it leads.
    struct Case {
        const char* path;
        bool posix_inside;
        bool windows_inside;
    };
    const Case cases[] = {
        {"sub/deep/", true, true},
        {"sub/not-yet/further/", true, true},
        {"sub//deep\\\\", true, true},
        {"", true, true},
        {"in/", true, false},
        {"in/deep/new/", true, false},
        {"out/", false, false},
        {"out/new/", false, false},
        {"sub\\out/", true, true},  // no such folder: "out" is not a part of sub
        {"nowhere/", false, false},
        {"in/deep/back-out/", false, false},
        {"sub/deep/back-out/x/", false, false},
        {"in/../../outside/", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        set_last_error(ERROR_SUCCESS);
        const bool inside = stays_inside(c.path);
        EXPECT_EQ(inside, test::posix_backend() ? c.posix_inside : c.windows_inside);
        if (!inside) {
            EXPECT_EQ(last_error(), test::posix_backend() ? ERROR_STOPPED_ON_SYMLINK : ERROR_CANT_ACCESS_FILE);
        }
    }
}

TEST_F(LinkSafetyTest, TheDestinationItselfMayBeALink) {
    if (!link(base(), dir.path() / "alias", true)) GTEST_SKIP() << "no symbolic links here";
    const std::u16string alias = test::u16(dir.path() / "alias");
    EXPECT_TRUE(folders_stay_inside(alias.c_str(), u"sub/deep/"));
    const std::u16string alias_with_separator = alias + u"/";
    EXPECT_TRUE(folders_stay_inside(alias_with_separator.c_str(), u"sub/deep/"));
}

}  // namespace
}  // namespace quillon::platform

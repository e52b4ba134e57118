// Writing below a destination never goes through a folder link that is there already: POSIX
// refuses folder links that lead outside the destination; Windows refuses every reparse point on
// the way (under Wine, where a link can be made at all). Links at a file's target are the
// reader's: extraction moves its file over them (tests/reader/extraction_test.cpp).
#include <gtest/gtest.h>

#include <string>
#include <system_error>

#include "platform/platform.h"
#include "platform/platform_test_host.h"
#include "support/test_support.h"

namespace quillon::platform {
namespace {

namespace fs = test::fs;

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

    test::TempDir dir;
};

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

// Packing a project folder: when nothing is written, which entries and names an archive gets
// for each way of writing the folder path, and that the archive never packs itself.
#include <gtest/gtest.h>

#include "api/pack_folder.h"
#include "api/site_fixture.h"
#include "writer/archive_inspection.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

class PackFolderTest : public testing::Test {
protected:
    void SetUp() override {
        site_ = dir_.path() / "site";
        test::write_text(site_ / "project.json", "{}");
        test::write_text(site_ / "index.html", "<html></html>");
        test::write_text(site_ / "css" / "main.css", "body {}");
        archive_ = dir_.path() / "site.zip";
    }
    // The folder in the generic form, with "/" between its parts.
    std::u16string folder() const { return site_.generic_u16string(); }
    std::int32_t pack(const std::u16string& folder_path) {
        return pack_folder(folder_path.c_str(), test::u16(archive_).c_str());
    }
    Names names() const {
        Names result;
        for (const auto& c : test::inspect_archive(test::read_bytes(archive_)).central) result.push_back(c.name);
        return result;
    }

    test::TempDir dir_;
    fs::path site_;
    fs::path archive_;
};

TEST_F(PackFolderTest, FolderEntryFirstThenFilesInWalkOrder) {
    EXPECT_EQ(pack(folder()), PACK_DONE);
    EXPECT_EQ(names(), (Names{"site/", "site/index.html", "site/project.json", "site/css/main.css"}));
    EXPECT_EQ(test::peer_failures(archive_), "");
}

TEST_F(PackFolderTest, FolderWithoutProjectJsonLeavesAnExistingArchiveUntouched) {
    fs::remove(site_ / "project.json");
    test::write_text(archive_, "an older archive");
    EXPECT_EQ(pack(folder()), PACK_NOT_A_PROJECT);
    EXPECT_EQ(test::read_bytes(archive_), test::bytes_of("an older archive"));
    const fs::path elsewhere = dir_.path() / "never.zip";
    EXPECT_EQ(pack_folder(folder().c_str(), test::u16(elsewhere).c_str()), PACK_NOT_A_PROJECT);
    EXPECT_FALSE(fs::exists(elsewhere));
}

TEST_F(PackFolderTest, ProjectJsonAloneGivesTwoEntries) {
    fs::remove(site_ / "index.html");
    fs::remove_all(site_ / "css");
    fs::create_directories(site_ / "empty" / "inner");
    EXPECT_EQ(pack(folder()), PACK_DONE);
    EXPECT_EQ(names(), (Names{"site/", "site/project.json"}));
}

TEST_F(PackFolderTest, ArchiveInsideTheFolderIsNotPackedIntoItself) {
    archive_ = site_ / "site.zip";
    EXPECT_EQ(pack(folder()), PACK_DONE);
    EXPECT_EQ(names(), (Names{"site/", "site/index.html", "site/project.json", "site/css/main.css"}));
    EXPECT_EQ(test::peer_failures(archive_), "");
}

// The names follow the path as written: what follows its last "/" for the folder entry, and
// for the files what follows the last "/" once the path's first two characters are dropped.
TEST_F(PackFolderTest, NamesFollowTheFolderPathAsWritten) {
    const std::u16string generic = folder();
    std::u16string backslashed = generic;
    for (char16_t& c : backslashed) {
        if (c == u'/') c = u'\\';
    }
    const std::string without_first_two = test::utf8(backslashed.substr(2));
    std::string stored = without_first_two;
    for (char& c : stored) {
        if (c == '\\') c = '/';
    }
    const std::string whole = test::utf8(generic);
    struct Case {
        std::u16string path;
        Names expected;
    };
    const Case cases[] = {
        // Ending in "/": the folder entry's name is empty and refused; file names begin with "/".
        {generic + u"/", {"/index.html", "/project.json", "/css/main.css"}},
        // Ending in "\": the folder entry is site/, and the doubled separator stays in file names.
        {generic + u"\\", {"site/", "site//index.html", "site//project.json", "site//css/main.css"}},
        // No "/" at all: the whole path names the folder entry, the path less two characters the files.
        {backslashed,
         {whole + "/", stored + "/index.html", stored + "/project.json",
          stored + "/css/main.css"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(test::utf8(c.path));
        ASSERT_EQ(pack(c.path), PACK_DONE);
        EXPECT_EQ(names(), c.expected);
    }
}

TEST_F(PackFolderTest, RelativeFolderPathWithItsSlashAmongTheFirstTwoCharacters) {
    const fs::path previous = fs::current_path();
    fs::current_path(dir_.path());
    const std::int32_t result = pack(u"./site");
    fs::current_path(previous);
    EXPECT_EQ(result, PACK_DONE);
    EXPECT_EQ(names(), (Names{"site/", "site/index.html", "site/project.json", "site/css/main.css"}));
}

TEST_F(PackFolderTest, ArchiveThatCannotBeCreatedStillAnswersDone) {
    archive_ = dir_.path() / "missing" / "site.zip";
    EXPECT_EQ(pack(folder()), PACK_DONE);
    EXPECT_FALSE(fs::exists(archive_));
}

}  // namespace
}  // namespace quillon

// Zip::ZipDirectory through the shared library (Quillon.dll on Windows): a packed project comes
// back through Zip::UnzipFile with the same bytes and write times, the entries' compressed
// data are the same bytes on every platform, and every form of the folder path gives the same
// entry names.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <vector>

#include "api/site_fixture.h"
#include "quillon/zip.h"
#include "writer/archive_inspection.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using Quillon::WideString;
using Quillon::Zip;

WideString wide(const std::u16string& text) { return WideString(text.begin(), text.end()); }
WideString wide(const fs::path& path) { return wide(path.generic_u16string()); }

class ZipDirectoryTest : public testing::Test {
protected:
    void SetUp() override {
        site_ = dir_.path() / "site";
        tree_ = test::make_site(site_);
        archive_ = dir_.path() / "site.zip";
    }

    test::TempDir dir_;
    fs::path site_;
    test::Tree tree_;
    fs::path archive_;
};

TEST_F(ZipDirectoryTest, UnzipFileGivesBackTheTreeWithItsWriteTimes) {
    ASSERT_EQ(Zip::ZipDirectory(wide(site_), wide(archive_)), 0);
    const fs::path destination = dir_.path() / "out";
    fs::create_directories(destination);
    EXPECT_EQ(Zip::UnzipFile(wide(archive_), wide(destination)), wide(std::u16string(u"site")));
    EXPECT_EQ(test::tree_of(destination / "site"), tree_);
    for (const auto& [name, content] : tree_) {
        SCOPED_TRACE(name);
        EXPECT_EQ(test::write_time_of(destination / "site" / fs::path(std::u8string(name.begin(), name.end()))),
                  test::FIXED_WRITE_UNIX);
    }
    EXPECT_FALSE(fs::exists(destination / "site" / "empty-folder")) << "empty sub-folders leave no trace";
}

TEST_F(ZipDirectoryTest, FolderWithoutProjectJsonAnswersOneAndCreatesNothing) {
    fs::remove(site_ / "project.json");
    EXPECT_EQ(Zip::ZipDirectory(wide(site_), wide(archive_)), 1);
    EXPECT_FALSE(fs::exists(archive_));
}

// 1 means nothing was created or touched: also when there is nowhere to write the archive.
TEST_F(ZipDirectoryTest, ArchiveThatCannotBeWrittenAnswersOne) {
    fs::create_directories(dir_.path() / "a-folder");
    const std::pair<const char*, WideString> cases[] = {
        {"empty", WideString()},
        {"a folder", wide(dir_.path() / "a-folder")},
        {"in a missing folder", wide(dir_.path() / "missing" / "site.zip")},
    };
    for (const auto& [label, archive] : cases) {
        SCOPED_TRACE(label);
        EXPECT_EQ(Zip::ZipDirectory(wide(site_), archive), 1);
    }
    EXPECT_TRUE(fs::is_empty(dir_.path() / "a-folder"));
    EXPECT_FALSE(fs::exists(dir_.path() / "missing"));
}

// The compressed data of every entry, digested together with the names: the value below is
// what every platform's build writes for this fixture.
TEST_F(ZipDirectoryTest, CompressedDataAreTheSameBytesOnEveryPlatform) {
    ASSERT_EQ(Zip::ZipDirectory(wide(site_), wide(archive_)), 0);
    const test::Bytes bytes = test::read_bytes(archive_);
    const test::ArchiveView view = test::inspect_archive(bytes);
    ASSERT_EQ(view.central.size(), tree_.size() + 1);
    uLong digest = crc32(0, nullptr, 0);
    std::size_t total = 0;
    for (std::size_t i = 0; i < view.central.size(); ++i) {
        const std::string& name = view.central[i].name;
        const test::Bytes data = test::entry_data(bytes, view, i);
        digest = crc32(digest, reinterpret_cast<const Bytef*>(name.data()), static_cast<uInt>(name.size()));
        digest = crc32(digest, data.data(), static_cast<uInt>(data.size()));
        total += data.size();
    }
    EXPECT_EQ(total, 1131926u);
    EXPECT_EQ(digest, 0x6A83569Du);
}

// Every way of writing a folder path gives the same entry names: the folder's last part after
// either separator, trailing separators dropped, and below it the files' paths with "/".
TEST(ZipDirectoryNamesTest, EveryFormOfTheFolderPathGivesTheSameNames) {
    test::TempDir dir;
    for (const char* folder : {"site", "s"}) {
        test::write_text(dir.path() / folder / "project.json", "{}");
        test::write_text(dir.path() / folder / "index.html", "<html></html>");
        test::write_text(dir.path() / folder / "css" / "main.css", "body {}");
    }
    const std::u16string absolute = dir.path().generic_u16string();
    std::u16string backslashed = absolute;
    std::replace(backslashed.begin(), backslashed.end(), u'/', u'\\');
    const std::size_t half = absolute.size() / 2;
    const std::u16string mixed = backslashed.substr(0, half) + absolute.substr(half);
    struct Case {
        std::u16string path;
        bool relative;  // to dir, which becomes the current folder
        std::string top;
    };
    const Case cases[] = {
        {absolute + u"/site", false, "site"},
        {absolute + u"/site/", false, "site"},
        {absolute + u"/site\\", false, "site"},
        {absolute + u"/site//\\", false, "site"},
        {backslashed + u"\\site", false, "site"},
        {backslashed + u"\\site\\", false, "site"},
        {mixed + u"\\site/", false, "site"},
        {absolute + u"/./site", false, "site"},
        {u"site", true, "site"},
        {u"./site", true, "site"},
        {u".\\site\\", true, "site"},
        {u"s", true, "s"},
        {u"./s", true, "s"},
        {u"s/", true, "s"},
        {u"..\\" + dir.path().filename().generic_u16string() + u"\\s", true, "s"},
    };
    const fs::path previous = fs::current_path();
    for (const Case& c : cases) {
        SCOPED_TRACE(test::utf8(c.path));
        const fs::path archive = dir.path() / "names.zip";
        if (c.relative) fs::current_path(dir.path());
        const std::int32_t result = Zip::ZipDirectory(wide(c.path), wide(archive));
        fs::current_path(previous);
        ASSERT_EQ(result, 0);
        std::vector<std::string> names;
        for (const auto& record : test::inspect_archive(test::read_bytes(archive)).central)
            names.push_back(record.name);
        EXPECT_EQ(names, (std::vector<std::string>{c.top + "/", c.top + "/index.html", c.top + "/project.json",
                                                   c.top + "/css/main.css"}));
    }
}

}  // namespace
}  // namespace quillon

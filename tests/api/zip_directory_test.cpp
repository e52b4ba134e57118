// Zip::ZipDirectory through the shared library (Quillon.dll on Windows): a packed project comes
// back through Zip::UnzipFile with the same bytes and write times, and the entries' compressed
// data are the same bytes on every platform.
#include <gtest/gtest.h>

#include <zlib.h>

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

}  // namespace
}  // namespace quillon

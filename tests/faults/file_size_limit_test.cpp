// A file that cannot grow: this program runs again under a file size limit (RLIMIT_FSIZE, with SIGXFSZ
// ignored so that a write past it fails with EFBIG), and packs or unpacks a file that crosses it.
// Packing ends there, keeps the earlier archive and leaves no temporary file; unpacking leaves
// leaves neither a partial file nor a temporary one, reports it, and still extracts the entries after it.
#include <gtest/gtest.h>

#include "api/pack_folder.h"
#include "api/unpack_archive.h"
#include "faults/fault_test_support.h"
#include "writer/writer_test_support.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

// ulimit -f counts 512-byte blocks: 128 KiB, which the noise file crosses many times over.
constexpr int LIMIT_BLOCKS = 256;
constexpr std::uintmax_t LIMIT_BYTES = LIMIT_BLOCKS * 512u;
const std::string UNDER_THE_LIMIT = "trap '' XFSZ; ulimit -f " + std::to_string(LIMIT_BLOCKS) + ";";

// The project both directions use: a file that crosses the limit between two that do not.
test::Files make_project(const fs::path& root) {
    const test::Files files = {
        {"project.json", test::bytes_of("{}\n")},
        {"a-before.txt", test::bytes_of("before the large file\n")},
        {"b-large.zip", test::noise(1 << 20, 4)},
        {"c-after.txt", test::bytes_of("after the large file\n")},
    };
    for (const auto& [name, content] : files) test::write_bytes(root / name, content);
    return files;
}

TEST(FileSizeLimitTest, PackingEndsAtTheFileThatCrossesTheLimitAndKeepsTheEarlierArchive) {
    if (!test::can_run_commands()) GTEST_SKIP() << "cannot run this program again here";
    test::TempDir dir;
    const test::Files files = make_project(dir.path() / "limited");
    const fs::path archive = dir.path() / "limited.zip";
    test::write_text(archive, "the earlier archive");
    ASSERT_TRUE(test::run_child_test(UNDER_THE_LIMIT, "FileSizeLimitChild.DISABLED_Pack", dir.path()))
        << test::child_log(dir.path());
    EXPECT_EQ(test::read_bytes(archive), test::bytes_of("the earlier archive"));
    for (const fs::directory_entry& item : fs::directory_iterator(dir.path())) {
        EXPECT_EQ(item.path().filename().string().find(".quillon-partial"), std::string::npos)
            << item.path() << " is left";
    }
}

TEST(FileSizeLimitChild, DISABLED_Pack) {
    const fs::path folder = test::child_folder();
    if (folder.empty()) GTEST_SKIP() << "runs only as the child of FileSizeLimitTest";
    test::RecordingPackObserver observer;
    pack_folder((folder / "limited").generic_u16string().c_str(), test::u16(folder / "limited.zip").c_str(), &observer);
    // The entries before the large file went in; nothing after the failed write was tried.
    const std::vector<std::string> tried = {"limited/", "limited/a-before.txt"};
    std::vector<std::string> names;
    for (const test::PackedEntry& entry : observer.record.entries) {
        EXPECT_EQ(entry.result, RC_OK) << entry.name;
        names.push_back(entry.name);
    }
    EXPECT_EQ(names, tried);
    EXPECT_EQ(observer.record.close_result, RC_WRITE_FAILED);
    // EFBIG: this file cannot grow, though the disk has room.
    EXPECT_EQ(platform::last_error(), platform::ERROR_FILE_TOO_LARGE);
}

TEST(FileSizeLimitTest, UnpackingLeavesNoPartialFileAndGoesOn) {
    if (!test::can_run_commands()) GTEST_SKIP() << "cannot run this program again here";
    test::TempDir dir;
    const test::Files files = make_project(dir.path() / "limited");
    ASSERT_EQ(pack_folder((dir.path() / "limited").generic_u16string().c_str(), dir.u16("limited.zip").c_str()),
              PACK_DONE);
    fs::create_directories(dir.path() / "out");
    ASSERT_TRUE(test::run_child_test(UNDER_THE_LIMIT, "FileSizeLimitChild.DISABLED_Unpack", dir.path()))
        << test::child_log(dir.path());
    const fs::path out = dir.path() / "out" / "limited";
    for (const auto& [name, content] : files) {
        SCOPED_TRACE(name);
        if (name == "b-large.zip") {
            EXPECT_FALSE(fs::exists(out / name)) << "what did not fit is not there";
        } else {
            EXPECT_EQ(test::read_bytes(out / name), content);
        }
    }
    for (const auto& item : fs::directory_iterator(out)) {
        EXPECT_NE(item.path().filename().string().rfind(".quillon-", 0), 0u) << "left: " << item.path();
    }
}

TEST(FileSizeLimitChild, DISABLED_Unpack) {
    const fs::path folder = test::child_folder();
    if (folder.empty()) GTEST_SKIP() << "runs only as the child of FileSizeLimitTest";
    test::RecordingUnpackObserver observer;
    EXPECT_EQ(unpack_archive(test::u16(folder / "limited.zip").c_str(), test::u16(folder / "out").c_str(), &observer),
              u"limited");
    ASSERT_EQ(observer.record.entries.size(), 5u);
    for (const test::UnpackedEntry& entry : observer.record.entries) {
        EXPECT_EQ(entry.info_result, RC_OK) << entry.name;
        EXPECT_EQ(entry.extract_result, entry.name == "limited/b-large.zip" ? RC_WRITE_FAILED : RC_OK) << entry.name;
    }
}

}  // namespace
}  // namespace quillon

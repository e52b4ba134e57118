// A real full disk: this program runs again under a file size limit (RLIMIT_FSIZE, with SIGXFSZ
// ignored so that a write past it fails with EFBIG), and packs or unpacks a file that crosses it.
// Packing leaves a valid archive without that file; unpacking leaves its partial file, reports
// it, and still extracts the entries after it.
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

TEST(FileSizeLimitTest, PackingSkipsTheFileThatCrossesTheLimit) {
    if (!test::can_run_commands()) GTEST_SKIP() << "cannot run this program again here";
    test::TempDir dir;
    const test::Files files = make_project(dir.path() / "limited");
    ASSERT_TRUE(test::run_child_test(UNDER_THE_LIMIT, "FileSizeLimitChild.DISABLED_Pack", dir.path()))
        << test::child_log(dir.path());
    const fs::path archive = dir.path() / "limited.zip";
    EXPECT_LE(fs::file_size(archive), LIMIT_BYTES);
    const std::vector<std::string> names = {"limited/", "limited/a-before.txt", "limited/c-after.txt",
                                            "limited/project.json"};
    EXPECT_EQ(test::entry_names(archive), names);
    EXPECT_EQ(test::peer_problems({{archive,
                                    {{names[0], {}},
                                     {names[1], dir.path() / "limited/a-before.txt"},
                                     {names[2], dir.path() / "limited/c-after.txt"},
                                     {names[3], dir.path() / "limited/project.json"}}}}),
              "");
}

TEST(FileSizeLimitChild, DISABLED_Pack) {
    const fs::path folder = test::child_folder();
    if (folder.empty()) GTEST_SKIP() << "runs only as the child of FileSizeLimitTest";
    test::RecordingPackObserver observer;
    pack_folder((folder / "limited").generic_u16string().c_str(), test::u16(folder / "limited.zip").c_str(), &observer);
    for (const test::PackedEntry& entry : observer.record.entries) {
        EXPECT_EQ(entry.result, entry.name == "limited/b-large.zip" ? RC_WRITE_FAILED : RC_OK) << entry.name;
    }
    EXPECT_EQ(observer.record.close_result, RC_OK);
}

TEST(FileSizeLimitTest, UnpackingLeavesThePartialFileAndGoesOn) {
    if (!test::can_run_commands()) GTEST_SKIP() << "cannot run this program again here";
    test::TempDir dir;
    const test::Files files = make_project(dir.path() / "limited");
    ASSERT_EQ(pack_folder((dir.path() / "limited").generic_u16string().c_str(), dir.u16("limited.zip").c_str()), PACK_DONE);
    fs::create_directories(dir.path() / "out");
    ASSERT_TRUE(test::run_child_test(UNDER_THE_LIMIT, "FileSizeLimitChild.DISABLED_Unpack", dir.path()))
        << test::child_log(dir.path());
    const fs::path out = dir.path() / "out" / "limited";
    for (const auto& [name, content] : files) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(fs::is_regular_file(out / name));
        if (name == "b-large.zip") {
            EXPECT_LE(fs::file_size(out / name), LIMIT_BYTES) << "what fitted stays";
        } else {
            EXPECT_EQ(test::read_bytes(out / name), content);
        }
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

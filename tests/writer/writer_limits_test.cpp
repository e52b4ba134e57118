// The format's limits: names, source sizes, entry counts and archive sizes that the classic
// layout cannot hold are refused before anything is written, and an entry that outgrows the
// archive's room while it is written is taken back, so the archive stays valid for every peer.
#include <gtest/gtest.h>

#include <cstdlib>

#include "writer/archive_inspection.h"
#include "writer/archive_writer.h"
#include "writer/writer_test_support.h"

namespace quillon {
namespace {

using test::Bytes;
namespace fs = std::filesystem;

class WriterLimitsTest : public testing::Test {
protected:
    void SetUp() override {
        archive_ = dir_.path() / "out.zip";
        small_ = dir_.path() / "small.txt";
        test::write_bytes(small_, test::bytes_of("small"));
    }

    bool open(ArchiveWriter& writer) {
        return writer.open_output(test::u16(archive_).c_str(), LocationKind::FileName) == RC_OK;
    }
    ResultCode add_file(ArchiveWriter& writer, const std::u16string& name, const fs::path& path) {
        return writer.add_entry(name.c_str(), test::u16(path).c_str(), LocationKind::FileName);
    }
    std::vector<std::string> names() {
        std::vector<std::string> result;
        for (const auto& c : test::inspect_archive(test::read_bytes(archive_)).central) result.push_back(c.name);
        return result;
    }

    test::TempDir dir_;
    fs::path archive_;
    fs::path small_;
};

TEST_F(WriterLimitsTest, NamesUpTo259UnitsAndBytesAreStored) {
    const std::string e_acute = "\xC3\xA9";  // one UTF-16 unit, two UTF-8 bytes
    std::string two_byte_258, two_byte_260;
    for (int i = 0; i < 129; ++i) two_byte_258 += e_acute;
    two_byte_260 = two_byte_258 + e_acute;
    ArchiveWriter writer;
    ASSERT_TRUE(open(writer));
    EXPECT_EQ(add_file(writer, std::u16string(259, u'a'), small_), RC_OK);
    EXPECT_EQ(add_file(writer, std::u16string(260, u'b'), small_), RC_BAD_ARGUMENT);
    EXPECT_EQ(add_file(writer, test::u16(two_byte_258), small_), RC_OK);
    EXPECT_EQ(add_file(writer, test::u16(two_byte_260), small_), RC_BAD_ARGUMENT);
    EXPECT_EQ(writer.add_entry(std::u16string(259, u'c').c_str(), nullptr, LocationKind::None), RC_OK);
    EXPECT_EQ(writer.add_entry(std::u16string(260, u'd').c_str(), nullptr, LocationKind::None), RC_BAD_ARGUMENT);
    ASSERT_EQ(writer.close_output(), RC_OK);
    EXPECT_EQ(names(), (std::vector<std::string>{std::string(259, 'a'), two_byte_258, std::string(259, 'c') + "/"}));
    EXPECT_EQ(test::peer_failures(archive_), "");
}

TEST_F(WriterLimitsTest, The65536thEntryIsRefused) {
    ArchiveWriter writer;
    ASSERT_TRUE(open(writer));
    for (int i = 0; i < 65535; ++i) {
        const std::u16string name = u"f" + test::u16(std::to_string(i));
        ASSERT_EQ(writer.add_entry(name.c_str(), nullptr, LocationKind::None), RC_OK) << i;
    }
    EXPECT_EQ(writer.add_entry(u"one-too-many", nullptr, LocationKind::None), RC_BAD_ARGUMENT);
    EXPECT_EQ(add_file(writer, u"small.txt", small_), RC_BAD_ARGUMENT);
    ASSERT_EQ(writer.close_output(), RC_OK);
    const test::ArchiveView view = test::inspect_archive(test::read_bytes(archive_));
    EXPECT_EQ(view.end.total_records, 65535);
    EXPECT_EQ(view.central.back().name, "f65534/");
    EXPECT_EQ(test::peer_failures(archive_), "");
}

// A sparse file, so the test stays fast: 4 GiB, and one byte short of it but too large for the
// archive once its header and the central directory are counted.
TEST_F(WriterLimitsTest, SourcesTheFormatCannotHoldAreRefusedBeforeAnythingIsWritten) {
    const fs::path huge = dir_.path() / "huge.bin";
    const fs::path huge_stored = dir_.path() / "huge.zip";
    test::write_bytes(huge, {});
    test::write_bytes(huge_stored, {});
    try {
        fs::resize_file(huge, 0x100000000ull);
        fs::resize_file(huge_stored, 0xFFFFFFFFull);
    } catch (const fs::filesystem_error& error) {
        GTEST_SKIP() << "no sparse files here: " << error.what();
    }
    ArchiveWriter writer;
    ASSERT_TRUE(open(writer));
    ASSERT_EQ(add_file(writer, u"first.txt", small_), RC_OK);
    const auto before = fs::file_size(archive_);
    EXPECT_EQ(add_file(writer, u"huge.bin", huge), RC_BAD_ARGUMENT);
    EXPECT_EQ(add_file(writer, u"huge.zip", huge_stored), RC_BAD_ARGUMENT);
    EXPECT_EQ(fs::file_size(archive_), before);
    ASSERT_EQ(add_file(writer, u"last.txt", small_), RC_OK);
    ASSERT_EQ(writer.close_output(), RC_OK);
    EXPECT_EQ(names(), (std::vector<std::string>{"first.txt", "last.txt"}));
    EXPECT_EQ(test::peer_failures(archive_), "");
}

// The same rules against a lowered archive size limit, which small files can reach.
TEST_F(WriterLimitsTest, StoredEntryMustFitWithTheDirectoryAfterIt) {
    const fs::path five = dir_.path() / "five.gz";
    test::write_bytes(five, test::bytes_of("12345"));
    // One stored entry "five.gz": local header and data, its central record, the end record.
    const std::uint64_t exact = (30 + 7 + 17 + 5) + (46 + 7 + 9) + 22;
    {
        ArchiveWriter writer(exact);
        ASSERT_TRUE(open(writer));
        EXPECT_EQ(add_file(writer, u"five.gz", five), RC_OK);
        EXPECT_EQ(writer.add_entry(u"d", nullptr, LocationKind::None), RC_BAD_ARGUMENT);
        ASSERT_EQ(writer.close_output(), RC_OK);
        EXPECT_EQ(fs::file_size(archive_), exact);
    }
    {
        ArchiveWriter writer(exact - 1);
        ASSERT_TRUE(open(writer));
        EXPECT_EQ(add_file(writer, u"five.gz", five), RC_BAD_ARGUMENT);
        ASSERT_EQ(writer.close_output(), RC_OK);
        EXPECT_EQ(fs::file_size(archive_), 22u);
    }
}

TEST_F(WriterLimitsTest, DeflatedEntryThatOutgrowsTheRoomIsTakenBack) {
    const fs::path noise = dir_.path() / "noise.bin";
    test::write_bytes(noise, test::noise(200000, 3));
    ArchiveWriter writer(100000);
    ASSERT_TRUE(open(writer));
    ASSERT_EQ(add_file(writer, u"first.txt", small_), RC_OK);
    const auto first_end = fs::file_size(archive_);
    EXPECT_EQ(add_file(writer, u"noise.bin", noise), RC_WRITE_FAILED);
    EXPECT_LE(fs::file_size(archive_), 100000u) << "nothing is written past the limit";
    ASSERT_EQ(add_file(writer, u"last.txt", small_), RC_OK);
    ASSERT_EQ(writer.close_output(), RC_OK);
    const Bytes bytes = test::read_bytes(archive_);
    const test::ArchiveView view = test::inspect_archive(bytes);
    ASSERT_EQ(view.central.size(), 2u);
    EXPECT_EQ(view.central[1].name, "last.txt");
    EXPECT_EQ(view.central[1].local_offset, first_end) << "the next entry starts where the failed one began";
    EXPECT_EQ(bytes.size(), view.end.directory_offset + view.end.directory_size + 22u)
        << "what the failed entry left is cut";
    EXPECT_EQ(test::peer_failures(archive_), "");
}

// A real short write inside the compressor's flush callback: the test runs its own program
// again under a file size limit (SIGXFSZ ignored, so writes past it fail with EFBIG), and
// that run adds a file whose deflated data cross the limit.
TEST_F(WriterLimitsTest, FailedDataWriteFailsTheAddAndTheArchiveStaysValid) {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (!test::can_run_commands() || error) GTEST_SKIP() << "cannot run this program again here";
    test::write_bytes(dir_.path() / "noise.bin", test::noise(1 << 20, 9));
    const std::string command = "trap '' XFSZ; ulimit -f 256; QUILLON_FILE_SIZE_CHILD=" +
                                test::shell_quote(dir_.path().string()) + " exec " + test::shell_quote(self.string()) +
                                " --gtest_also_run_disabled_tests --gtest_filter=FileSizeLimit.DISABLED_* >/dev/null 2>&1";
    ASSERT_EQ(test::run_command(command), 0) << "the run under the limit failed";
    EXPECT_EQ(names(), (std::vector<std::string>{"small.txt", "after.txt"}));
    EXPECT_LT(fs::file_size(archive_), 256u * 512);
    EXPECT_EQ(test::peer_failures(archive_), "");
}

// The run under the file size limit (only as the child of the test above).
TEST(FileSizeLimit, DISABLED_AddAcrossTheLimit) {
    const char* folder = std::getenv("QUILLON_FILE_SIZE_CHILD");
    if (folder == nullptr) GTEST_SKIP() << "runs only under a file size limit";
    const fs::path dir(folder);
    ArchiveWriter writer;
    ASSERT_EQ(writer.open_output(test::u16(dir / "out.zip").c_str(), LocationKind::FileName), RC_OK);
    const std::u16string small = test::u16(dir / "small.txt");
    EXPECT_EQ(writer.add_entry(u"small.txt", small.c_str(), LocationKind::FileName), RC_OK);
    EXPECT_EQ(writer.add_entry(u"noise.bin", test::u16(dir / "noise.bin").c_str(), LocationKind::FileName),
              RC_WRITE_FAILED);
    EXPECT_EQ(writer.add_entry(u"after.txt", small.c_str(), LocationKind::FileName), RC_OK);
    EXPECT_EQ(writer.close_output(), RC_OK);
}

// Reading address 0 of the process's own memory fails: the entry fails instead of ending early.
TEST_F(WriterLimitsTest, FailedSourceReadFailsTheEntry) {
    if (!fs::exists("/proc/self/mem")) GTEST_SKIP() << "no /proc/self/mem here";
    ArchiveWriter writer;
    ASSERT_TRUE(open(writer));
    const ResultCode result = add_file(writer, u"mem", "/proc/self/mem");
    if (result == RC_CANNOT_OPEN) GTEST_SKIP() << "/proc/self/mem cannot be opened here";
    EXPECT_EQ(result, RC_DATA_FAILED);
    EXPECT_EQ(add_file(writer, u"mem.gz", "/proc/self/mem"), RC_DATA_FAILED);
    ASSERT_EQ(add_file(writer, u"small.txt", small_), RC_OK);
    ASSERT_EQ(writer.close_output(), RC_OK);
    EXPECT_EQ(names(), (std::vector<std::string>{"small.txt"}));
}

}  // namespace
}  // namespace quillon

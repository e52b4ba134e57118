// The format's limits in the writer: names the 260-unit buffers cannot hold are refused before
// anything is written; a 65,536th entry gets the ZIP64 end record; an entry whose data fail is
// taken back, so the archive stays valid for every peer. (Sizes and offsets past 4 GiB are
// tested through packing, in tests/faults/format_limits_test.cpp.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "platform/fault_injection.h"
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

// The 65,536th entry: the end record's 16-bit counts hold the sentinel, and the ZIP64 end record
// and its locator, right after the central directory, hold the count. Size and offset fit
// their classic fields and stay there; every header stays classic.
TEST_F(WriterLimitsTest, The65536thEntryAddsTheZip64EndRecord) {
    ArchiveWriter writer;
    ASSERT_TRUE(open(writer));
    for (int i = 0; i < 65535; ++i) {
        const std::u16string name = u"f" + test::u16(std::to_string(i));
        ASSERT_EQ(writer.add_entry(name.c_str(), nullptr, LocationKind::None), RC_OK) << i;
    }
    ASSERT_EQ(add_file(writer, u"small.txt", small_), RC_OK);
    ASSERT_EQ(writer.close_output(), RC_OK);
    const Bytes bytes = test::read_bytes(archive_);
    const test::ArchiveView view = test::inspect_archive(bytes);
    ASSERT_TRUE(view.has_zip64_end);
    EXPECT_EQ(view.end.disk_records, 0xFFFF);
    EXPECT_EQ(view.end.total_records, 0xFFFF);
    const test::Zip64EndView& zip64 = view.zip64_end;
    EXPECT_EQ(zip64.signature, 0x06064B50u);
    EXPECT_EQ(zip64.record_size, 44u);
    EXPECT_EQ(zip64.version_made_by, 0x0B17);
    EXPECT_EQ(zip64.version_needed, 45);
    EXPECT_EQ(zip64.disk, 0u);
    EXPECT_EQ(zip64.directory_disk, 0u);
    EXPECT_EQ(zip64.disk_records, 65536u);
    EXPECT_EQ(zip64.total_records, 65536u);
    EXPECT_EQ(zip64.directory_size, view.end.directory_size);
    EXPECT_EQ(zip64.directory_offset, view.end.directory_offset);
    EXPECT_EQ(zip64.locator_signature, 0x07064B50u);
    EXPECT_EQ(zip64.locator_disk, 0u);
    EXPECT_EQ(zip64.end_offset, zip64.directory_offset + zip64.directory_size);
    EXPECT_EQ(zip64.total_disks, 1u);
    EXPECT_EQ(bytes.size(), zip64.end_offset + 56 + 20 + 22);
    ASSERT_EQ(view.central.size(), 65536u);
    EXPECT_EQ(view.central.back().name, "small.txt");
    EXPECT_EQ(view.central.back().version_needed, 20);
    EXPECT_EQ(view.central.back().extra_length, 9);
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
    const std::string command =
        "trap '' XFSZ; ulimit -f 256; QUILLON_FILE_SIZE_CHILD=" + test::shell_quote(dir_.path().string()) + " exec " +
        test::shell_quote(self.string()) +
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
    EXPECT_EQ(result, RC_SOURCE_UNREADABLE);
    EXPECT_EQ(add_file(writer, u"mem.gz", "/proc/self/mem"), RC_SOURCE_UNREADABLE);
    ASSERT_EQ(add_file(writer, u"small.txt", small_), RC_OK);
    ASSERT_EQ(writer.close_output(), RC_OK);
    EXPECT_EQ(names(), (std::vector<std::string>{"small.txt"}));
}

// Fails the next read or write once armed, on the thread that installed it.
class FailNext final : public platform::FaultSchedule {
public:
    explicit FailNext(platform::FileCall call) : call_(call) { platform::set_fault_schedule(this); }
    ~FailNext() override { platform::set_fault_schedule(nullptr); }
    FailNext(const FailNext&) = delete;
    FailNext& operator=(const FailNext&) = delete;
    void arm() { armed_ = true; }
    platform::FaultEffect before_call(platform::FileCall call, const char16_t*) override {
        if (!armed_ || call != call_) return platform::FaultEffect::None;
        armed_ = false;
        return platform::FaultEffect::Fail;
    }

private:
    platform::FileCall call_;
    bool armed_ = false;
};

// A writer that gathers entries in its buffer: an entry whose source fails is taken back, and
// the entries gathered before it in the same buffer stay.
TEST_F(WriterLimitsTest, AGatheredEntryThatFailsLeavesTheOnesBeforeIt) {
    ArchiveWriter writer;
    ASSERT_TRUE(open(writer));
    writer.gather_entries();
    FailNext fault(platform::FileCall::Read);
    ASSERT_EQ(add_file(writer, u"first.txt", small_), RC_OK);
    fault.arm();
    EXPECT_EQ(add_file(writer, u"failed.txt", small_), RC_SOURCE_UNREADABLE);
    EXPECT_EQ(writer.add_entry(u"folder", nullptr, LocationKind::None), RC_OK);
    EXPECT_EQ(add_file(writer, u"last.txt", small_), RC_OK);
    ASSERT_EQ(writer.close_output(), RC_OK);
    EXPECT_EQ(names(), (std::vector<std::string>{"first.txt", "folder/", "last.txt"}));
    EXPECT_EQ(test::peer_failures(archive_), "");
}

// A failed write of gathered entries loses entries already reported added: the writer takes no
// entry after it, and closing writes no central directory that would list them.
TEST_F(WriterLimitsTest, AFailedWriteOfGatheredEntriesEndsTheArchive) {
    test::write_bytes(dir_.path() / "noise.bin", test::noise(1 << 20, 5));
    ArchiveWriter writer;
    ASSERT_TRUE(open(writer));
    writer.gather_entries();
    FailNext fault(platform::FileCall::Write);
    ASSERT_EQ(add_file(writer, u"first.txt", small_), RC_OK);
    fault.arm();
    // More than the buffer holds: the gathered entries are written with its first part.
    EXPECT_EQ(add_file(writer, u"noise.bin", dir_.path() / "noise.bin"), RC_WRITE_FAILED);
    EXPECT_TRUE(writer.output_failed());
    EXPECT_EQ(add_file(writer, u"after.txt", small_), RC_EARLIER_FAILURE);
    EXPECT_EQ(writer.close_output(), RC_WRITE_FAILED);
    const Bytes bytes = test::read_bytes(archive_);
    const Bytes end_signature = {0x50, 0x4B, 0x05, 0x06};
    EXPECT_EQ(std::search(bytes.begin(), bytes.end(), end_signature.begin(), end_signature.end()), bytes.end());
}

// Fails the read numbered fail_at (from 1) on the thread that installed it.
class FailRead final : public platform::FaultSchedule {
public:
    explicit FailRead(int fail_at) : left_(fail_at) { platform::set_fault_schedule(this); }
    ~FailRead() override { platform::set_fault_schedule(nullptr); }
    FailRead(const FailRead&) = delete;
    FailRead& operator=(const FailRead&) = delete;
    platform::FaultEffect before_call(platform::FileCall call, const char16_t*) override {
        return call == platform::FileCall::Read && --left_ == 0 ? platform::FaultEffect::Fail
                                                                : platform::FaultEffect::None;
    }

private:
    int left_;
};

// Written as a stream, every entry keeps flag bit 3 and is followed by a data descriptor with
// its CRC-32 and sizes, as its central record has them; an entry whose read fails after some of
// its bytes left the output buffer leaves them behind, listed by no record, and the entries
// after it follow them.
TEST_F(WriterLimitsTest, StreamedEntriesEndInDescriptorsAndAFailedOneStaysUnlisted) {
    const fs::path large = dir_.path() / "large.zip";  // stored: read and sent as it is
    test::write_bytes(large, test::noise(OUTPUT_BUFFER_SIZE * 4, 9));
    ArchiveWriter writer;
    const platform::FileHandle stream = platform::open_file(test::u16(archive_).c_str(), platform::GENERIC_WRITE,
                                                            platform::FILE_SHARE_NONE, platform::CREATE_ALWAYS, 0);
    ASSERT_EQ(writer.open_stream(stream), RC_OK);
    ASSERT_EQ(add_file(writer, u"first.txt", small_), RC_OK);
    {
        const FailRead fault(2 * OUTPUT_BUFFER_SIZE / IO_BUFFER_SIZE);
        EXPECT_EQ(add_file(writer, u"large.zip", large), RC_SOURCE_UNREADABLE);
    }
    ASSERT_EQ(writer.add_entry(u"folder", nullptr, LocationKind::None), RC_OK);
    ASSERT_EQ(add_file(writer, u"last.txt", small_), RC_OK);
    ASSERT_EQ(writer.close_output(), RC_OK);

    const test::Bytes bytes = test::read_bytes(archive_);
    const test::ArchiveView view = test::inspect_archive(bytes);
    EXPECT_EQ(names(), (std::vector<std::string>{"first.txt", "folder/", "last.txt"}));
    for (std::size_t i = 0; i < view.central.size(); ++i) {
        SCOPED_TRACE(view.central[i].name);
        EXPECT_TRUE(view.central[i].flags & records::FLAG_DATA_DESCRIPTOR);
        EXPECT_TRUE(view.local[i].flags & records::FLAG_DATA_DESCRIPTOR);
        const auto at = static_cast<std::size_t>(view.local[i].data_offset + view.central[i].compressed);
        EXPECT_EQ(
            test::slice(bytes, at, records::descriptor::FIXED_SIZE),
            test::cat({test::le32(records::descriptor::SIGNATURE), test::le32(view.central[i].crc32),
                       test::le32(view.central[i].compressed_size), test::le32(view.central[i].uncompressed_size)}));
    }
    // What was sent of the failed entry, its header first, lies between the first entry's
    // descriptor and the folder's header.
    const auto first_end = static_cast<std::size_t>(view.local[0].data_offset + view.central[0].compressed +
                                                    records::descriptor::FIXED_SIZE);
    EXPECT_GT(view.central[1].offset, first_end + OUTPUT_BUFFER_SIZE / 2);
    EXPECT_EQ(test::slice(bytes, first_end, 4), test::le32(records::local::SIGNATURE));
    EXPECT_EQ(test::slice(bytes, first_end + records::local::FIXED_SIZE, 9), test::bytes_of("large.zip"));
}

// Written as a stream, a file that deflate does not shrink is stored when its encoder decided
// so while reading it, whatever the output buffer sent meanwhile; a larger one whose deflated
// data already left the buffer stays deflated, as its local header was sent with that method.
TEST_F(WriterLimitsTest, StreamedFilesThatDoNotShrinkAreStoredWhenDecidedWhileRead) {
    const fs::path decided = dir_.path() / "decided.bin";
    const fs::path too_large = dir_.path() / "too-large.bin";
    test::write_bytes(decided, test::noise(3 * OUTPUT_BUFFER_SIZE, 4));
    test::write_bytes(too_large, test::noise(DECIDED_WHILE_READ + OUTPUT_BUFFER_SIZE, 5));
    ArchiveWriter writer;
    EntryChoices choices;
    choices.store_when_larger = true;
    writer.set_choices(choices);
    const platform::FileHandle stream = platform::open_file(test::u16(archive_).c_str(), platform::GENERIC_WRITE,
                                                            platform::FILE_SHARE_NONE, platform::CREATE_ALWAYS, 0);
    ASSERT_EQ(writer.open_stream(stream), RC_OK);
    ASSERT_EQ(add_file(writer, u"decided.bin", decided), RC_OK);
    ASSERT_EQ(add_file(writer, u"too-large.bin", too_large), RC_OK);
    ASSERT_EQ(writer.close_output(), RC_OK);

    const test::Bytes bytes = test::read_bytes(archive_);
    const test::ArchiveView view = test::inspect_archive(bytes);
    ASSERT_EQ(view.central.size(), 2u);
    EXPECT_EQ(view.central[0].method, records::METHOD_STORED);
    EXPECT_EQ(view.local[0].method, records::METHOD_STORED);
    EXPECT_EQ(test::entry_data(bytes, view, 0), test::read_bytes(decided));
    EXPECT_EQ(view.central[1].method, records::METHOD_DEFLATED);
    EXPECT_EQ(view.local[1].method, records::METHOD_DEFLATED);
    EXPECT_GE(view.central[1].compressed, view.central[1].uncompressed);
}

}  // namespace
}  // namespace quillon

// What an unpack takes from its archive: one open, whatever the thread count (the selection
// pass, the one-thread path and every worker read through it), and its bytes a bounded number
// of times: the local headers are read in the selection pass and again with the data (each
// through a read-ahead window, one per worker), a salvaged archive's once more by the scan.
#include <atomic>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/fault_injection.h"
#include "platform/utf8_strings.h"
#include "quillon/quillon_c.h"
#include "support/schedule_scope.h"
#include "support/test_support.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using platform::FaultEffect;
using platform::FileCall;

// Counts the opens of one file and every read with its bytes; workers report to it from their
// own threads.
class ReadCount final : public platform::FaultSchedule {
public:
    explicit ReadCount(std::u16string path) : path_(std::move(path)) {}
    FaultEffect before_call(FileCall call, const char16_t* path) override {
        if (call == FileCall::Open && path != nullptr && path_ == path) ++opens;
        if (call == FileCall::Read) ++reads;
        return FaultEffect::None;
    }
    void bytes_read(std::uint32_t count) override { bytes += count; }

    std::atomic<std::uint64_t> opens = 0;
    std::atomic<std::uint64_t> reads = 0;
    std::atomic<std::uint64_t> bytes = 0;

private:
    std::u16string path_;
};

// Stored entries of random bytes: what is read of them cannot hide behind compression.
constexpr int ENTRIES = 24;
constexpr std::size_t ENTRY_SIZE = 40000;
// What may be read beyond the archive's bytes once: the end search's part of the tail read
// again, and a read-ahead window per reader at the edges of what it reads.
constexpr std::uint64_t READ_SLACK = 6 * 65536;

struct ReadCase {
    const char* label;
    std::uint32_t threads;
    bool salvage;          // the central directory cut off
    std::uint64_t passes;  // the archive's size times this, and READ_SLACK, may be read
};

class ArchiveReadsTest : public testing::TestWithParam<ReadCase> {
protected:
    void SetUp() override {
        const fs::path source = dir_.path() / "data";
        fs::create_directories(source);
        for (int i = 0; i < ENTRIES; ++i) {
            test::write_bytes(source / ("part" + std::to_string(i) + ".bin"),
                              test::random_bytes(ENTRY_SIZE, static_cast<std::uint32_t>(i + 1)));
        }
        archive_ = (dir_.path() / "data.zip").generic_string();
        quillon_pack_options options;
        quillon_pack_options_init(&options);
        options.level = 0;
        options.flags |= QUILLON_PACK_ANY_FOLDER;
        ASSERT_EQ(quillon_pack(source.generic_string().c_str(), archive_.c_str(), &options, nullptr), QUILLON_OK);
        if (GetParam().salvage) {
            // The central directory and the end records go: what is left is its local headers.
            const test::Bytes whole = test::read_bytes(archive_);
            constexpr std::size_t END_RECORD = 22;
            constexpr std::size_t DIRECTORY_OFFSET_AT = 16;
            const std::uint8_t* at = whole.data() + whole.size() - END_RECORD + DIRECTORY_OFFSET_AT;
            const std::size_t directory = at[0] | at[1] << 8 | at[2] << 16 | static_cast<std::size_t>(at[3]) << 24;
            test::write_bytes(archive_,
                              test::Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(directory)));
        }
        size_ = fs::file_size(archive_);
    }

    test::TempDir dir_;
    std::string archive_;
    std::uint64_t size_ = 0;
};

TEST_P(ArchiveReadsTest, OneOpenAndEachByteAboutOnce) {
    quillon_unpack_options options;
    quillon_unpack_options_init(&options);
    options.threads = GetParam().threads;
    if (GetParam().salvage) options.flags |= QUILLON_UNPACK_SALVAGE;
    ReadCount count(platform::to_utf16(archive_));
    quillon_report* report = nullptr;
    quillon_result result;
    {
        test::ScheduleScope scope(&count);
        result = quillon_unpack(archive_.c_str(), (dir_.path() / "out").generic_string().c_str(), &options, &report);
    }
    quillon_report_free(report);
    const quillon_result expected = GetParam().salvage ? QUILLON_INCOMPLETE : QUILLON_OK;  // salvage is reported
    ASSERT_EQ(result, expected);
    for (int i = 0; i < ENTRIES; ++i)
        EXPECT_TRUE(fs::exists(dir_.path() / "out" / "data" / ("part" + std::to_string(i) + ".bin")));
    EXPECT_EQ(count.opens.load(), 1u);
    EXPECT_LE(count.bytes.load(), GetParam().passes * size_ + READ_SLACK) << count.reads.load() << " reads";
}

INSTANTIATE_TEST_SUITE_P(Unpack, ArchiveReadsTest,
                         testing::Values(ReadCase{"OneThread", 1, false, 2}, ReadCase{"FourThreads", 4, false, 3},
                                         ReadCase{"SalvagedOneThread", 1, true, 3},
                                         ReadCase{"SalvagedFourThreads", 4, true, 4}),
                         [](const testing::TestParamInfo<ReadCase>& info) { return info.param.label; });

}  // namespace
}  // namespace quillon

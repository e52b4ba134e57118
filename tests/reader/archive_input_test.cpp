// The archive input: file, handle and memory inputs give the same bytes and statuses, with and
// without read-ahead, and the read-ahead saves read calls.
#include <gtest/gtest.h>

#include <random>

#include "reader/archive_input.h"
#include "reader/zip_builder.h"
#include "zipformat/byte_cursor.h"

namespace quillon {
namespace {

using test::Bytes;

// Replays one list of seeks and reads against inputs opened in different ways and compares what
// they deliver, then pins down the edge cases of a single input. A step is a seek, or none,
// followed by a read; run() carries the steps out and records every count and byte in a Trace, so
// two inputs agree exactly when their traces are equal. The remaining tests cover short reads,
// whole items, refused opens and handles that do not start at offset 0.
struct Step {
    std::int64_t seek;  // -1: no seek before this read
    std::size_t length;
};

// A long random walk of seeks and reads, some inside the last read-ahead page, some outside.
std::vector<Step> random_steps(std::size_t file_size) {
    // The fixed seed gives the same walk on every run, so a failure can be repeated.
    std::mt19937 rng(12345);
    std::vector<Step> steps;
    std::int64_t position = 0;
    for (int i = 0; i < 3000; ++i) {
        std::int64_t seek = -1;
        const int kind = static_cast<int>(rng() % 4);
        // The target may lie up to 99 bytes past the end, so seeks beyond the file are part of the
        // walk. Kind 3 sets no seek and reads on from where the last step stopped.
        if (kind == 0) seek = static_cast<std::int64_t>(rng() % (file_size + 100));
        if (kind == 1) seek = std::max<std::int64_t>(0, position - static_cast<std::int64_t>(rng() % 64));
        if (kind == 2) seek = position + static_cast<std::int64_t>(rng() % 5000);
        // 4095, 4096 and 4097 fall just below, on and just above a 4 KiB boundary. The largest
        // length must not exceed the buffer in run().
        const std::size_t lengths[] = {1, 2, 4, 30, 46, 1028, 4095, 4096, 4097, 16384};
        const std::size_t length = lengths[rng() % std::size(lengths)];
        steps.push_back({seek, length});
        position = (seek >= 0 ? seek : position) + static_cast<std::int64_t>(length);
        // A read stops at the end of the file, so the estimate stops there too. It only steers
        // later seeks and is not compared with the input's own position.
        if (position > static_cast<std::int64_t>(file_size)) position = static_cast<std::int64_t>(file_size);
    }
    return steps;
}

// The counts are kept beside the bytes because the same bytes split differently over the reads
// would otherwise compare equal.
struct Trace {
    std::vector<std::size_t> counts;
    Bytes bytes;
    bool operator==(const Trace&) const = default;
};

Trace run(ArchiveInput& input, const std::vector<Step>& steps) {
    Trace trace;
    Bytes buffer(16384);
    for (const Step& step : steps) {
        if (step.seek >= 0) {
            EXPECT_EQ(seek_input(input, static_cast<std::uint64_t>(step.seek)), STATUS_OK);
        }
        const std::size_t got = read_bytes(input, buffer.data(), 1, step.length);
        trace.counts.push_back(got);
        // Only the bytes the read reported are kept; the rest of the buffer may still hold data
        // from an earlier step.
        trace.bytes.insert(trace.bytes.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
    }
    return trace;
}

TEST(ArchiveInputTest, BufferedUnbufferedAndMemoryReadsAgree) {
    test::TempDir dir;
    const Bytes content = test::random_bytes(50000, 7);
    test::write_bytes(dir.path() / "data.bin", content);
    const std::u16string path = dir.u16("data.bin");
    const std::vector<Step> steps = random_steps(content.size());

    ResultCode result;
    auto memory =
        open_input(content.data(), static_cast<std::uint32_t>(content.size()), LocationKind::MemoryBlock, &result);
    ASSERT_EQ(result, RC_OK);
    auto buffered = open_input(path.c_str(), 0, LocationKind::FileName, &result, InputBuffering::Buffered);
    ASSERT_EQ(result, RC_OK);
    auto unbuffered = open_input(path.c_str(), 0, LocationKind::FileName, &result, InputBuffering::Unbuffered);
    ASSERT_EQ(result, RC_OK);

    // The memory input involves no file at all, so it serves as the reference for both file
    // inputs.
    const Trace reference = run(*memory, steps);
    EXPECT_TRUE(run(*buffered, steps) == reference);
    EXPECT_TRUE(run(*unbuffered, steps) == reference);
    EXPECT_FALSE(buffered->read_error);
    EXPECT_LT(buffered->file_reads, unbuffered->file_reads);
}

TEST(ArchiveInputTest, RecordFieldsAreLittleEndianAndFailAtTheEnd) {
    const Bytes bytes = {0xEE, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0xAB};
    ResultCode result;
    auto input = open_input(bytes.data(), static_cast<std::uint32_t>(bytes.size()), LocationKind::MemoryBlock, &result);
    std::uint8_t record[9];
    // Nine bytes are asked for from offset 1 of eight, so seven arrive. The reader below is given
    // that count, not the size of the array, and must fail once 2 + 4 of the 7 bytes are used.
    const std::size_t got = read_record_at(*input, 1, record, sizeof record);
    EXPECT_EQ(got, 7u);
    ByteReader fields(record, got);
    EXPECT_EQ(fields.uint16(), 0x1234u);
    EXPECT_EQ(fields.uint32(), 0x12345678u);
    EXPECT_TRUE(fields.ok());
    EXPECT_EQ(fields.uint16(), 0u);  // one byte was left
    EXPECT_FALSE(fields.ok());
    EXPECT_EQ(fields.uint32(), 0u);  // and every field after a failure reads as 0
}

TEST(ArchiveInputTest, ReadBytesCountsWholeItems) {
    const Bytes bytes(10, 1);
    ResultCode result;
    auto input = open_input(bytes.data(), 10, LocationKind::MemoryBlock, &result);
    std::uint8_t out[12];
    EXPECT_EQ(read_bytes(*input, out, 4, 3), 2u);  // 10 bytes hold two whole items of 4
    // Seeking past the end succeeds; it is the read after it that returns nothing.
    EXPECT_EQ(seek_input(*input, 20), STATUS_OK);
    EXPECT_EQ(read_bytes(*input, out, 1, 1), 0u);
}

TEST(ArchiveInputTest, OpenRefusesUnknownKindsAndMissingFiles) {
    test::TempDir dir;
    ResultCode result = RC_OK;
    const Bytes bytes(4, 0);
    EXPECT_EQ(open_input(bytes.data(), 4, LocationKind::None, &result), nullptr);
    EXPECT_EQ(result, RC_BAD_ARGUMENT);
    EXPECT_EQ(open_input(bytes.data(), 4, static_cast<LocationKind>(7), &result), nullptr);
    EXPECT_EQ(result, RC_BAD_ARGUMENT);
    const std::u16string missing = dir.u16("missing.zip");
    EXPECT_EQ(open_input(missing.c_str(), 0, LocationKind::FileName, &result), nullptr);
    EXPECT_EQ(result, RC_CANNOT_OPEN);
}

// Offsets and size count from where the handle stood: seeking to 2 with a start of 3 reads from
// file offset 5, and 10 - 3 leaves a size of 7.
TEST(ArchiveInputTest, HandleInputStartsAtTheHandlesPosition) {
    test::TempDir dir;
    test::write_bytes(dir.path() / "data.bin", test::bytes_of("0123456789"));
    const std::u16string path = dir.u16("data.bin");
    platform::FileHandle file = platform::open_file(path.c_str(), platform::GENERIC_READ, platform::FILE_SHARE_READ,
                                                    platform::OPEN_EXISTING, platform::FILE_ATTRIBUTE_NORMAL);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(platform::seek_file(file, 3, platform::FILE_BEGIN, nullptr));
    {
        ResultCode result;
        auto input = open_input(file, 0, LocationKind::FileHandle, &result);
        ASSERT_EQ(result, RC_OK);
        EXPECT_EQ(input->start_offset, 3u);
        EXPECT_EQ(seek_input(*input, 2), STATUS_OK);
        char out[3];
        ASSERT_EQ(read_bytes(*input, out, 1, 3), 3u);
        EXPECT_EQ(std::string(out, 3), "567");
        std::uint64_t size = 0;
        EXPECT_EQ(input_archive_size(*input, &size), STATUS_OK);
        EXPECT_EQ(size, 7u);
    }
    // The input does not own a handle it was given.
    EXPECT_TRUE(platform::close_file(file));
}

}  // namespace
}  // namespace quillon

// File handles keep the CreateFileW contract: dispositions, reading, writing, seeking, sizes and
// times; replacing and deleting files keep MoveFileExW's and DeleteFileW's.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/platform.h"
#include "platform/platform_test_host.h"
#include "platform/scoped_handles.h"
#include "support/test_support.h"

namespace quillon::platform {
namespace {

using test::Bytes;
using test::ScopedFile;
using test::TempDir;

// A FILETIME tick is 100 ns, so a second has ten million of them.
constexpr std::uint64_t TICKS_PER_SECOND = 10000000;
// FILETIME counts from 1601 and the Unix clock from 1970: 134774 days of 86400 seconds lie
// between.
constexpr std::uint64_t SECONDS_FROM_1601_TO_1970 = 11644473600;

// Joins the two halves into one number that can be compared and added to. The high half is widened
// first, as shifting a 32-bit value by 32 is undefined.
std::uint64_t ticks_of(const FileTime& time) {
    return (static_cast<std::uint64_t>(time.high_date_time) << 32) | time.low_date_time;
}

// The inverse of ticks_of: the first cast keeps the low 32 bits, the shift brings down the high
// ones.
FileTime file_time_of(std::uint64_t ticks) {
    return FileTime{static_cast<std::uint32_t>(ticks), static_cast<std::uint32_t>(ticks >> 32)};
}

// Now as FILETIME ticks, from the standard clock.
std::uint64_t now_ticks() {
    const auto since_1970 = std::chrono::system_clock::now().time_since_epoch();
    // The fraction of the second is cut off, so the result may lie up to a second before the real
    // time. A caller that needs an upper bound has to add a second.
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since_1970).count()) *
               TICKS_PER_SECOND +
           SECONDS_FROM_1601_TO_1970 * TICKS_PER_SECOND;
}

// A short write counts as a failure too, so a true result means that all of text was taken.
bool write_all(FileHandle file, const std::string& text) {
    std::uint32_t done = 0;
    return write_file(file, text.data(), static_cast<std::uint32_t>(text.size()), &done) && done == text.size();
}

// Reads once and cuts the text to what arrived. The end of the file gives an empty string, while a
// failed read gives a marker text, so the two cannot be confused in a comparison.
std::string read_up_to(FileHandle file, std::uint32_t count) {
    std::string text(count, '\0');
    std::uint32_t done = 0;
    if (!read_file(file, text.data(), count, &done)) return "<read failed>";
    text.resize(done);
    return text;
}

// Each test gets its own object and so its own folder. The handles are locals of the test body and
// are closed before dir is destroyed.
class FileHandleTest : public ::testing::Test {
protected:
    TempDir dir;
};

TEST_F(FileHandleTest, CreateAlwaysMakesAMissingFile) {
    ScopedFile file(dir.u16("new.bin"), GENERIC_WRITE, FILE_SHARE_NONE, CREATE_ALWAYS);
    ASSERT_TRUE(file) << last_error();
    // CREATE_ALWAYS succeeds both for a new and for a replaced file; the last error alone tells
    // them apart, and success here means the file was new.
    EXPECT_EQ(last_error(), ERROR_SUCCESS);
    EXPECT_TRUE(write_all(file.get(), "fresh"));
    // The handle shares nothing, so on Windows the file could not be read back by name before it
    // is closed.
    file.reset();
    EXPECT_EQ(test::read_bytes(dir.path() / "new.bin"), test::bytes_of("fresh"));
}

TEST_F(FileHandleTest, CreateAlwaysTruncatesAndReplacesAnExistingFile) {
    test::write_text(dir.path() / "old.bin", "a much longer old content");
    ScopedFile file(dir.u16("old.bin"), GENERIC_WRITE, FILE_SHARE_NONE, CREATE_ALWAYS);
    ASSERT_TRUE(file) << last_error();
    // An error code beside a valid handle: the open succeeded and reports that it replaced a file.
    // It has to be read before another call changes the last error.
    EXPECT_EQ(last_error(), ERROR_ALREADY_EXISTS);
    // The old content is gone at the open, before anything is written. Otherwise "new" would
    // overwrite three bytes and leave the rest of the long text.
    EXPECT_EQ(file_size_low(file.get()), 0u);
    EXPECT_TRUE(write_all(file.get(), "new"));
    file.reset();
    EXPECT_EQ(test::read_bytes(dir.path() / "old.bin"), test::bytes_of("new"));
}

TEST_F(FileHandleTest, CreateAlwaysGivesAReplacedFileTheNewAttributes) {
    const test::fs::path path = dir.path() / "script.sh";
    test::write_text(path, "#!/bin/sh\n");
    // Owner read, write and execute with group read and execute, 0750 in octal, gives the
    // replacement both write and execute bits to lose.
    test::fs::permissions(path, test::fs::perms::owner_all | test::fs::perms::group_read | test::fs::perms::group_exec);
    ScopedFile file(dir.u16("script.sh"), GENERIC_WRITE, FILE_SHARE_NONE, CREATE_ALWAYS, FILE_ATTRIBUTE_READONLY);
    ASSERT_TRUE(file) << last_error();
    EXPECT_TRUE(write_all(file.get(), "data"));  // the new handle still writes
    file.reset();
    EXPECT_EQ(test::read_bytes(path), test::bytes_of("data"));
    // Read by path once the handle is closed, so this is the attribute the file itself keeps.
    EXPECT_NE(file_attributes(dir.u16("script.sh").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    // From 0750 only the read bits may remain, which is 0440. Others had no read permission before
    // and must not gain it.
    if (test::posix_backend()) {
        // No stale write or execute permission survives; nothing is added either.
        EXPECT_EQ(test::fs::status(path).permissions(), test::fs::perms::owner_read | test::fs::perms::group_read);
    }
    // Windows does not delete a read-only file, so write permission is given back before the
    // temporary folder is cleaned up.
    std::filesystem::permissions(path, test::fs::perms::owner_write, std::filesystem::perm_options::add);
}

TEST_F(FileHandleTest, CreateNewRefusesAnExistingFileAndLeavesIt) {
    test::write_text(dir.path() / "kept.bin", "kept");
    ScopedFile file(dir.u16("kept.bin"), GENERIC_WRITE, FILE_SHARE_NONE, CREATE_NEW);
    EXPECT_FALSE(file);
    // CREATE_NEW fails with ERROR_FILE_EXISTS, not with the ERROR_ALREADY_EXISTS that accompanies
    // a successful CREATE_ALWAYS.
    EXPECT_EQ(last_error(), ERROR_FILE_EXISTS);
    EXPECT_EQ(test::read_bytes(dir.path() / "kept.bin"), test::bytes_of("kept"));

    // The same arguments succeed on a free name, so the refusal above came from the existing file
    // alone.
    ScopedFile fresh(dir.u16("fresh.bin"), GENERIC_WRITE, FILE_SHARE_NONE, CREATE_NEW);
    EXPECT_TRUE(fresh) << last_error();
}

TEST_F(FileHandleTest, MissingFileAndMissingFolderAreToldApart) {
    struct Case {
        const char* path;
        std::uint32_t disposition;
        std::uint32_t error;
    };
    const Case cases[] = {
        {"missing.bin", OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
        {"no-folder/missing.bin", OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
        {"no-folder/new.bin", CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
        {"no-folder/new.bin", CREATE_NEW, ERROR_PATH_NOT_FOUND},
    };
    // A missing last component gives "file not found"; a missing folder before it gives "path not
    // found", whichever disposition is asked for. The creating dispositions must not make the
    // folder.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ScopedFile file(dir.u16(c.path), GENERIC_READ, FILE_SHARE_READ, c.disposition);
        EXPECT_FALSE(file);
        EXPECT_EQ(last_error(), c.error);
    }
    // An empty name has no last component to miss, so it counts as a missing path.
    ScopedFile empty(u"", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    EXPECT_FALSE(empty);
    EXPECT_EQ(last_error(), ERROR_PATH_NOT_FOUND);
}

TEST_F(FileHandleTest, FolderCannotBeOpenedAsAFile) {
    test::fs::create_directory(dir.path() / "folder");
    ScopedFile reader(dir.u16("folder"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    EXPECT_FALSE(reader);
    EXPECT_EQ(last_error(), ERROR_ACCESS_DENIED);
    // CREATE_ALWAYS replaces files only: a folder of that name must be refused and still be there
    // afterwards.
    ScopedFile writer(dir.u16("folder"), GENERIC_WRITE, FILE_SHARE_NONE, CREATE_ALWAYS);
    EXPECT_FALSE(writer);
    EXPECT_EQ(last_error(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(test::fs::is_directory(dir.path() / "folder"));
}

TEST_F(FileHandleTest, ReadGivesTheBytesThenZeroAtTheEnd) {
    test::write_text(dir.path() / "data.bin", "0123456789");
    ScopedFile file(dir.u16("data.bin"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_TRUE(file) << last_error();
    EXPECT_EQ(read_up_to(file.get(), 4), "0123");
    // Six bytes are left of the hundred asked for; a short read is a success with a smaller count.
    EXPECT_EQ(read_up_to(file.get(), 100), "456789");
    // At the end a read still succeeds, with no bytes. If it failed, read_up_to would return its
    // marker text instead.
    EXPECT_EQ(read_up_to(file.get(), 100), "");
}

TEST_F(FileHandleTest, HandleRefusesTheAccessItWasNotOpenedFor) {
    test::write_text(dir.path() / "data.bin", "0123456789");
    {
        // The block closes this reader before the writer below asks for the file without sharing,
        // which Windows would refuse while the reader is open.
        ScopedFile reader(dir.u16("data.bin"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
        ASSERT_TRUE(reader);
        // A value no one-byte write can give, so the zero expected below must have been stored by
        // the failing call.
        std::uint32_t done = 99;
        EXPECT_FALSE(write_file(reader.get(), "x", 1, &done));
        EXPECT_EQ(last_error(), ERROR_ACCESS_DENIED);
        EXPECT_EQ(done, 0u);
        EXPECT_FALSE(set_end_of_file(reader.get()));  // the error differs: Wine answers 87
    }
    // OPEN_EXISTING leaves the content in place, so the last comparison can show that neither
    // refused call changed it.
    ScopedFile writer(dir.u16("data.bin"), GENERIC_WRITE, FILE_SHARE_NONE, OPEN_EXISTING);
    ASSERT_TRUE(writer);
    char byte = 0;
    std::uint32_t done = 99;
    EXPECT_FALSE(read_file(writer.get(), &byte, 1, &done));
    EXPECT_EQ(last_error(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(done, 0u);
    writer.reset();
    EXPECT_EQ(test::read_bytes(dir.path() / "data.bin"), test::bytes_of("0123456789"));
}

// A positioned read takes the bytes at its offset, whatever the file position, short at the
// end and none past it, leaving the last error as it was.
TEST_F(FileHandleTest, ReadAtAnOffsetTakesTheBytesThere) {
    test::write_text(dir.path() / "data.bin", "0123456789");
    ScopedFile file(dir.u16("data.bin"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_TRUE(file);
    // Moves the file position away from every offset used below. A read that followed the position
    // would give "234" in the first row instead of "012".
    ASSERT_TRUE(seek_file(file.get(), 2, FILE_BEGIN, nullptr));
    struct Case {
        std::uint64_t offset;
        std::uint32_t count;
        const char* expected;
    };
    // In ten bytes, offset 8 with count 5 leaves only "89", offset 10 is exactly the end and 1000
    // lies far past it. The last two succeed with a count of zero.
    for (const Case& c : {Case{0, 3, "012"}, Case{7, 3, "789"}, Case{8, 5, "89"}, Case{10, 4, ""}, Case{1000, 1, ""}}) {
        SCOPED_TRACE(c.offset);
        std::string text(c.count, '\0');
        std::uint32_t done = 99;
        // Windows reports a positioned read at the end as ERROR_HANDLE_EOF. Clearing the last
        // error first makes such a code visible if it gets through to the caller.
        set_last_error(ERROR_SUCCESS);
        ASSERT_TRUE(read_file_at(file.get(), c.offset, text.data(), c.count, &done)) << last_error();
        EXPECT_EQ(last_error(), ERROR_SUCCESS);
        text.resize(done);
        EXPECT_EQ(text, c.expected);
    }
    std::uint32_t done = 7;
    char byte = 0;
    // Without a handle the call fails, and done still goes from 7 to 0, so a caller that looks
    // only at the count sees no bytes.
    EXPECT_FALSE(read_file_at(nullptr, 0, &byte, 1, &done));
    EXPECT_EQ(last_error(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(done, 0u);
}

TEST_F(FileHandleTest, SeekMovesFromEachOrigin) {
    test::write_text(dir.path() / "data.bin", "0123456789");
    ScopedFile file(dir.u16("data.bin"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_TRUE(file);
    struct Case {
        std::int64_t distance;
        std::uint32_t origin;
        std::uint64_t position;  // after the seek
        const char* next;        // the two bytes read there
    };
    // Each row starts where the previous row's read left the position.
    const Case cases[] = {
        {3, FILE_BEGIN, 3, "34"}, {2, FILE_CURRENT, 7, "78"}, {-6, FILE_CURRENT, 3, "34"}, {-2, FILE_END, 8, "89"},
        {0, FILE_END, 10, ""},    {0, FILE_BEGIN, 0, "01"},   {20, FILE_BEGIN, 20, ""},
    };
    // The rows depend on their order. The first seeks to 3 and reads two bytes, leaving 5; the
    // second adds 2 and lands at 7; its read leaves 9, from which -6 gives 3. The last row shows
    // that a position past the end is allowed and only reads nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.distance << " from " << c.origin);
        // Not a position any row expects, so a seek that leaves it unset is noticed.
        std::uint64_t position = 12345;
        ASSERT_TRUE(seek_file(file.get(), c.distance, c.origin, &position)) << last_error();
        EXPECT_EQ(position, c.position);
        EXPECT_EQ(read_up_to(file.get(), 2), c.next);
    }
}

TEST_F(FileHandleTest, SeekBeforeTheStartFailsAndKeepsThePosition) {
    test::write_text(dir.path() / "data.bin", "0123456789");
    ScopedFile file(dir.u16("data.bin"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_TRUE(file);
    ASSERT_TRUE(seek_file(file.get(), 4, FILE_BEGIN, nullptr));
    // Each of the three origins is taken to one byte before the start: 4 - 5, 10 - 11 and 0 - 1
    // are all -1.
    EXPECT_FALSE(seek_file(file.get(), -5, FILE_CURRENT, nullptr));
    EXPECT_EQ(last_error(), ERROR_NEGATIVE_SEEK);
    EXPECT_FALSE(seek_file(file.get(), -11, FILE_END, nullptr));
    EXPECT_EQ(last_error(), ERROR_NEGATIVE_SEEK);
    EXPECT_FALSE(seek_file(file.get(), -1, FILE_BEGIN, nullptr));
    EXPECT_EQ(last_error(), ERROR_NEGATIVE_SEEK);
    // FILE_END is the highest origin, so one above it is no origin at all. The distance of 0 is
    // harmless, which leaves the origin as the only reason to fail.
    EXPECT_FALSE(seek_file(file.get(), 0, FILE_END + 1, nullptr));
    EXPECT_EQ(last_error(), ERROR_INVALID_PARAMETER);
    // Reading "45" shows that the position is still 4 after all four refused seeks.
    EXPECT_EQ(read_up_to(file.get(), 2), "45");
}

TEST_F(FileHandleTest, SeekBeyondWhatAFileCanHoldFailsAndKeepsThePosition) {
    test::write_text(dir.path() / "data.bin", "0123456789");
    ScopedFile file(dir.u16("data.bin"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_TRUE(file);
    ASSERT_TRUE(seek_file(file.get(), 4, FILE_BEGIN, nullptr));
    // This is 2^63 - 16. Adding the file's ten bytes for FILE_END gives 2^63 - 6, which still fits
    // a signed 64-bit number, so the refusal cannot rest on an overflow of the sum alone. It also
    // must not be reported as a negative seek.
    constexpr std::int64_t far = 0x7FFFFFFFFFFFFFF0;
    EXPECT_FALSE(seek_file(file.get(), far, FILE_BEGIN, nullptr));
    EXPECT_EQ(last_error(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(seek_file(file.get(), far, FILE_END, nullptr));
    EXPECT_EQ(last_error(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(read_up_to(file.get(), 2), "45");
}

TEST_F(FileHandleTest, SeekReachesPastFourGibibytes) {
    ScopedFile file(dir.u16("sparse.bin"), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_NONE, CREATE_ALWAYS);
    ASSERT_TRUE(file);
    constexpr std::uint64_t beyond = 0x100000010;  // 4 GiB + 16
    std::uint64_t position = 0;
    // The file is empty and stays so: a seek moves the position without writing or growing
    // anything. Arithmetic in 32 bits would answer 16 here.
    ASSERT_TRUE(seek_file(file.get(), static_cast<std::int64_t>(beyond), FILE_BEGIN, &position));
    EXPECT_EQ(position, beyond);
    // A negative step from a position above 4 GiB has to keep the high half: 0x100000010 - 8 is
    // 0x100000008.
    ASSERT_TRUE(seek_file(file.get(), -8, FILE_CURRENT, &position));
    EXPECT_EQ(position, beyond - 8);
}

TEST_F(FileHandleTest, SetEndOfFileCutsAndGrowsAtThePosition) {
    ScopedFile file(dir.u16("data.bin"), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_NONE, CREATE_ALWAYS);
    ASSERT_TRUE(file);
    ASSERT_TRUE(write_all(file.get(), "0123456789"));
    EXPECT_EQ(file_size_low(file.get()), 10u);
    // The write left the position at 10, so without this seek set_end_of_file would cut nothing.
    // The cut is made where the position is.
    ASSERT_TRUE(seek_file(file.get(), 4, FILE_BEGIN, nullptr));
    ASSERT_TRUE(set_end_of_file(file.get())) << last_error();
    EXPECT_EQ(file_size_low(file.get()), 4u);
    // The position may go past the new end; setting the end there grows the file from 4 to 6
    // bytes.
    ASSERT_TRUE(seek_file(file.get(), 6, FILE_BEGIN, nullptr));
    ASSERT_TRUE(set_end_of_file(file.get())) << last_error();
    EXPECT_EQ(file_size_low(file.get()), 6u);
    file.reset();
    // The two bytes grown back are zeros, not the "45" that stood there before the cut.
    EXPECT_EQ(test::read_bytes(dir.path() / "data.bin"), (Bytes{'0', '1', '2', '3', 0, 0}));
}

// Room set aside does not change the size, and what is not written of it goes with the cut at
// the end, so the file holds exactly what was written.
TEST_F(FileHandleTest, ReservedSpaceLeavesTheSizeAndGoesWithTheCut) {
    ScopedFile file(dir.u16("reserved.bin"), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_NONE, CREATE_ALWAYS);
    ASSERT_TRUE(file);
    ASSERT_TRUE(write_all(file.get(), "head"));
    // Reserves 1 MiB from offset 4, behind what is written. The size must stay 4 and the position
    // must not move, as "tail" has to follow "head" directly.
    ASSERT_TRUE(reserve_file_space(file.get(), 4, 1 << 20)) << last_error();
    EXPECT_EQ(file_size_low(file.get()), 4u);
    ASSERT_TRUE(write_all(file.get(), "tail"));
    // The position is now 8, so setting the end there fixes the size at 8 and drops the unused
    // part of the reservation.
    ASSERT_TRUE(set_end_of_file(file.get())) << last_error();
    EXPECT_EQ(file_size_low(file.get()), 8u);
    file.reset();
    EXPECT_EQ(test::read_bytes(dir.path() / "reserved.bin"), test::bytes_of("headtail"));
    EXPECT_FALSE(reserve_file_space(nullptr, 0, 1));
}

TEST_F(FileHandleTest, FileSizeLowIsTheLow32Bits) {
    ScopedFile file(dir.u16("sparse.bin"), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_NONE, CREATE_ALWAYS);
    ASSERT_TRUE(file);
    EXPECT_EQ(file_size_low(file.get()), 0u);
    ASSERT_TRUE(write_all(file.get(), "abc"));
    EXPECT_EQ(file_size_low(file.get()), 3u);
    // 4 GiB + 5. The file grows to that size without data being written, and the size no longer
    // fits in 32 bits.
    ASSERT_TRUE(seek_file(file.get(), 0x100000005, FILE_BEGIN, nullptr));
    ASSERT_TRUE(set_end_of_file(file.get())) << last_error();
    // The low half alone looks like a five-byte file. A caller needs file_information, where the
    // high half is 1, to learn the full size.
    EXPECT_EQ(file_size_low(file.get()), 5u);
    FileInformation info{};
    ASSERT_TRUE(file_information(file.get(), &info));
    EXPECT_EQ(info.size_high, 1u);
    EXPECT_EQ(info.size_low, 5u);
}

TEST_F(FileHandleTest, ReadOnlyAttributeMakesAReadOnlyFileWhoseHandleStillWrites) {
    // The attribute applies to later opens. The handle that creates the file keeps the write
    // access it asked for, so a read-only file can be filled after it is created.
    ScopedFile file(dir.u16("locked.bin"), GENERIC_WRITE, FILE_SHARE_NONE, CREATE_NEW, FILE_ATTRIBUTE_READONLY);
    ASSERT_TRUE(file) << last_error();
    EXPECT_TRUE(write_all(file.get(), "written anyway"));
    file.reset();
    EXPECT_EQ(test::read_bytes(dir.path() / "locked.bin"), test::bytes_of("written anyway"));
    EXPECT_NE(file_attributes(dir.u16("locked.bin").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);

    ScopedFile reader(dir.u16("locked.bin"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_TRUE(reader) << last_error();
    EXPECT_EQ(read_up_to(reader.get(), 100), "written anyway");
    // Closed before the writers below, so that a refusal comes from the read-only attribute and
    // not from a conflict over sharing.
    reader.reset();

    if (!test::posix_backend()) {
        // Finds out whether this Windows enforces the attribute at all. If the open succeeds, the
        // refusals below cannot be expected; the checks above have already run.
        ScopedFile probe(dir.u16("locked.bin"), GENERIC_WRITE, FILE_SHARE_NONE, OPEN_EXISTING);
        if (probe) GTEST_SKIP() << "this Windows lets write access through (Wine running as root does)";
    }
    // CREATE_ALWAYS must be refused before it truncates; the comparison after the loop would find
    // an emptied file.
    for (const std::uint32_t disposition : {OPEN_EXISTING, CREATE_ALWAYS}) {
        SCOPED_TRACE(disposition);
        ScopedFile writer(dir.u16("locked.bin"), GENERIC_WRITE, FILE_SHARE_NONE, disposition);
        EXPECT_FALSE(writer);
        EXPECT_EQ(last_error(), ERROR_ACCESS_DENIED);
    }
    EXPECT_EQ(test::read_bytes(dir.path() / "locked.bin"), test::bytes_of("written anyway"));
}

TEST_F(FileHandleTest, InformationDescribesTheFile) {
    // Taken before the file exists and cut to a whole second, so it is a lower bound for all three
    // times.
    const std::uint64_t before = now_ticks();
    ScopedFile file(dir.u16("info.bin"), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_NONE, CREATE_ALWAYS);
    ASSERT_TRUE(file);
    ASSERT_TRUE(write_all(file.get(), "twelve bytes"));
    FileInformation info{};
    ASSERT_TRUE(file_information(file.get(), &info)) << last_error();
    // The added second makes up for the cut in now_ticks: a file written at 10.7 s would otherwise
    // lie after an upper bound of 10 s.
    const std::uint64_t after = now_ticks() + TICKS_PER_SECOND;

    EXPECT_EQ(info.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY), 0u);
    EXPECT_NE(info.attributes & FILE_ATTRIBUTE_ARCHIVE, 0u);
    EXPECT_EQ(info.size_high, 0u);
    EXPECT_EQ(info.size_low, 12u);
    EXPECT_EQ(info.link_count, 1u);
    // A file made by this open is not executable on either backend.
    EXPECT_FALSE(info.owner_execute);
    // Two seconds of slack: some file systems keep coarse times.
    for (const FileTime& time : {info.creation_time, info.access_time, info.write_time}) {
        EXPECT_GE(ticks_of(time) + 2 * TICKS_PER_SECOND, before);
        EXPECT_LE(ticks_of(time), after);
    }
    FileIdentity identity{};
    // Asks by path while the exclusive handle is still open. The index must equal the one the
    // handle reports in two halves, so a file can be recognized by either way.
    ASSERT_TRUE(file_identity(dir.u16("info.bin").c_str(), &identity));
    EXPECT_EQ(identity.index, (static_cast<std::uint64_t>(info.file_index_high) << 32) | info.file_index_low);
}

TEST_F(FileHandleTest, OwnerExecuteFollowsThePermissionOnPosixOnly) {
    test::write_text(dir.path() / "tool.sh", "#!/bin/sh\n");
    test::fs::permissions(dir.path() / "tool.sh", test::fs::perms::owner_exec, test::fs::perm_options::add);
    ScopedFile file(dir.u16("tool.sh"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_TRUE(file);
    FileInformation info{};
    ASSERT_TRUE(file_information(file.get(), &info));
    // One comparison covers both backends: true where permissions exist, false on Windows, which
    // has no execute permission to report.
    EXPECT_EQ(info.owner_execute, test::posix_backend());
}

TEST_F(FileHandleTest, AccessAndWriteTimesRoundTrip) {
    ScopedFile file(dir.u16("times.bin"), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_NONE, CREATE_ALWAYS);
    ASSERT_TRUE(file);
    // 2001-02-03 04:05:06.7654321 and 2010-11-12 13:14:15.1234567 UTC, down to the 100 ns tick.
    const FileTime access = file_time_of(126256467067654321);
    // The last seven digits of a tick count are the fraction of the second, here .1234567. A
    // backend that rounds to microseconds would lose the final 7.
    const FileTime write = file_time_of(129340412551234567);
    ASSERT_TRUE(set_file_times(file.get(), nullptr, &access, &write)) << last_error();
    FileInformation info{};
    ASSERT_TRUE(file_information(file.get(), &info));
    EXPECT_EQ(ticks_of(info.access_time), ticks_of(access));
    EXPECT_EQ(ticks_of(info.write_time), ticks_of(write));

    // nullptr and a zero time both leave that time alone.
    const FileTime later_write = file_time_of(ticks_of(write) + TICKS_PER_SECOND);
    const FileTime zero{0, 0};
    // Each of these two calls could change one time at most, and the second passes a zero time and
    // so changes none. Access must still hold the first value, and write the value one second
    // later.
    ASSERT_TRUE(set_file_times(file.get(), nullptr, nullptr, &later_write));
    ASSERT_TRUE(set_file_times(file.get(), nullptr, &zero, nullptr));
    ASSERT_TRUE(file_information(file.get(), &info));
    EXPECT_EQ(ticks_of(info.access_time), ticks_of(access));
    EXPECT_EQ(ticks_of(info.write_time), ticks_of(later_write));
    file.reset();

    // The times stay once the handle is closed.
    ScopedFile again(dir.u16("times.bin"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_TRUE(again);
    // Read through a second handle, so the time comes from the file and not from anything the
    // first handle kept. Closing after a write must not stamp the file with the current time.
    ASSERT_TRUE(file_information(again.get(), &info));
    EXPECT_EQ(ticks_of(info.write_time), ticks_of(later_write));
}

TEST_F(FileHandleTest, BackslashAndSlashBothSeparate) {
    test::write_text(dir.path() / "a" / "b" / "c.txt", "deep");
    // The string reads \a\b/c.txt after the folder. A backslash is an ordinary name character on
    // POSIX, so the backend has to turn it into a separator for the file to be found.
    const std::u16string mixed = dir.u16() + u"\\a\\b/c.txt";
    ScopedFile file(mixed, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_TRUE(file) << last_error();
    EXPECT_EQ(read_up_to(file.get(), 10), "deep");
}

TEST_F(FileHandleTest, ReplaceMovesTheFileOverTheTargetInOneStep) {
    const std::u16string source = dir.u16("new.bin");
    for (const bool target_exists : {true, false}) {
        SCOPED_TRACE(target_exists ? "over an existing file" : "to a free name");
        test::write_text(dir.path() / "new.bin", "new");
        // Longer than "new", so a copy over the old content without truncation would leave a tail.
        if (target_exists) test::write_text(dir.path() / "old.bin", "a longer old content");
        ASSERT_TRUE(replace_file(source.c_str(), dir.u16("old.bin").c_str())) << last_error();
        EXPECT_EQ(test::read_bytes(dir.path() / "old.bin"), test::bytes_of("new"));
        EXPECT_FALSE(test::fs::exists(dir.path() / "new.bin"));
        // Frees the name for the second pass, which moves the file to a target that does not
        // exist.
        test::fs::remove(dir.path() / "old.bin");
    }
}

TEST_F(FileHandleTest, ReplaceRefusesAFolderAndAMissingSource) {
    test::write_text(dir.path() / "new.bin", "new");
    test::fs::create_directories(dir.path() / "folder");
    EXPECT_FALSE(replace_file(dir.u16("new.bin").c_str(), dir.u16("folder").c_str()));
    EXPECT_EQ(last_error(), ERROR_ACCESS_DENIED);
    // A refused replace must leave both sides as they were: the source keeps its name and bytes,
    // and the folder stays.
    EXPECT_EQ(test::read_bytes(dir.path() / "new.bin"), test::bytes_of("new"));
    EXPECT_TRUE(test::fs::is_directory(dir.path() / "folder"));
    // The target name is free here, so the error can only speak of the missing source.
    EXPECT_FALSE(replace_file(dir.u16("missing.bin").c_str(), dir.u16("other.bin").c_str()));
    EXPECT_EQ(last_error(), ERROR_FILE_NOT_FOUND);
}

// A link at the target is replaced itself, and deleting a link leaves what it leads to.
TEST_F(FileHandleTest, ReplaceAndDeleteTakeALinkItselfNeverItsTarget) {
    if (!test::posix_backend()) GTEST_SKIP() << "links are made with POSIX calls";
    test::write_text(dir.path() / "target.bin", "target");
    test::fs::create_symlink(dir.path() / "target.bin", dir.path() / "link.bin");
    test::write_text(dir.path() / "new.bin", "new");
    ASSERT_TRUE(replace_file(dir.u16("new.bin").c_str(), dir.u16("link.bin").c_str())) << last_error();
    // Two wrong results are ruled out together: a link that is still there, and new bytes that
    // went through it into target.bin.
    EXPECT_FALSE(test::fs::is_symlink(dir.path() / "link.bin"));
    EXPECT_EQ(test::read_bytes(dir.path() / "link.bin"), test::bytes_of("new"));
    EXPECT_EQ(test::read_bytes(dir.path() / "target.bin"), test::bytes_of("target"));

    test::fs::create_symlink(dir.path() / "target.bin", dir.path() / "second-link.bin");
    ASSERT_TRUE(delete_file(dir.u16("second-link.bin").c_str())) << last_error();
    // is_symlink looks at the link itself; exists would follow it and answer for the target.
    EXPECT_FALSE(test::fs::is_symlink(dir.path() / "second-link.bin"));
    EXPECT_EQ(test::read_bytes(dir.path() / "target.bin"), test::bytes_of("target"));
}

TEST_F(FileHandleTest, DeleteRemovesAFileAndRefusesTheRest) {
    test::write_text(dir.path() / "doomed.bin", "doomed");
    EXPECT_TRUE(delete_file(dir.u16("doomed.bin").c_str())) << last_error();
    EXPECT_FALSE(test::fs::exists(dir.path() / "doomed.bin"));
    // The second delete of the same name finds nothing and must say so instead of counting as
    // done.
    EXPECT_FALSE(delete_file(dir.u16("doomed.bin").c_str()));
    EXPECT_EQ(last_error(), ERROR_FILE_NOT_FOUND);
    test::fs::create_directories(dir.path() / "folder");
    // As with DeleteFileW, a folder is refused with "access denied", even an empty one.
    EXPECT_FALSE(delete_file(dir.u16("folder").c_str()));
    EXPECT_EQ(last_error(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(test::fs::is_directory(dir.path() / "folder"));
}

TEST_F(FileHandleTest, NoHandleIsAnInvalidHandle) {
    std::uint32_t done = 7;
    char byte = 0;
    EXPECT_FALSE(read_file(nullptr, &byte, 1, &done));
    EXPECT_EQ(last_error(), ERROR_INVALID_HANDLE);
    // A failed read sets the count to zero even when there is no handle to read from.
    EXPECT_EQ(done, 0u);
    EXPECT_FALSE(write_file(nullptr, &byte, 1, &done));
    EXPECT_EQ(last_error(), ERROR_INVALID_HANDLE);
    // Closing no handle is an error the caller can see; it is not quietly accepted.
    EXPECT_FALSE(close_file(nullptr));
    EXPECT_EQ(last_error(), ERROR_INVALID_HANDLE);
}

}  // namespace
}  // namespace quillon::platform

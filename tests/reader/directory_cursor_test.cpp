// The end record search and the central directory walk: what opens, what is refused, and where
// the cursor stops on damage.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/fault_injection.h"
#include "reader/reader_test_util.h"
#include "support/schedule_scope.h"
#include "support/test_support.h"
#include "zipformat/records.h"

namespace quillon {
namespace {

using test::Bytes;
using test::BuildEntry;
using test::le16;
using test::le32;
using test::mess_with;

// Builds small archives in memory, overwrites chosen fields and checks how far the reader still
// gets. Some tests ask find_end_record for the bare position, others open an ArchiveReader, which
// must also accept the record, and then step its cursor through the central directory. Opening
// already loads the first record, so next_entry moves to the second. Damage to the end record
// mostly refuses the open, while damage to a central record usually lets the archive open and
// shows up only when the cursor reaches it.
std::vector<BuildEntry> three_entries() {
    return {{.name = "a.txt", .data = test::bytes_of("alpha")},
            {.name = "b.txt", .data = test::bytes_of("bravo")},
            {.name = "c.txt", .data = test::bytes_of("charlie")}};
}

// The reader that open_memory returns is dropped at once; only the result code matters here.
ResultCode open_result(const Bytes& archive) {
    ResultCode result = RC_OK;
    test::open_memory(archive, nullptr, &result);
    return result;
}

std::int64_t end_record_of(const Bytes& archive) {
    // An empty vector may return a null data pointer, so an empty archive is passed as the address
    // of a real byte with size 0.
    static const std::uint8_t nothing = 0;
    ResultCode result;
    auto input = open_input(archive.empty() ? &nothing : archive.data(), static_cast<std::uint32_t>(archive.size()),
                            LocationKind::MemoryBlock, &result);
    return find_end_record(*input);
}

TEST(EndRecordTest, IsFoundWithTheLongestComment) {
    // 22 + 65535 bytes from the end: the whole window.
    const auto built = test::build_zip(three_entries(), Bytes(0xFFFF, 'c'));
    EXPECT_EQ(end_record_of(built.bytes), static_cast<std::int64_t>(built.end_offset));
    EXPECT_EQ(open_result(built.bytes), RC_OK);
}

TEST(EndRecordTest, BeyondTheSearchWindowIsNotFound) {
    auto built = test::build_zip(three_entries(), Bytes(0xFFFF, 'c'));
    built.bytes.push_back('x');  // the end record now starts 65,558 bytes from the end
    EXPECT_EQ(end_record_of(built.bytes), -1);
    EXPECT_EQ(open_result(built.bytes), RC_CANNOT_OPEN);
}

// Counts the reads of the schedule's thread and the bytes they deliver.
class ReadCount final : public platform::FaultSchedule {
public:
    platform::FaultEffect before_call(platform::FileCall call, const char16_t*) override {
        // Only reads are counted, and returning None lets each call go ahead unchanged.
        if (call == platform::FileCall::Read) ++reads;
        return platform::FaultEffect::None;
    }
    void bytes_read(std::uint32_t count) override { bytes += count; }
    std::uint64_t reads = 0;
    std::uint64_t bytes = 0;
};

// The last 1 KiB, then the rest of the window: no byte of the search is read twice.
TEST(EndRecordTest, AFileThatIsNoArchiveIsReadOnceNearItsEnd) {
    test::TempDir dir;
    const test::fs::path path = dir.path() / "noise.bin";
    // A megabyte is far larger than the search window, so a search that ran through the whole file
    // would break the byte limit below.
    test::write_bytes(path, test::random_bytes(1 << 20, 7));
    ReadCount count;
    ResultCode result = RC_OK;
    {
        // Declared before the reader, so the reader is destroyed first and all its file calls fall
        // under the schedule.
        test::ScheduleScope scope(&count);
        ArchiveReader reader(nullptr);
        result = reader.open(test::u16(path).c_str(), 0, LocationKind::FileName);
    }
    EXPECT_EQ(result, RC_CANNOT_OPEN);
    EXPECT_LE(count.bytes, END_SEARCH_WINDOW + 1024u);
    // One read for the last 1 KiB and one for the rest of the window; searching in smaller pieces
    // would exceed this.
    EXPECT_LE(count.reads, 2u);
}

TEST(EndRecordTest, SignatureAcrossChunkBoundariesIsFound) {
    // The record starts 22 + comment bytes from the end. At 1002 its signature begins exactly 1024
    // bytes from the end, at 1003 to 1005 its four bytes lie on both sides of that mark, and from
    // 1006 on they lie wholly before it.
    for (std::size_t comment = 990; comment < 1060; ++comment) {
        SCOPED_TRACE(comment);
        const auto built = test::build_zip(three_entries(), Bytes(comment, 'c'));
        EXPECT_EQ(end_record_of(built.bytes), static_cast<std::int64_t>(built.end_offset));
    }
}

TEST(EndRecordTest, TheOccurrenceNearestTheEndWins) {
    Bytes comment = test::bytes_of("xx");
    for (std::uint8_t b : {0x50, 0x4B, 0x05, 0x06}) comment.push_back(b);
    comment.push_back('y');
    const auto built = test::build_zip(three_entries(), comment);
    // Two bytes of text follow the fixed part of the real record, then the signature. Only five
    // bytes remain from there, too few for a whole end record, yet find_end_record returns it:
    // weighing a candidate is left to opening the archive.
    EXPECT_EQ(end_record_of(built.bytes), static_cast<std::int64_t>(built.end_offset + records::end::FIXED_SIZE + 2));
}

// A comment may hold the signature, even a whole end record: a candidate that fails its checks
// is passed over and the search goes on towards the front, as the peers do.
TEST(EndRecordTest, ACandidateThatFailsItsChecksIsPassedOver) {
    const Bytes signature = {0x50, 0x4B, 0x05, 0x06};
    // Gives a full 22-byte end record with zero counts, size and offset, so that only the disk
    // number or the comment length can make it fail.
    const auto fake_end = [&](std::uint16_t disk, std::uint16_t comment_length) {
        Bytes record = signature;
        for (const Bytes& field : {le16(disk), le16(0), le16(0), le16(0), le32(0), le32(0), le16(comment_length)}) {
            record.insert(record.end(), field.begin(), field.end());
        }
        return record;
    };
    struct Case {
        const char* name;
        Bytes comment;
    };
    // The three comments fail for different reasons: too little behind the signature to be a
    // sensible record, a disk number other than 0, and a claimed comment of 100 bytes where none
    // follow.
    const Case cases[] = {
        {"SignatureInText",
         [&] {
             Bytes text = test::bytes_of("see ");
             text.insert(text.end(), signature.begin(), signature.end());
             const Bytes rest = test::bytes_of(" in the comment");
             text.insert(text.end(), rest.begin(), rest.end());
             return text;
         }()},
        {"RecordOfAnotherDisk", fake_end(1, 0)},
        {"RecordWhoseCommentRunsPastTheEnd", fake_end(0, 100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto built = test::build_zip(three_entries(), c.comment);
        auto reader = test::open_memory(built.bytes);
        ASSERT_NE(reader, nullptr);
        // The position shows that the real record was chosen; the count of 3 shows that its fields
        // were used, since the fake records claim 0 entries.
        EXPECT_EQ(reader->cursor()->end_record_position, built.end_offset);
        EXPECT_EQ(reader->cursor()->entry_count, 3u);
    }
}

TEST(EndRecordTest, TinyFilesHaveNone) {
    // All three are shorter than the 22 bytes of an end record. The second is a bare signature,
    // which must not be taken for a record.
    for (const Bytes& bytes : {Bytes{}, Bytes{0x50, 0x4B, 0x05, 0x06}, Bytes{1, 2, 3}}) {
        EXPECT_EQ(end_record_of(bytes), -1);
        EXPECT_EQ(open_result(bytes), RC_CANNOT_OPEN);
    }
}

// One field to overwrite in an otherwise good archive. The name becomes part of the test's name,
// so it must be unique and hold only letters, digits and underscores.
struct EndRecordDamage {
    const char* name;
    std::size_t field;  // offset within the end record
    Bytes value;
};

class EndRecordRefusalTest : public testing::TestWithParam<EndRecordDamage> {};

TEST_P(EndRecordRefusalTest, IsReportedAsCannotOpen) {
    const auto built = test::build_zip(three_entries());
    const Bytes bad = mess_with(built.bytes, built.end_offset + GetParam().field, GetParam().value);
    EXPECT_EQ(open_result(bad), RC_CANNOT_OPEN);
}

// Each row changes a single field, so each refusal can be traced to one check. CountsDiffer sets
// only the total to 2 and leaves the other count at 3; DirectoryTooLong claims 65,536 bytes, more
// than the whole archive holds.
INSTANTIATE_TEST_SUITE_P(
    Damage, EndRecordRefusalTest,
    testing::Values(EndRecordDamage{"ThisDiskNotZero", records::end::DISK_NUMBER_AT, le16(1)},
                    EndRecordDamage{"DirectoryDiskNotZero", records::end::DIRECTORY_DISK_AT, le16(1)},
                    EndRecordDamage{"CountsDiffer", records::end::TOTAL_RECORDS_AT, le16(2)},
                    EndRecordDamage{"DirectoryEndsAfterEndRecord", records::end::DIRECTORY_OFFSET_AT, le32(0x7FFFFFF0)},
                    EndRecordDamage{"DirectoryTooLong", records::end::DIRECTORY_SIZE_AT, le32(0x10000)}),
    [](const auto& info) { return std::string(info.param.name); });

// As every peer does, an archive whose comment was cut short opens; a record with its whole
// comment further back still wins over one whose comment runs past the end.
TEST(EndRecordTest, CommentCutShortIsTakenWhenNothingBetterStands) {
    const auto built = test::build_zip(three_entries(), test::bytes_of("a comment"));
    // Four of the comment's nine bytes go, which leaves the five that comment_length must report,
    // not the nine the record claims.
    const Bytes cut(built.bytes.begin(), built.bytes.end() - 4);
    auto reader = test::open_memory(cut);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->cursor()->entry_count, 3u);
    EXPECT_TRUE(reader->cursor()->comment_cut);
    EXPECT_EQ(reader->cursor()->comment_length, 5u);

    // The whole archive as the comment of a second end record that claims more than is there.
    Bytes whole = built.bytes;
    // A bare end record whose last two bytes claim a comment of 65,535 bytes with nothing behind
    // it.
    const Bytes tail = {0x50, 0x4B, 0x05, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    whole.insert(whole.end(), tail.begin(), tail.end());
    // The first record now claims 22 bytes of comment, and 31 follow it: the old 9-byte comment
    // and the 22-byte tail. Its comment is therefore whole, and it wins although the other record
    // is nearer the end.
    const Bytes two = mess_with(whole, built.end_offset + records::end::COMMENT_LENGTH_AT,
                                le16(static_cast<std::uint16_t>(tail.size())));
    reader = test::open_memory(two);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->cursor()->end_record_position, built.end_offset);
    EXPECT_FALSE(reader->cursor()->comment_cut);
}

// A count of 0 over a span that holds records (a count that wrapped, or was lost) reads the
// records that are there; a span that holds no whole records is damage, never an empty archive.
TEST(CentralDirectoryTest, ZeroCountReadsTheRecordsTheSpanHolds) {
    const auto built = test::build_zip(three_entries());
    // Both counts have to be zeroed, since counts that differ are refused before the span is
    // looked at.
    Bytes zero = mess_with(built.bytes, built.end_offset + records::end::DISK_RECORDS_AT, le16(0));
    zero = mess_with(zero, built.end_offset + records::end::TOTAL_RECORDS_AT, le16(0));
    auto reader = test::open_memory(zero);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->cursor()->entry_count, 3u);
    EntryInfo info;
    EXPECT_EQ(reader->get_entry_info(2, &info), RC_OK);

    // Without the second signature the span can no longer be walked as whole records, and with a
    // count of 0 nothing else says how many there should be.
    const Bytes broken = mess_with(zero, built.central_offsets[1] + records::central::SIGNATURE_AT, le32(0));
    EXPECT_EQ(open_result(broken), RC_CANNOT_OPEN);
    // The local headers were not touched, so salvaging from them still finds all three entries.
    ArchiveReader salvaging(nullptr);
    ASSERT_EQ(salvaging.open(broken.data(), static_cast<std::uint32_t>(broken.size()), LocationKind::MemoryBlock,
                             InputBuffering::Buffered, Salvage::FromLocalHeaders),
              RC_OK);
    EXPECT_TRUE(salvaging.salvaged());
    EXPECT_EQ(salvaging.cursor()->entry_count, 3u);
}

TEST(CentralDirectoryTest, EmptyArchiveOpensWithNoValidRecord) {
    // With no entries the file is the 22-byte end record alone. It opens, but there is no record
    // to load, so callers must look at current_valid before they use the current one.
    const auto built = test::build_zip({});
    ASSERT_EQ(built.bytes.size(), 22u);
    auto reader = test::open_memory(built.bytes);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->cursor()->entry_count, 0u);
    EXPECT_FALSE(reader->cursor()->current_valid);
    EXPECT_EQ(next_entry(reader->cursor()), STATUS_NO_MORE);
}

TEST(CentralDirectoryTest, WalksEveryRecordThenStops) {
    const auto built = test::build_zip(three_entries());
    auto reader = test::open_memory(built.bytes);
    ASSERT_NE(reader, nullptr);
    DirectoryCursor* cursor = reader->cursor();
    EXPECT_TRUE(cursor->current_valid);
    // No step has been taken yet: opening has already loaded record 0.
    EXPECT_EQ(cursor->local_header_offset, built.local_offsets[0]);
    EXPECT_EQ(next_entry(cursor), STATUS_OK);
    EXPECT_EQ(next_entry(cursor), STATUS_OK);
    EXPECT_EQ(cursor->current_index, 2u);
    EXPECT_EQ(cursor->local_header_offset, built.local_offsets[2]);
    EXPECT_EQ(cursor->record.uncompressed_size, 7u);
    // Running off the end does not use up the cursor; first_entry starts the walk again.
    EXPECT_EQ(next_entry(cursor), STATUS_NO_MORE);
    EXPECT_EQ(first_entry(cursor), STATUS_OK);
    EXPECT_EQ(cursor->current_index, 0u);
}

TEST(CentralDirectoryTest, DamagedRecordStillOpensButStopsTheCursor) {
    const auto built = test::build_zip(three_entries());
    const Bytes bad =
        mess_with(built.bytes, built.central_offsets[1] + records::central::SIGNATURE_AT, le32(0x02014B51));
    auto reader = test::open_memory(bad);
    ASSERT_NE(reader, nullptr);
    DirectoryCursor* cursor = reader->cursor();
    // The cursor moves onto the bad record before it reports it, so current_index is 1 while
    // current_valid is false. A further step does not try to get past it.
    EXPECT_EQ(next_entry(cursor), STATUS_BAD_ARCHIVE);
    EXPECT_FALSE(cursor->current_valid);
    EXPECT_EQ(cursor->current_index, 1u);
    EXPECT_EQ(next_entry(cursor), STATUS_NO_MORE);

    EntryInfo info;
    // Record 2 is intact, but central records vary in length and can only be reached through the
    // ones before them, so the damage at 1 hides it. Entry 0 is still found afterwards, so a
    // failed lookup does not spoil later ones.
    EXPECT_EQ(reader->get_entry_info(2, &info), RC_BAD_ENTRY);
    EXPECT_EQ(reader->get_entry_info(1, &info), RC_BAD_ENTRY);
    EXPECT_EQ(reader->get_entry_info(0, &info), RC_OK);
}

TEST(CentralDirectoryTest, BadFirstRecordStillOpens) {
    const auto built = test::build_zip(three_entries());
    auto reader =
        test::open_memory(mess_with(built.bytes, built.central_offsets[0] + records::central::SIGNATURE_AT, le32(0)));
    ASSERT_NE(reader, nullptr);
    // The count comes from the end record, so it stays 3 although not even the first record can be
    // read.
    EXPECT_EQ(reader->cursor()->entry_count, 3u);
    EXPECT_FALSE(reader->cursor()->current_valid);
}

TEST(CentralDirectoryTest, CountBeyondTheRecordsMeetsTheEndRecord) {
    // The comment makes the end record long enough to be read as a whole central record.
    const auto built = test::build_zip(three_entries(), Bytes(40, 'c'));
    // Four entries claimed in both counts; the directory size still fits before the end record.
    Bytes bad = mess_with(built.bytes, built.end_offset + records::end::DISK_RECORDS_AT, le16(4));
    bad = mess_with(bad, built.end_offset + records::end::TOTAL_RECORDS_AT, le16(4));
    auto reader = test::open_memory(bad);
    ASSERT_NE(reader, nullptr);
    DirectoryCursor* cursor = reader->cursor();
    // Two steps reach records 1 and 2. The third lands on the end record, which with its comment
    // is 62 bytes long, enough for the 46 fixed bytes of a central record, so it is the signature
    // that gives it away and not a short read.
    EXPECT_EQ(next_entry(cursor), STATUS_OK);
    EXPECT_EQ(next_entry(cursor), STATUS_OK);
    EXPECT_EQ(next_entry(cursor), STATUS_BAD_ARCHIVE);
    EXPECT_EQ(next_entry(cursor), STATUS_NO_MORE);
}

TEST(CentralDirectoryTest, DataInFrontShiftsEveryOffset) {
    const Bytes stub = test::random_bytes(777, 3);
    const auto built = test::build_zip(three_entries(), {}, stub);
    auto reader = test::open_memory(built.bytes);
    ASSERT_NE(reader, nullptr);
    // The offsets stored in the archive do not allow for the 777 bytes in front; the reader has to
    // work the shift out. Reading the contents proves that it is applied to the entries' data as
    // well as to the directory.
    EXPECT_EQ(reader->cursor()->bytes_before, 777u);
    const char* contents[] = {"alpha", "bravo", "charlie"};
    for (std::int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(test::read_entry(*reader, i, nullptr).bytes, test::bytes_of(contents[i]));
    }
}

TEST(CentralDirectoryTest, LongNameIsCutTo259Bytes) {
    const std::string name(300, 'n');
    const auto built = test::build_zip({{.name = name, .data = {}}});
    auto reader = test::open_memory(built.bytes);
    ASSERT_NE(reader, nullptr);
    char buffer[260];
    // Filling the buffer first makes a missing terminator show up: the name would not end after
    // 259 characters. The last of the 260 bytes is for that terminator.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(read_directory_record(reader->cursor(), buffer, sizeof buffer), STATUS_OK);
    EXPECT_EQ(std::string(buffer), std::string(259, 'n'));
}

// A closed reader hands out a null cursor, so each of these calls has to answer one with a status
// instead of following it.
TEST(CentralDirectoryTest, NoCursorIsABadArgument) {
    EXPECT_EQ(first_entry(nullptr), STATUS_BAD_ARGUMENT);
    EXPECT_EQ(next_entry(nullptr), STATUS_BAD_ARGUMENT);
    EXPECT_EQ(read_directory_record(nullptr), STATUS_BAD_ARGUMENT);
    EXPECT_EQ(open_entry_data(nullptr, nullptr), STATUS_BAD_ARGUMENT);
    EXPECT_EQ(read_entry_data(nullptr, nullptr, 1, nullptr), STATUS_BAD_ARGUMENT);
    EXPECT_EQ(close_entry_data(nullptr), STATUS_BAD_ARGUMENT);
}

TEST(ArchiveReaderTest, OpeningTwiceIsRefused) {
    const auto built = test::build_zip(three_entries());
    auto reader = test::open_memory(built.bytes);
    ASSERT_NE(reader, nullptr);
    // The refusal comes even though the archive is the same one; a reader has to be closed before
    // it can open again.
    EXPECT_EQ(
        reader->open(built.bytes.data(), static_cast<std::uint32_t>(built.bytes.size()), LocationKind::MemoryBlock),
        RC_NOT_READY);
    EXPECT_EQ(reader->close(), RC_OK);
    EXPECT_EQ(reader->cursor(), nullptr);
    // Closing a reader that is already closed does nothing and still succeeds.
    EXPECT_EQ(reader->close(), RC_OK);
}

TEST(ArchiveReaderTest, OpensThroughAHandlePositionedAtTheArchive) {
    test::TempDir dir;
    const Bytes junk = test::random_bytes(100, 9);
    const auto built = test::build_zip(three_entries());
    Bytes file = junk;
    file.insert(file.end(), built.bytes.begin(), built.bytes.end());
    test::write_bytes(dir.path() / "a.bin", file);
    const std::u16string path = dir.u16("a.bin");
    platform::FileHandle handle = platform::open_file(path.c_str(), platform::GENERIC_READ, platform::FILE_SHARE_READ,
                                                      platform::OPEN_EXISTING, platform::FILE_ATTRIBUTE_NORMAL);
    ASSERT_NE(handle, nullptr);
    // The handle is moved to the first byte of the archive, just behind the 100 bytes of junk.
    ASSERT_TRUE(platform::seek_file(handle, 100, platform::FILE_BEGIN, nullptr));
    {
        ArchiveReader reader(nullptr);
        ASSERT_EQ(reader.open(handle, 0, LocationKind::FileHandle), RC_OK);
        // bytes_before counts from the start of the file, not from where the handle stood, so the
        // skipped junk is included.
        EXPECT_EQ(reader.cursor()->bytes_before, 100u);
        EXPECT_EQ(test::read_entry(reader, 2, nullptr).bytes, test::bytes_of("charlie"));
    }
    // The reader is gone by now, and this close succeeds only if it left the handle open.
    EXPECT_TRUE(platform::close_file(handle));
}

TEST(ArchiveReaderTest, OpenReportsWhatWentWrong) {
    test::TempDir dir;
    // One reader serves all three attempts: a failed open leaves it closed, otherwise the next
    // would return RC_NOT_READY.
    ArchiveReader reader(nullptr);
    const std::u16string missing = dir.u16("missing.zip");
    EXPECT_EQ(reader.open(missing.c_str(), 0, LocationKind::FileName), RC_CANNOT_OPEN);
    EXPECT_EQ(reader.open(missing.c_str(), 0, LocationKind::None), RC_BAD_ARGUMENT);
    // A null handle is reported as a failed seek, not as a bad argument.
    EXPECT_EQ(reader.open(nullptr, 0, LocationKind::FileHandle), RC_CANNOT_SEEK);
}

}  // namespace
}  // namespace quillon

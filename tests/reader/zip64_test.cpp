// ZIP64 reading: the ZIP64 end record and its locator, also behind data in front of the archive,
// the ZIP64 extra field in central and local headers, more than 65,535 entries and an archive
// past 4 GiB; ZIP64 records that do not hold together are damage, never a read elsewhere.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include <zlib.h>

#include "reader/reader_test_util.h"
#include "zipformat/records.h"

namespace quillon {
namespace {

using test::Bytes;
using test::BuildEntry;
using test::le16;
using test::le32;
using test::le64;
using test::mess_with;
using test::Zip64End;
namespace fs = std::filesystem;

namespace central = records::central;
namespace zip64_end = records::zip64_end;
namespace zip64_locator = records::zip64_locator;

// In a classic 32-bit size or offset field this value says that the real one stands in the ZIP64
// extra field.
constexpr std::uint32_t SENTINEL = records::zip64::SIZE_SENTINEL;
// Offsets of the values in a ZIP64 extra field that the builder put first in an extra field.
constexpr std::size_t FIRST_VALUE_AT = records::extra::HEADER_SIZE;
// In a local header's ZIP64 field the first value is the uncompressed size and this second one the
// compressed size, 8 bytes each.
constexpr std::size_t SECOND_VALUE_AT = FIRST_VALUE_AT + records::zip64_extra::SIZE_FIELD;

// Each text has another length (13, 33 and 7 bytes), so mixed-up entries show in the sizes as well
// as in the bytes.
const char* const CONTENTS[] = {"alpha, stored", "bravo, deflated bravo bravo bravo", "charlie"};

// Builds a.txt, b.txt and c.txt from CONTENTS. Only b.txt is deflated, so its compressed size
// differs from its uncompressed one and swapping the two would be noticed. The two flags apply to
// all three entries alike.
std::vector<BuildEntry> three_entries(bool zip64_central, bool zip64_local) {
    std::vector<BuildEntry> entries;
    for (int i = 0; i < 3; ++i) {
        entries.push_back({.name = std::string(1, static_cast<char>('a' + i)) + ".txt",
                           .data = test::bytes_of(CONTENTS[i]),
                           .method = static_cast<std::uint16_t>(i == 1 ? 8 : 0),
                           .zip64_local = zip64_local,
                           .zip64_central = zip64_central});
    }
    return entries;
}

// Every entry of reader reads as CONTENTS says, with the sizes it declares.
void expect_three_entries(ArchiveReader& reader) {
    EntryInfo info;
    // Index -1 asks for the archive as a whole: info.index then holds the number of entries.
    ASSERT_EQ(reader.get_entry_info(-1, &info), RC_OK);
    // A failed ASSERT leaves only this helper, not the test that called it; the test is still
    // marked as failed.
    ASSERT_EQ(info.index, 3);
    for (std::int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(reader.get_entry_info(i, &info), RC_OK);
        EXPECT_EQ(info.uncompressed_size, std::strlen(CONTENTS[i]));
        test::CollectingSink sink;
        // The read returns RC_OK only when the entry comes through whole, and the bytes are
        // compared as well, so a wrong offset that lands on a neighbour is caught.
        EXPECT_EQ(reader.read_entry(i, sink), RC_OK);
        EXPECT_EQ(sink.bytes, test::bytes_of(CONTENTS[i]));
    }
}

struct Zip64Layout {
    const char* name;
    bool zip64_central;
    bool zip64_local;
    // Whether the builder adds the ZIP64 end record and its locator, independently of the extra
    // fields chosen above.
    Zip64End end;
    std::size_t prefix;  // bytes of data in front of the archive
};

class Zip64LayoutTest : public testing::TestWithParam<Zip64Layout> {};

TEST_P(Zip64LayoutTest, ReadsLikeTheClassicArchive) {
    const Zip64Layout& layout = GetParam();
    const auto built = test::build_zip(three_entries(layout.zip64_central, layout.zip64_local), {},
                                       test::random_bytes(layout.prefix, 5), layout.end);
    auto reader = test::open_memory(built.bytes);
    ASSERT_NE(reader, nullptr);
    // Offsets stored in the archive count from its own start, so the reader has to work out how
    // much data stands in front and add it. With a prefix of 4321, an entry stored at offset 0
    // lies at byte 4321.
    EXPECT_EQ(reader->cursor()->bytes_before, layout.prefix);
    expect_three_entries(*reader);
}

// The first three rows turn on one ZIP64 part each, so a failure points at that part; the later
// rows combine the parts and put data in front.
INSTANTIATE_TEST_SUITE_P(Layouts, Zip64LayoutTest,
                         testing::Values(Zip64Layout{"CentralFields", true, false, Zip64End::No, 0},
                                         Zip64Layout{"LocalFields", false, true, Zip64End::No, 0},
                                         Zip64Layout{"EndRecord", false, false, Zip64End::Yes, 0},
                                         Zip64Layout{"Everything", true, true, Zip64End::Yes, 0},
                                         Zip64Layout{"EndRecordBehindData", false, false, Zip64End::Yes, 4321},
                                         Zip64Layout{"EverythingBehindData", true, true, Zip64End::Yes, 70000}),
                         [](const auto& info) { return std::string(info.param.name); });

// Only the values whose classic field holds the sentinel are in the field, in their order: an
// uncompressed size alone (as zip -fz writes it), or a local header offset alone.
TEST(Zip64FieldTest, HoldsOnlyTheValuesWhoseClassicFieldIsTheSentinel) {
    std::vector<BuildEntry> entries = three_entries(false, false);
    // Built only to learn where the third local header lands. Central extra fields stand behind
    // all local headers and data, so adding them for the second build does not move that offset.
    const auto plain = test::build_zip(entries);
    entries[0].central_extra = test::zip64_field({std::strlen(CONTENTS[0])});
    entries[2].central_extra = test::zip64_field({plain.local_offsets[2]});
    auto built = test::build_zip(entries);
    // The builder wrote the real size here because zip64_central is off; the sentinel is patched
    // in afterwards to send the reader to the extra field. The other classic fields keep their
    // real values, which the reader must go on using.
    built.bytes = mess_with(built.bytes, built.central_offsets[0] + central::UNCOMPRESSED_SIZE_AT, le32(SENTINEL));
    // Here the offset is the field's only value. A reader that took the first value for the
    // uncompressed size would get both wrong.
    built.bytes = mess_with(built.bytes, built.central_offsets[2] + central::LOCAL_HEADER_OFFSET_AT, le32(SENTINEL));
    auto reader = test::open_memory(built.bytes);
    ASSERT_NE(reader, nullptr);
    expect_three_entries(*reader);
}

// The field may stand after others, and a field of another tag may hold the same bytes.
TEST(Zip64FieldTest, IsFoundAfterOtherFields) {
    std::vector<BuildEntry> entries = three_entries(true, true);
    // Little-endian: the tag in two bytes, the length 2 in two bytes, then the two data bytes.
    const Bytes other = {0x34, 0x12, 2, 0, 1, 0};  // tag 0x1234, two bytes
    for (BuildEntry& entry : entries) entry.central_extra = other;
    // Only the local offsets of this build are used. Local headers carry the same ZIP64 fields in
    // both builds, so the offsets hold for the second one too.
    const auto plain = test::build_zip(entries);
    // Move each ZIP64 field behind the other one: rebuild with the fields swapped by hand.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Keeps the builder from adding a ZIP64 field of its own beside the one made by hand
        // below.
        entries[i].zip64_central = false;
        const std::uint64_t size = std::strlen(CONTENTS[i]);
        // Must equal the size the builder's own deflate gives for b.txt, since the central record
        // and the local header have to agree.
        const std::uint64_t compressed = i == 1 ? test::deflate_raw(test::bytes_of(CONTENTS[i])).size() : size;
        entries[i].central_extra = other;
        // The order is fixed: uncompressed size, compressed size, local header offset.
        const Bytes field = test::zip64_field({size, compressed, plain.local_offsets[i]});
        entries[i].central_extra.insert(entries[i].central_extra.end(), field.begin(), field.end());
    }
    auto built = test::build_zip(entries);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // With zip64_central off the builder wrote real values, so all three sentinels are set by
        // hand, one for each value in the field.
        for (std::size_t at :
             {central::COMPRESSED_SIZE_AT, central::UNCOMPRESSED_SIZE_AT, central::LOCAL_HEADER_OFFSET_AT}) {
            built.bytes = mess_with(built.bytes, built.central_offsets[i] + at, le32(SENTINEL));
        }
    }
    auto reader = test::open_memory(built.bytes);
    ASSERT_NE(reader, nullptr);
    expect_three_entries(*reader);
}

struct EndDamage {
    const char* name;
    bool in_locator;    // the field is in the locator, else in the ZIP64 end record
    std::size_t field;  // offset within that record
    // Overwrites as many bytes as it holds, so its width must fit the field, or the fields, it is
    // meant to damage.
    Bytes value;
};

class Zip64EndDamageTest : public testing::TestWithParam<EndDamage> {};

TEST_P(Zip64EndDamageTest, IsRefusedAsCannotOpen) {
    // The entries are plain and the damage is confined to the end records, so a refusal can only
    // come from the check on those.
    const auto built = test::build_zip(three_entries(false, false), {}, {}, Zip64End::Yes);
    const std::size_t record = GetParam().in_locator ? built.locator_offset : built.zip64_end_offset;
    // Starts as RC_OK so that the code compared below must have been set by the failed open.
    ResultCode result = RC_OK;
    EXPECT_EQ(test::open_memory(mess_with(built.bytes, record + GetParam().field, GetParam().value), nullptr, &result),
              nullptr);
    EXPECT_EQ(result, RC_CANNOT_OPEN);
}

// An undamaged record stores 44 as its size: 56 fixed bytes less the 12 up to the end of the size
// field. 45 would reach into the locator and 43 would cut the last fixed field. The row with 1000
// records writes both counts at once so that they agree, leaving the room check to refuse it: 1000
// records of at least 46 bytes cannot fit. An all-ones directory size added to an offset of 500
// wraps to 499, which would look like a sound end.
INSTANTIATE_TEST_SUITE_P(
    Damage, Zip64EndDamageTest,
    testing::Values(EndDamage{"LocatorNamesAnotherDisk", true, zip64_locator::END_DISK_AT, le32(1)},
                    EndDamage{"LocatorCountsTwoDisks", true, zip64_locator::TOTAL_DISKS_AT, le32(2)},
                    EndDamage{"RecordSignature", false, zip64_end::SIGNATURE_AT, le32(0x06064B51)},
                    EndDamage{"RecordLongerThanTheRoomBeforeTheLocator", false, zip64_end::RECORD_SIZE_AT, le64(45)},
                    EndDamage{"RecordShorterThanItsFixedFields", false, zip64_end::RECORD_SIZE_AT, le64(43)},
                    EndDamage{"ThisDiskNotZero", false, zip64_end::DISK_NUMBER_AT, le32(1)},
                    EndDamage{"DirectoryDiskNotZero", false, zip64_end::DIRECTORY_DISK_AT, le32(1)},
                    EndDamage{"CountsDiffer", false, zip64_end::TOTAL_RECORDS_AT, le64(4)},
                    EndDamage{"MoreRecordsThanTheDirectoryHoldsRoomFor", false, zip64_end::DISK_RECORDS_AT,
                              test::cat({le64(1000), le64(1000)})},
                    EndDamage{"DirectoryEndsAfterTheRecord", false, zip64_end::DIRECTORY_OFFSET_AT,
                              le64(std::uint64_t{1} << 40)},
                    EndDamage{"DirectorySizeWraps", false, zip64_end::DIRECTORY_SIZE_AT, le64(~0ull)}),
    [](const auto& info) { return std::string(info.param.name); });

// A locator whose offset points nowhere useful still finds the record right before it.
TEST(Zip64EndTest, RecordRightBeforeTheLocatorServesAWrongOffset) {
    const auto built = test::build_zip(three_entries(false, false), {}, {}, Zip64End::Yes);
    // Offset 0 lies inside the archive but on the first local header, 2^40 lies far past the end,
    // and the largest value wraps as soon as anything is added to it.
    for (const std::uint64_t offset : {std::uint64_t{0}, std::uint64_t{1} << 40, ~std::uint64_t{0}}) {
        SCOPED_TRACE(offset);
        const Bytes moved = mess_with(built.bytes, built.locator_offset + zip64_locator::END_OFFSET_AT, le64(offset));
        auto reader = test::open_memory(moved);
        ASSERT_NE(reader, nullptr);
        expect_three_entries(*reader);
    }
}

// A classic archive whose last central record ends in the locator's signature (in its comment,
// here) is no ZIP64 archive: its end record needs no ZIP64 values and stands alone.
TEST(Zip64EndTest, LocatorSignatureInAClassicArchiveIsPassedOver) {
    std::vector<BuildEntry> entries = three_entries(false, false);
    // Four signature bytes and 16 filler bytes make 20, the length of a locator. The comment must
    // belong to the last entry, as only its bytes stand directly in front of the end record, where
    // a locator is looked for.
    entries.back().comment = test::cat({le32(zip64_locator::SIGNATURE), Bytes(16, 0x77)});
    const auto built = test::build_zip(entries);
    auto reader = test::open_memory(built.bytes);
    ASSERT_NE(reader, nullptr);
    expect_three_entries(*reader);
}

// The classic fields may hold real values beside the ZIP64 ones; the ZIP64 record counts.
TEST(Zip64EndTest, ItsValuesWinOverTheClassicOnes) {
    const auto built = test::build_zip(three_entries(false, false), {}, {}, Zip64End::Yes);
    // Both classic counts become 1, so they agree with each other and a reader that trusted them
    // would list one entry instead of three.
    const Bytes bytes =
        mess_with(built.bytes, built.end_offset + records::end::DISK_RECORDS_AT, test::cat({le16(1), le16(1)}));
    auto reader = test::open_memory(bytes);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->cursor()->entry_count, 3u);
}

TEST(Zip64FieldTest, TooShortForItsValuesIsADamagedRecord) {
    std::vector<BuildEntry> entries = three_entries(false, false);
    // The field holds 8 bytes where three sentinels call for 24.
    entries[0].central_extra = test::zip64_field({std::strlen(CONTENTS[0])});  // one value for three sentinels
    auto built = test::build_zip(entries);
    for (std::size_t at :
         {central::COMPRESSED_SIZE_AT, central::UNCOMPRESSED_SIZE_AT, central::LOCAL_HEADER_OFFSET_AT}) {
        built.bytes = mess_with(built.bytes, built.central_offsets[0] + at, le32(SENTINEL));
    }
    auto reader = test::open_memory(built.bytes);
    // One damaged record does not stop the archive from opening; the damage shows on the cursor,
    // which stands on the first record after the open, and when that entry is asked for.
    ASSERT_NE(reader, nullptr);
    EXPECT_FALSE(reader->cursor()->current_valid);
    EntryInfo info;
    EXPECT_EQ(reader->get_entry_info(0, &info), RC_BAD_ENTRY);
}

struct LocalDamage {
    const char* name;
    // The ZIP64 field comes first there: its tag is at 0, its length at 2 and its values from 4
    // on.
    std::size_t field;  // offset from the start of the local extra field
    Bytes value;
};

class Zip64LocalDamageTest : public testing::TestWithParam<LocalDamage> {};

TEST_P(Zip64LocalDamageTest, RefusesTheEntryOnly) {
    const auto built = test::build_zip(three_entries(true, true));
    // The extra field follows the fixed part and the five bytes of the name, so for entry 1 it
    // starts 30 + 5 = 35 bytes into its local header.
    const std::size_t extra = built.local_offsets[1] + records::local::FIXED_SIZE + 1 + 4;  // name "b.txt"
    const Bytes bytes = mess_with(built.bytes, extra + GetParam().field, GetParam().value);
    auto reader = test::open_memory(bytes);
    // The central directory is untouched, so the archive opens and lists as usual; the damage is
    // met only when the entry is read.
    ASSERT_NE(reader, nullptr);
    const ResultCode expected[] = {RC_OK, RC_BAD_ENTRY, RC_OK};
    for (std::int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        test::CollectingSink sink;
        EXPECT_EQ(reader->read_entry(i, sink), expected[i]);
    }
}

// The first two rows leave a well-formed field whose size contradicts the central record: 1
// instead of 33, and 2^32 instead of the deflated length. A field length of 4 cannot hold even one
// 8-byte value, and the changed tag leaves the header without a ZIP64 field.
INSTANTIATE_TEST_SUITE_P(Damage, Zip64LocalDamageTest,
                         testing::Values(LocalDamage{"UncompressedSizeDisagrees", FIRST_VALUE_AT, le64(1)},
                                         LocalDamage{"CompressedSizeDisagrees", SECOND_VALUE_AT, le64(0x100000000)},
                                         LocalDamage{"FieldTooShort", 2, le16(4)},
                                         LocalDamage{"FieldMissing", 0, le16(0x4242)}),
                         [](const auto& info) { return std::string(info.param.name); });

// The entry whose sizes are damaged (a sentinel without its ZIP64 value, or a size that runs
// into the central directory) is refused; the entries its span would cover are not.
struct SpanDamage {
    // Also becomes the test's name suffix, so it may hold only letters, digits and underscores.
    const char* name;
    bool sentinel;  // else the compressed size reaches one byte into the central directory
};

class DamagedSpanTest : public testing::TestWithParam<SpanDamage> {};

TEST_P(DamagedSpanTest, ShadowsNoNeighbour) {
    const auto built = test::build_zip(three_entries(false, false));
    const std::size_t directory = built.central_offsets[0];
    const std::uint32_t compressed =
        GetParam().sentinel ? SENTINEL : static_cast<std::uint32_t>(directory - built.data_offsets[0] + 1);
    Bytes bytes = mess_with(built.bytes, built.central_offsets[0] + central::COMPRESSED_SIZE_AT, le32(compressed));
    // The local header gets the same value, so that the entry is not refused merely because its
    // two records disagree.
    bytes = mess_with(bytes, built.local_offsets[0] + records::local::COMPRESSED_SIZE_AT, le32(compressed));
    auto reader = test::open_memory(bytes);
    ASSERT_NE(reader, nullptr);
    test::TempDir dir;
    ASSERT_EQ(reader->set_base_folder(dir.u16().c_str()), RC_OK);
    const ResultCode expected[] = {RC_BAD_ENTRY, RC_OK, RC_OK};
    for (std::int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EntryInfo info;
        // The entry's name and details are still given for the damaged entry; the refusal comes at
        // extraction. A ZIP64 field that is present but too short already fails here, as
        // TooShortForItsValuesIsADamagedRecord shows.
        ASSERT_EQ(reader->get_entry_info(i, &info), RC_OK);
        EXPECT_EQ(reader->extract_entry(i, info.name.c_str()), expected[i]);
    }
    // The refusal must leave no empty or partial file behind.
    EXPECT_FALSE(fs::exists(dir.path() / "a.txt"));
    EXPECT_EQ(test::read_bytes(dir.path() / "b.txt"), test::bytes_of(CONTENTS[1]));
    EXPECT_EQ(test::read_bytes(dir.path() / "c.txt"), test::bytes_of(CONTENTS[2]));
}

INSTANTIATE_TEST_SUITE_P(Damage, DamagedSpanTest,
                         testing::Values(SpanDamage{"SentinelWithoutZip64Field", true},
                                         SpanDamage{"SizeReachesIntoTheDirectory", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// 70,000 entries, with the ZIP64 end record that counts them; the walk and the overlap check
// are linear, so this stays fast.
TEST(Zip64EndTest, MoreThan65535EntriesAreAllThere) {
    // More than a 16-bit count can hold, so the number of entries has to come from the ZIP64 end
    // record.
    constexpr std::int32_t COUNT = 70000;
    std::vector<BuildEntry> entries;
    entries.reserve(COUNT);
    for (std::int32_t i = 0; i < COUNT; ++i) {
        char name[16];
        // Gives "f" and five digits, enough for 69999, so the names are distinct and fit the
        // buffer with their terminator.
        std::snprintf(name, sizeof name, "f%05d", i);
        entries.push_back({.name = name, .data = test::bytes_of(std::to_string(i))});
    }
    const auto built = test::build_zip(entries, {}, {}, Zip64End::Yes);
    auto reader = test::open_memory(built.bytes);
    ASSERT_NE(reader, nullptr);
    EntryInfo info;
    ASSERT_EQ(reader->get_entry_info(-1, &info), RC_OK);
    EXPECT_EQ(info.index, COUNT);
    // The indexes around the 16-bit limit. If 65536 were cut to 16 bits it would become 0, and the
    // content "0" instead of "65536" would give that away.
    for (const std::int32_t i : {0, 65534, 65535, 65536, COUNT - 1}) {
        SCOPED_TRACE(i);
        ASSERT_EQ(reader->get_entry_info(i, &info), RC_OK);
        test::CollectingSink sink;
        EXPECT_EQ(reader->read_entry(i, sink), RC_OK);
        EXPECT_EQ(sink.bytes, test::bytes_of(std::to_string(i)));
    }
}

// An archive past 4 GiB, made sparse: an entry of 4 GiB + 1000 zero bytes (stored, never
// read), then a small entry whose local header, the central directory and the ZIP64 records
// all lie past 4 GiB.
TEST(Zip64EndTest, ArchivePast4GiBReadsItsLastEntry) {
    // 4294968296. Its low 32 bits are 1000, so a size cut to 32 bits would look plausible but fail
    // the checks below.
    constexpr std::uint64_t BIG = 0x100000000ull + 1000;
    const std::string big_name = "big.bin", small_name = "small.txt";
    const Bytes small = test::bytes_of("beyond four gibibytes");

    Bytes head;  // the big entry's local header
    test::put32(head, records::local::SIGNATURE);
    test::put16(head, records::zip64::VERSION_NEEDED);
    test::put16(head, 0);
    test::put16(head, records::METHOD_STORED);
    test::put16(head, test::SAMPLE_DOS_TIME);
    test::put16(head, test::SAMPLE_DOS_DATE);
    // The central record repeats this value; the two must stay the same.
    test::put32(head, 0x12345678);  // the CRC-32 of data nobody reads
    test::put32(head, SENTINEL);
    test::put32(head, SENTINEL);
    test::put16(head, static_cast<std::uint32_t>(big_name.size()));
    // The length of the ZIP64 field appended below: 4 bytes of tag and length and two 8-byte
    // sizes.
    test::put16(head, 20);
    test::append(head, big_name);
    test::append(head, test::zip64_field({BIG, BIG}));
    // The header takes 30 + 7 + 20 = 57 bytes, so the small entry starts at 4294968353. The zeros
    // between are never held in memory.
    const std::uint64_t small_offset = head.size() + BIG;

    const auto small_crc = static_cast<std::uint32_t>(crc32(0, small.data(), static_cast<uInt>(small.size())));
    // Holds all that follows the big entry's data. A byte at position n here lies at small_offset
    // + n in the file, and the offsets below are worked out that way.
    Bytes tail;
    test::put32(tail, records::local::SIGNATURE);
    test::put16(tail, 20);
    test::put16(tail, 0);
    test::put16(tail, records::METHOD_STORED);
    test::put16(tail, test::SAMPLE_DOS_TIME);
    test::put16(tail, test::SAMPLE_DOS_DATE);
    test::put32(tail, small_crc);
    test::put32(tail, static_cast<std::uint32_t>(small.size()));
    test::put32(tail, static_cast<std::uint32_t>(small.size()));
    test::put16(tail, static_cast<std::uint32_t>(small_name.size()));
    test::put16(tail, 0);
    test::append(tail, small_name);
    test::append(tail, small);
    // Has to be taken before the first central record is appended, while tail holds just the small
    // entry's header and data.
    const std::uint64_t directory_offset = small_offset + tail.size();
    // Appends one central record to tail, so the order of the calls is the order of the entries.
    // One size serves for both size fields because the entries are stored.
    const auto central_record = [&](const std::string& name, std::uint32_t crc, std::uint32_t size, const Bytes& extra,
                                    std::uint32_t offset) {
        test::put32(tail, central::SIGNATURE);
        test::put16(tail, test::MADE_BY_UNIX);
        test::put16(tail, records::zip64::VERSION_NEEDED);
        test::put16(tail, 0);
        test::put16(tail, records::METHOD_STORED);
        test::put16(tail, test::SAMPLE_DOS_TIME);
        test::put16(tail, test::SAMPLE_DOS_DATE);
        test::put32(tail, crc);
        test::put32(tail, size);
        test::put32(tail, size);
        test::put16(tail, static_cast<std::uint32_t>(name.size()));
        test::put16(tail, static_cast<std::uint32_t>(extra.size()));
        test::put16(tail, 0);
        test::put16(tail, 0);
        test::put16(tail, 0);
        test::put32(tail, test::UNIX_FILE_0644);
        test::put32(tail, offset);
        test::append(tail, name);
        test::append(tail, extra);
    };
    // The big entry starts at offset 0, which fits the classic field, so its ZIP64 field holds the
    // two sizes and no offset.
    central_record(big_name, 0x12345678, SENTINEL, test::zip64_field({BIG, BIG}), 0);
    // The reverse case: real sizes in the classic fields and a sentinel offset, so the field holds
    // a single value, the offset.
    central_record(small_name, small_crc, static_cast<std::uint32_t>(small.size()), test::zip64_field({small_offset}),
                   SENTINEL);
    // Taken after both central records and before the ZIP64 end record: 73 + 67 = 140 bytes.
    const std::uint64_t directory_size = small_offset + tail.size() - directory_offset;
    const std::uint64_t zip64_end_offset = small_offset + tail.size();
    test::put32(tail, zip64_end::SIGNATURE);
    // The record's size does not count its own first 12 bytes, the signature and this size field:
    // 56 - 12 = 44.
    test::put64(tail, zip64_end::FIXED_SIZE - zip64_end::RECORD_SIZE_COUNTED_FROM);
    test::put16(tail, test::MADE_BY_UNIX);
    test::put16(tail, records::zip64::VERSION_NEEDED);
    test::put32(tail, 0);
    test::put32(tail, 0);
    test::put64(tail, 2);
    test::put64(tail, 2);
    test::put64(tail, directory_size);
    test::put64(tail, directory_offset);
    // The locator must stand directly behind the ZIP64 end record and directly in front of the
    // classic one. It gives the disk of the record, the record's offset and the number of disks,
    // here 1.
    test::put32(tail, zip64_locator::SIGNATURE);
    test::put32(tail, 0);
    test::put64(tail, zip64_end_offset);
    test::put32(tail, 1);
    test::put32(tail, records::end::SIGNATURE);
    test::put16(tail, 0);
    test::put16(tail, 0);
    test::put16(tail, 2);
    test::put16(tail, 2);
    test::put32(tail, static_cast<std::uint32_t>(directory_size));
    // The directory starts past 4 GiB, so this classic field cannot hold its offset; the count and
    // the size fit and are real.
    test::put32(tail, SENTINEL);
    test::put16(tail, 0);

    test::TempDir dir;
    const fs::path archive = dir.path() / "past-4-GiB.zip";
    test::write_bytes(archive, head);
    try {
        // Growing the file fills the gap with zeros, which serve as the big entry's data. A file
        // system with sparse files stores no blocks for them; one that refuses the size makes the
        // test skip.
        fs::resize_file(archive, small_offset);
    } catch (const fs::filesystem_error& error) {
        GTEST_SKIP() << "no sparse files here: " << error.what();
    }
    {
        // Append mode keeps the head and the gap and writes at small_offset; opening without it
        // would empty the file. Leaving the block closes the stream, so the tail is on file before
        // the reader opens it.
        std::ofstream out(archive, std::ios::binary | std::ios::app);
        out.write(reinterpret_cast<const char*>(tail.data()), static_cast<std::streamsize>(tail.size()));
        ASSERT_TRUE(out.good());
    }

    ArchiveReader reader(nullptr);
    const std::u16string path = test::u16(archive);
    ASSERT_EQ(reader.open(path.c_str(), 0, LocationKind::FileName), RC_OK);
    EntryInfo info;
    ASSERT_EQ(reader.get_entry_info(0, &info), RC_OK);
    // Only the details of the big entry are checked. Extracting it would write 4 GiB, and its
    // CRC-32 is made up.
    EXPECT_EQ(info.uncompressed_size, BIG);
    EXPECT_EQ(info.compressed_size, BIG);
    ASSERT_EQ(reader.get_entry_info(1, &info), RC_OK);
    // A folder of its own keeps the extracted file apart from the archive; the test does not
    // create it beforehand.
    ASSERT_EQ(reader.set_base_folder(dir.u16("out").c_str()), RC_OK);
    EXPECT_EQ(reader.extract_entry(1, info.name.c_str()), RC_OK);
    EXPECT_EQ(test::read_bytes(dir.path() / "out" / small_name), small);

    // The peers agree on what the archive holds.
    if (test::have_program("unzip")) {
        // The exit status is that of grep, the last command of the pipe: 0 only when a whole line
        // equals the small entry's text.
        EXPECT_EQ(test::run_command("unzip -p " + test::shell_quote(archive.string()) + " small.txt | grep -qx '" +
                                    std::string(small.begin(), small.end()) + "'"),
                  0);
    }
    if (test::have_program("7zz")) {
        // 4294968296 is BIG in decimal, so the two have to change together.
        EXPECT_EQ(
            test::run_command("7zz l " + test::shell_quote(archive.string()) + " | grep -q '4294968296 .*big.bin'"), 0);
    }
}

}  // namespace
}  // namespace quillon

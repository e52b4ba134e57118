// Names and times from other writers' extra fields: the Unicode Path field names an entry only
// when its CRC-32 matches the stored name; NTFS times (to 100 ns) win over "UT", which wins
// over Info-ZIP's Unix field, which wins over the DOS time.
#include <gtest/gtest.h>

#include <zlib.h>

#include "reader/reader_test_util.h"

namespace quillon {
namespace {

using test::Bytes;
using test::BuildEntry;
using test::put16;
using test::put32;
using test::put64;

// Wraps data as one extra field: two-byte tag, two-byte size, then the data. The header is
// therefore four bytes, which ShortOrMisplacedFieldsAreIgnored relies on when it patches the size
// at index 2.
Bytes field(std::uint16_t tag, const Bytes& data) {
    Bytes out;
    put16(out, tag);
    put16(out, static_cast<std::uint32_t>(data.size()));
    test::append(out, data);
    return out;
}

// Builds the Unicode Path field: version byte, CRC-32, UTF-8 name. The CRC is taken over the
// stored name, not over utf8, since that is what ties the field to its entry. A nonzero crc_change
// is XORed in, so the field no longer matches.
Bytes unicode_path(const std::string& stored, const std::string& utf8, std::uint8_t version = 1,
                   std::uint32_t crc_change = 0) {
    Bytes data{version};
    put32(data, static_cast<std::uint32_t>(
                    crc32(0, reinterpret_cast<const Bytef*>(stored.data()), static_cast<uInt>(stored.size()))) ^
                    crc_change);
    test::append(data, utf8);
    return field(0x7075, data);
}

// 2021-05-06 07:08:09.1234567 UTC and two later instants, in FILETIME ticks.
constexpr std::uint64_t WRITE_TICKS = 132647176891234567;
// One second after the write time, at 10,000,000 ticks of 100 ns to the second.
constexpr std::uint64_t ACCESS_TICKS = WRITE_TICKS + 10'000'000;
// Two seconds before the write time. All three values differ, so a reader that swaps two of them
// fails the test.
constexpr std::uint64_t CREATION_TICKS = WRITE_TICKS - 20'000'000;

// Builds the NTFS field: four reserved bytes, then attributes that each have their own tag and
// size. Without the extra attribute the data is 4 + 4 + 24 = 32 bytes, and the whole field 36.
Bytes ntfs_times(bool other_attribute_first = false) {
    Bytes data;
    put32(data, 0);  // reserved
    if (other_attribute_first) {
        // Seven bytes in all, so the times are found only by stepping over this attribute by its
        // size, and they then start at an odd offset.
        put16(data, 0x0002);
        put16(data, 3);
        test::append(data, Bytes{1, 2, 3});
    }
    put16(data, 0x0001);
    // Three times of eight bytes each, in the order write, access, creation.
    put16(data, 24);
    put64(data, WRITE_TICKS);
    put64(data, ACCESS_TICKS);
    put64(data, CREATION_TICKS);
    return field(0x000A, data);
}

// The access time comes before the write time, in the field as in the parameters.
Bytes unix_times(std::uint32_t access, std::uint32_t write) {
    Bytes data;
    put32(data, access);
    put32(data, write);
    put16(data, 1000);  // uid and gid, as local fields hold them
    put16(data, 1000);
    return field(0x5855, data);
}

// Joins the two halves for an exact comparison. The cast comes before the shift so that the high
// half moves up within 64 bits.
std::uint64_t ticks(const platform::FileTime& time) {
    return static_cast<std::uint64_t>(time.high_date_time) << 32 | time.low_date_time;
}
std::int64_t seconds(const platform::FileTime& time) {
    return test::unix_seconds(time.low_date_time, time.high_date_time);
}

// Builds a one-entry archive and returns what the reader reports for it. It returns a value, so it
// can't use ASSERT macros; a null reader is turned into RC_CANNOT_OPEN instead of being
// dereferenced, and the caller gets a zeroed info.
EntryInfo info_of(const BuildEntry& entry) {
    const auto built = test::build_zip({entry});
    auto reader = test::open_memory(built.bytes);
    EntryInfo info{};
    EXPECT_NE(reader, nullptr);
    EXPECT_EQ(reader ? reader->get_entry_info(0, &info) : RC_CANNOT_OPEN, RC_OK);
    return info;
}

struct UnicodePathCase {
    const char* label;
    Bytes local_extra;
    Bytes central_extra;
    const char* name;
};

TEST(UnicodePathTest, NamesTheEntryOnlyWhenItMatchesTheStoredName) {
    const std::string stored = "caf\x82.txt";  // code page 437: café.txt
    // Where the field is rejected, the expected name is the stored one decoded from code page 437.
    // "Another name's CRC" differs in a single bit. "Cut short" declares three bytes, room for the
    // version and only two of the four CRC bytes. "Sanitised" shows that a name from the field
    // gets the same treatment of "../" as any path must.
    const UnicodePathCase cases[] = {
        {"central", {}, unicode_path(stored, "caf\u00e9-\u65e5\u672c.txt"), "caf\u00e9-\u65e5\u672c.txt"},
        {"local", unicode_path(stored, "na\u00efve.txt"), {}, "na\u00efve.txt"},
        {"central before local", unicode_path(stored, "local.txt"), unicode_path(stored, "central.txt"), "central.txt"},
        {"another name's CRC", {}, unicode_path(stored, "other.txt", 1, 1), "caf\u00e9.txt"},
        {"unknown version", {}, unicode_path(stored, "other.txt", 2), "caf\u00e9.txt"},
        {"cut short", {}, Bytes{0x75, 0x70, 3, 0, 1, 0, 0}, "caf\u00e9.txt"},
        {"sanitised", {}, unicode_path(stored, "../../up.txt"), "up.txt"},
    };
    for (const UnicodePathCase& c : cases) {
        SCOPED_TRACE(c.label);
        BuildEntry entry{.name = stored,
                         .data = test::bytes_of("x"),
                         .local_extra = c.local_extra,
                         .central_extra = c.central_extra};
        EXPECT_EQ(test::utf8(info_of(entry).name), c.name);
    }
}

// The external attributes are zero, so only the trailing slash can mark the folder, and it must
// survive the change of name.
TEST(UnicodePathTest, AFolderNamedByItStaysAFolder) {
    BuildEntry entry{.name = "dossier\x82/",
                     .data = {},
                     .made_by = test::MADE_BY_DOS,
                     .external = 0,
                     .central_extra = unicode_path("dossier\x82/", "dossi\u00e9r/")};
    const EntryInfo info = info_of(entry);
    EXPECT_EQ(test::utf8(info.name), "dossi\u00e9r/");
    EXPECT_TRUE(info.folder);
}

TEST(ExtraTimesTest, NtfsTimesAreExactAndWinOverTheOthers) {
    // Size 13 is one flags byte plus three times of four bytes; flags 0x07 announce all three.
    const Bytes ut = test::timestamp_field(0x07, 13, {1000000000, 1000000001, 1000000002});
    for (const bool central : {true, false}) {
        for (const bool other_first : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << (central ? "central" : "local") << (other_first ? ", after another attribute" : ""));
            BuildEntry entry{.name = "f", .data = test::bytes_of("x")};
            // In the central case these two fields stay alone in the local record. In the local
            // case the NTFS field is appended after them, so it has to win by kind, not by coming
            // first.
            entry.local_extra = test::cat({unix_times(5, 6), ut});
            (central ? entry.central_extra : entry.local_extra) =
                test::cat({central ? Bytes{} : entry.local_extra, ntfs_times(other_first)});
            const EntryInfo info = info_of(entry);
            EXPECT_EQ(ticks(info.write_time), WRITE_TICKS);
            EXPECT_EQ(ticks(info.access_time), ACCESS_TICKS);
            EXPECT_EQ(ticks(info.creation_time), CREATION_TICKS);
        }
    }
}

TEST(ExtraTimesTest, UnixFieldGivesWriteAndAccessTimesUnlessUtDoes) {
    BuildEntry entry{.name = "f", .data = test::bytes_of("x"), .local_extra = unix_times(1600000000, 1500000000)};
    EntryInfo info = info_of(entry);
    EXPECT_EQ(seconds(info.write_time), 1500000000);
    EXPECT_EQ(seconds(info.access_time), 1600000000);
    // The Unix field holds no creation time, so that one falls back to the DOS time.
    EXPECT_EQ(seconds(info.creation_time), test::dos_local_to_unix(test::SAMPLE_DOS_DATE, test::SAMPLE_DOS_TIME));

    // In the central record only (as Info-ZIP puts its short form there): still read.
    entry = {.name = "f", .data = test::bytes_of("x"), .central_extra = unix_times(1600000000, 1500000000)};
    EXPECT_EQ(seconds(info_of(entry).write_time), 1500000000);

    // Precedence is decided for each time separately: this "UT" field carries only a write time
    // (flags 0x01, 1 + 4 = 5 bytes), so the access time still comes from the Unix field.
    entry = {
        .name = "f",
        .data = test::bytes_of("x"),
        .local_extra = test::cat({test::timestamp_field(0x01, 5, {1400000000}), unix_times(1600000000, 1500000000)})};
    info = info_of(entry);
    EXPECT_EQ(seconds(info.write_time), 1400000000);
    EXPECT_EQ(seconds(info.access_time), 1600000000);
}

TEST(ExtraTimesTest, ShortOrMisplacedFieldsAreIgnored) {
    const std::int64_t dos = test::dos_local_to_unix(test::SAMPLE_DOS_DATE, test::SAMPLE_DOS_TIME);
    // Cuts the last byte and lowers the size from 32 to 31, so the field itself is consistent, but
    // its attribute claims 24 bytes where 23 remain.
    Bytes short_ntfs = ntfs_times();
    short_ntfs.resize(short_ntfs.size() - 1);
    short_ntfs[2] = static_cast<std::uint8_t>(short_ntfs.size() - 4);
    Bytes overrunning_ntfs = ntfs_times();
    // The size becomes 33 with 32 bytes present. It fits in the low byte, so index 3 needs no
    // change.
    overrunning_ntfs[2] += 1;  // announces a byte that is not there
    // The last case has three bytes, too few for even one four-byte time.
    const Bytes cases[] = {short_ntfs, overrunning_ntfs, field(0x5855, Bytes{1, 2, 3})};
    for (const Bytes& extra : cases) {
        BuildEntry entry{.name = "f", .data = test::bytes_of("x"), .central_extra = extra};
        EXPECT_EQ(seconds(info_of(entry).write_time), dos);
    }
}

}  // namespace
}  // namespace quillon

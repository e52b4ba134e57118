// Entry information: sanitised names, DOS and extended timestamp times, the count, and the
// one-entry cache.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <optional>
#include <utility>

#include "reader/reader_test_util.h"
#include "zipformat/records.h"

namespace quillon {
namespace {

using test::Bytes;
using test::BuildEntry;
using test::le16;
using test::mess_with;

// Both names are written as UTF-8 for easy reading; the test converts the stored one to UTF-16 for
// the call and the result back again.
struct NameCase {
    const char* stored;
    const char* kept;
};

class SanitizeEntryNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(SanitizeEntryNameTest, KeepsWhatTheRulesLeave) {
    const std::u16string stored = test::u16(std::string(GetParam().stored));
    EXPECT_EQ(test::utf8(sanitize_entry_name(stored.c_str())), GetParam().kept);
}

// Drive prefixes and separators at the front go, repeatedly and in any mix, as "C:C:\\/x" shows. A
// ".." part followed by either separator takes everything before it along: "a/b/../c" becomes "c",
// not "a/c". Without a separator after it, ".." stays, as in "a/..", and "..name" is an ordinary
// name. Separators inside the rest keep their kind.
INSTANTIATE_TEST_SUITE_P(Names, SanitizeEntryNameTest,
                         testing::Values(NameCase{"plain/file.txt", "plain/file.txt"},
                                         NameCase{"C:/x/y.txt", "x/y.txt"}, NameCase{"C:\\dir\\..\\x.txt", "x.txt"},
                                         NameCase{"/abs/file", "abs/file"},
                                         NameCase{"\\\\server\\share\\f", "server\\share\\f"},
                                         NameCase{"//server/share/f", "server/share/f"}, NameCase{"a/../../b", "b"},
                                         NameCase{"..\\..\\x", "x"}, NameCase{"../../etc/passwd", "etc/passwd"},
                                         NameCase{"a/b/../c", "c"}, NameCase{"x/..\\y", "y"}, NameCase{"x\\../y", "y"},
                                         NameCase{"a/..", "a/.."}, NameCase{"..", ".."}, NameCase{"..name", "..name"},
                                         NameCase{"C:C:\\\\/x", "x"}, NameCase{"/../C:/..\\/z", "z"},
                                         NameCase{"", ""}));

// Puts the same marker in the low half of all three times and zero in everything else, so a test
// can see afterwards which times were written.
EntryInfo info_with_times(std::uint32_t marker) {
    EntryInfo info{};
    info.write_time = info.access_time = info.creation_time = {marker, 0};
    return info;
}

// Joins the two 32-bit halves of a file time and turns it into Unix seconds, which may be negative
// for dates before 1970.
std::int64_t seconds_of(const platform::FileTime& time) {
    return test::unix_seconds(time.low_date_time, time.high_date_time);
}

// An extra field whose first field has 300 data bytes, so its size has a high byte.
Bytes long_field() {
    // The size 300 is 0x012C, stored as 2C 01. A parser that used only the low byte would skip 44
    // bytes instead of 300 and look for the next field among the 0xEE filler.
    Bytes field = test::cat({{0x99, 0x99}, le16(300)});
    field.resize(field.size() + 300, 0xEE);
    return field;
}

// As a file time this is 700 nanoseconds after the start of 1601. The field's signed 32-bit
// seconds reach back only to 1901, so no case can produce it by accident.
constexpr std::uint32_t UNTOUCHED = 7;  // the marker of a time the field leaves alone
constexpr std::optional<std::int64_t> KEPT = std::nullopt;

// The three expectations stand in the order modification, access, creation, the same order in
// which the field stores its times.
struct TimestampCase {
    const char* what;
    Bytes extra;
    std::optional<std::int64_t> write, access, creation;  // Unix seconds, or KEPT
};

TEST(TimestampFieldTest, SetsTheTimesItAnnouncesAndHolds) {
    // The arguments of timestamp_field are the flags, the data size it announces and the times
    // really written. Bits 0, 1 and 2 of the flags stand for modification, access and creation;
    // the size is one flag byte plus four per time, so 5, 9 or 13. Flags, size and content can be
    // set against each other, and a time counts only if all three provide it: flags 0x07 with size
    // 5 yield just the modification time.
    const TimestampCase cases[] = {
        {"modification only", test::timestamp_field(0x01, 5, {1000000000}), 1000000000, KEPT, KEPT},
        {"all three", test::timestamp_field(0x07, 13, {100, 200, 300}), 100, 200, 300},
        {"access and creation, no modification", test::timestamp_field(0x06, 9, {200, 300}), KEPT, 200, 300},
        {"before 1970: signed", test::timestamp_field(0x01, 5, {-86400}), -86400, KEPT, KEPT},
        {"the earliest signed time, 1901", test::timestamp_field(0x01, 5, {INT32_MIN}), INT32_MIN, KEPT, KEPT},
        {"the last signed time, 2038", test::timestamp_field(0x01, 5, {INT32_MAX}), INT32_MAX, KEPT, KEPT},
        {"after a field of 300 bytes", test::cat({long_field(), test::timestamp_field(0x01, 5, {12345})}), 12345, KEPT,
         KEPT},
        // Flags announce three times; only the modification time is there.
        {"announced times missing at the end", test::timestamp_field(0x07, 13, {4242}), 4242, KEPT, KEPT},
        // Data size 5 holds the modification time only; the next field's bytes are not times.
        {"times beyond the field's own size",
         test::cat({test::timestamp_field(0x07, 5, {4242}), {0x01, 0x00, 0x08, 0x00, 1, 2, 3, 4, 5, 6, 7, 8}}), 4242,
         KEPT, KEPT},
        {"only the first UT field counts",
         test::cat({test::timestamp_field(0x01, 5, {111}), test::timestamp_field(0x01, 5, {222})}), 111, KEPT, KEPT},
        {"no UT field", test::cat({long_field()}), KEPT, KEPT, KEPT},
    };
    for (const TimestampCase& c : cases) {
        SCOPED_TRACE(c.what);
        EntryInfo info = info_with_times(UNTOUCHED);
        // Called directly on the bytes of the extra field, so field layouts can be tried without
        // building an archive around them.
        read_timestamp_field(c.extra.data(), c.extra.size(), &info);
        const std::pair<const platform::FileTime*, std::optional<std::int64_t>> times[] = {
            {&info.write_time, c.write}, {&info.access_time, c.access}, {&info.creation_time, c.creation}};
        for (const auto& [time, expected] : times) {
            if (expected) {
                EXPECT_EQ(seconds_of(*time), *expected);
            } else {
                // Both halves are compared, since a time written by mistake would change at least
                // one of them.
                EXPECT_EQ(time->low_date_time, UNTOUCHED);
                EXPECT_EQ(time->high_date_time, 0u);
            }
        }
    }
}

TEST(EntryInfoTest, FillsEveryFieldFromTheRecords) {
    BuildEntry entry{.name = "dir/file.txt", .data = test::bytes_of("some data"), .method = 8};
    // The upper 16 bits are a Unix mode: 0x8124 is octal 100444, a regular file that everyone may
    // read and nobody may write. The missing owner write bit is what becomes the read-only
    // attribute below.
    entry.external = 0x81240000;  // no owner write
    const auto built = test::build_zip({{.name = "dir/", .data = {}, .external = test::UNIX_FOLDER_0755}, entry});
    auto reader = test::open_memory(built.bytes);
    EntryInfo info;
    // The second entry is asked for first and the folder afterwards, so the reader has to go
    // forward past a record and then back.
    ASSERT_EQ(reader->get_entry_info(1, &info), RC_OK);
    EXPECT_EQ(info.index, 1);
    EXPECT_EQ(test::utf8(info.name), "dir/file.txt");
    EXPECT_EQ(info.attributes, platform::FILE_ATTRIBUTE_ARCHIVE | platform::FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(info.uncompressed_size, 9u);
    // The entry is deflated, so this size is that of the compressed stream and not the 9 bytes of
    // the text.
    EXPECT_EQ(info.compressed_size, test::deflate_raw(entry.data).size());
    // DOS stamps carry no time zone and are read as local time, so the expected value is computed
    // through the same rule instead of being written as a constant that holds in one zone only.
    // With no timestamp field present, all three times come from this one stamp.
    const std::int64_t expected = test::dos_local_to_unix(test::SAMPLE_DOS_DATE, test::SAMPLE_DOS_TIME);
    EXPECT_EQ(seconds_of(info.write_time), expected);
    EXPECT_EQ(seconds_of(info.access_time), expected);
    EXPECT_EQ(seconds_of(info.creation_time), expected);
    ASSERT_EQ(reader->get_entry_info(0, &info), RC_OK);
    // The same info object is filled again, so the read-only bit of the file before must be gone
    // as well.
    EXPECT_EQ(info.attributes, platform::FILE_ATTRIBUTE_DIRECTORY | platform::FILE_ATTRIBUTE_ARCHIVE);
}

// One entry and whether it should count as a folder; the label becomes part of the test name.
struct FolderCase {
    const char* label;
    BuildEntry entry;
    bool folder;
};

class FolderDecisionTest : public testing::TestWithParam<FolderCase> {};

// A folder is an entry without data whose name ends in a separator or whose attributes say
// folder; the directory bit of its attributes follows that decision.
TEST_P(FolderDecisionTest, DecidesByNameAttributesAndData) {
    const auto built = test::build_zip({GetParam().entry});
    auto reader = test::open_memory(built.bytes);
    EntryInfo info;
    ASSERT_EQ(reader->get_entry_info(0, &info), RC_OK);
    EXPECT_EQ(info.folder, GetParam().folder);
    // The attribute bit is checked as well as the member, because callers may look at either and
    // the two must agree even where the stored attributes say otherwise.
    EXPECT_EQ((info.attributes & platform::FILE_ATTRIBUTE_DIRECTORY) != 0, GetParam().folder);
}

// Shortens the table below: the content defaults to nothing and the method to stored, so a case
// names only what matters to the decision.
BuildEntry kind(const std::string& name, std::uint16_t made_by, std::uint32_t external, const std::string& data = "",
                std::uint16_t method = 0) {
    return {.name = name, .data = test::bytes_of(data), .method = method, .made_by = made_by, .external = external};
}

// DOS attributes mark a folder by 0x10 in the low byte, Unix modes by the type in the upper 16
// bits. That type is a number, not a set of flags: the socket's mode 0xC1ED is octal 140755 and
// contains the folder's bit 0x4000, so only a comparison of all four type bits keeps it a file. It
// has no data, so the data rule cannot hide a wrong answer here.
INSTANTIATE_TEST_SUITE_P(
    Entries, FolderDecisionTest,
    testing::Values(
        // jar and Go mark folders by the trailing separator alone; jar deflates them to two bytes.
        FolderCase{"JarDeflated", kind("META-INF/", test::MADE_BY_DOS, 0, "", 8), true},
        FolderCase{"BareSlash", kind("dir/", test::MADE_BY_DOS, 0), true},
        FolderCase{"BareBackslash", kind("dir\\", test::MADE_BY_DOS, 0), true},
        FolderCase{"UnixModeOnly", kind("dir", test::MADE_BY_UNIX, test::UNIX_FOLDER_0755), true},
        FolderCase{"DosBitOnly", kind("dir", test::MADE_BY_DOS, 0x10), true},
        FolderCase{"AllBitsWithoutData", kind("all", test::MADE_BY_DOS, 0xFFFFFFFF), true},
        FolderCase{"EmptyFile", kind("empty.txt", test::MADE_BY_UNIX, test::UNIX_FILE_0644), false},
        FolderCase{"Socket", kind("socket", test::MADE_BY_UNIX, 0xC1ED0000), false},
        FolderCase{"BlockDevice", kind("disk", test::MADE_BY_UNIX, 0x61B60000, "data"), false},
        FolderCase{"UnixAllBits", kind("all", test::MADE_BY_UNIX, 0xFFFFFFFF, "data"), false},
        // An entry with data is a file whatever its bits or name say.
        FolderCase{"DosBitWithData", kind("x.bin", test::MADE_BY_DOS, 0x10, "data", 8), false},
        FolderCase{"DosAllBitsWithData", kind("all", test::MADE_BY_DOS, 0xFFFFFFFF, "data"), false},
        FolderCase{"SlashWithData", kind("d/", test::MADE_BY_UNIX, test::UNIX_FOLDER_0755, "data"), false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(EntryInfoTest, CountComesWithIndexMinusOne) {
    const auto empty = test::build_zip({});
    auto reader = test::open_memory(empty.bytes);
    EntryInfo info = info_with_times(9);
    info.name[0] = u'x';
    // Index -1 asks about the archive instead of an entry: index receives the number of entries,
    // here 0, and the name and time set above must be cleared so that nothing of an earlier entry
    // shows through.
    ASSERT_EQ(reader->get_entry_info(-1, &info), RC_OK);
    EXPECT_EQ(info.index, 0);
    EXPECT_EQ(info.name[0], 0);
    EXPECT_EQ(info.write_time.low_date_time, 0u);

    const auto two = test::build_zip({{.name = "a", .data = {}}, {.name = "b", .data = {}}});
    auto reader2 = test::open_memory(two.bytes);
    ASSERT_EQ(reader2->get_entry_info(-1, &info), RC_OK);
    // The count is 2 while the highest valid index is 1, so a loop over the entries must stop
    // before this value.
    EXPECT_EQ(info.index, 2);
}

TEST(EntryInfoTest, IndexOutOfRangeIsABadArgument) {
    const auto built = test::build_zip({{.name = "a", .data = {}}});
    auto reader = test::open_memory(built.bytes);
    EntryInfo info;
    // With one entry only 0 is valid, besides the special -1. The values tried are the neighbours
    // of that range, -2 and 1, and one far outside.
    for (std::int32_t index : {-2, 1, 100}) EXPECT_EQ(reader->get_entry_info(index, &info), RC_BAD_ARGUMENT);
}

TEST(EntryInfoTest, LocalTimestampWinsAndCentralOneIsIgnored) {
    BuildEntry local{.name = "l", .data = {}};
    // Flags 0x01 with size 5 give a modification time only, so the access time has to fall back to
    // the DOS stamp even though a timestamp field is present.
    local.local_extra = test::timestamp_field(0x01, 5, {1500000000});
    BuildEntry central{.name = "c", .data = {}};
    central.central_extra = test::timestamp_field(0x01, 5, {1500000000});
    // Fifty random bytes stand in front of the archive, so the local extra field is found only if
    // that shift is added to the recorded offset.
    const auto built = test::build_zip({local, central}, {}, test::random_bytes(50, 5));
    auto reader = test::open_memory(built.bytes);
    EntryInfo info;
    ASSERT_EQ(reader->get_entry_info(0, &info), RC_OK);
    EXPECT_EQ(seconds_of(info.write_time), 1500000000);
    EXPECT_EQ(seconds_of(info.access_time), test::dos_local_to_unix(test::SAMPLE_DOS_DATE, test::SAMPLE_DOS_TIME));
    ASSERT_EQ(reader->get_entry_info(1, &info), RC_OK);
    // The second entry carries the same field in its central record alone. Its time stays that of
    // the DOS stamp, which shows that the central field is not consulted.
    EXPECT_EQ(seconds_of(info.write_time), test::dos_local_to_unix(test::SAMPLE_DOS_DATE, test::SAMPLE_DOS_TIME));
}

TEST(EntryInfoTest, InvalidDosDateGivesNoTimes) {
    BuildEntry entry{.name = "n", .data = {}};
    // A DOS date of 0 means month 0 and day 0, which no calendar has.
    entry.dos_date = 0;
    const auto built = test::build_zip({entry});
    auto reader = test::open_memory(built.bytes);
    EntryInfo info;
    ASSERT_EQ(reader->get_entry_info(0, &info), RC_OK);
    // Joining the halves with OR gives 0 only if both are 0, so one comparison covers the whole
    // time. The call itself still succeeds: a bad date does not make the entry unusable.
    EXPECT_EQ(info.write_time.low_date_time | info.write_time.high_date_time, 0u);
}

TEST(EntryInfoTest, ValidUtf8NameIsUtf8WhateverTheFlagSays) {
    const std::string name = "caf\xC3\xA9/\xE6\x97\xA5\xE6\x9C\xAC.txt";
    // Flags 0 leave out bit 11, the mark for UTF-8 names. The 16 bytes must still become 11 UTF-16
    // units; read as a one-byte code page they would give 16.
    const auto built = test::build_zip({{.name = name, .data = {}, .flags = 0}});
    auto reader = test::open_memory(built.bytes);
    EntryInfo info;
    ASSERT_EQ(reader->get_entry_info(0, &info), RC_OK);
    EXPECT_EQ(std::u16string(info.name), test::u16(name));
}

// Repeats text count times.
std::string times(std::size_t count, const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += text;
    return out;
}

// The stored name is counted in bytes and the kept one in UTF-16 units, so the two lengths differ
// as soon as a character is not ASCII.
struct LengthCase {
    const char* label;
    std::string stored;
    std::u16string kept;
};

class NameLengthTest : public testing::TestWithParam<LengthCase> {};

// A name is kept whole after sanitising, however long: cut, two names could become one, or
// one could become another ("run.sh.txt" into "run.sh"); a target too long for the system is
// refused when it is extracted.
TEST_P(NameLengthTest, IsKeptWhole) {
    const auto built = test::build_zip({{.name = GetParam().stored, .data = test::bytes_of("x")}});
    auto reader = test::open_memory(built.bytes);
    EntryInfo info{};
    ASSERT_EQ(reader->get_entry_info(0, &info), RC_OK);
    EXPECT_EQ(info.name, GetParam().kept);
}

// The longest name the format holds: its length field is 16 bits.
constexpr std::size_t LONGEST_NAME = 0xFFFF;

// Each of these characters lies outside the basic plane and takes two UTF-16 units, so 130 of them
// make 260.
std::u16string emoji(std::size_t count) {
    std::u16string text;
    for (std::size_t i = 0; i < count; ++i) text += u"\U0001F600";
    return text;
}

// The lengths lie around 260 units, the classic Windows path limit with its terminating zero. A
// cut at 259 would lose the final "1" of DiffersPastUnit259 and could split a surrogate pair in
// OutsideTheBmp. Two cases are long only as stored: 253 slashes and 10 characters shrink to 10
// units, and 300 times "../" with "x.txt", 905 bytes, to 5.
INSTANTIATE_TEST_SUITE_P(
    Names, NameLengthTest,
    testing::Values(LengthCase{"Units259", std::string(259, 'q'), std::u16string(259, u'q')},
                    LengthCase{"Units260", std::string(260, 'q'), std::u16string(260, u'q')},
                    LengthCase{"LongestStored", std::string(LONGEST_NAME, 'q'), std::u16string(LONGEST_NAME, u'q')},
                    LengthCase{"LongOnlyBeforeSanitising", std::string(253, '/') + "run.sh.txt", u"run.sh.txt"},
                    LengthCase{"ParentPartsDropped", times(300, "../") + "x.txt", u"x.txt"},
                    LengthCase{"DiffersPastUnit259", std::string(259, 'n') + "1", std::u16string(259, u'n') + u"1"},
                    LengthCase{"TwoByteCharacters", times(260, "\xC3\xA9"), std::u16string(260, u'\u00E9')},
                    LengthCase{"OutsideTheBmp", times(130, "\xF0\x9F\x98\x80"), emoji(130)}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(EntryInfoTest, UnreadableLocalExtraIsAReadFailure) {
    BuildEntry entry{.name = "x", .data = {}};
    const auto built = test::build_zip({entry});
    // A local extra length that runs past the end of the archive.
    const Bytes bad = mess_with(built.bytes, built.local_offsets[0] + records::local::EXTRA_LENGTH_AT, le16(0xFFF0));
    // The announced 65520 bytes are far more than this small archive holds. The extra length is
    // not one of the fields compared with the central record, so the failure shows up as a read
    // that cannot be satisfied, not as a bad entry.
    auto reader = test::open_memory(bad);
    EntryInfo info{};
    // A value the call would never produce for entry 0, so any write to the result before the
    // failure would be seen.
    info.index = 77;
    EXPECT_EQ(reader->get_entry_info(0, &info), RC_READ_FAILED);
    EXPECT_EQ(info.index, 77);  // untouched on failure
}

TEST(EntryInfoTest, SecondRequestForTheSameEntryReadsNothing) {
    test::TempDir dir;
    const auto built =
        test::build_zip({{.name = "a", .data = test::bytes_of("1")}, {.name = "b", .data = test::bytes_of("2")}});
    test::write_bytes(dir.path() / "a.zip", built.bytes);
    const std::u16string path = dir.u16("a.zip");
    ArchiveReader reader(nullptr);
    // Opened from a real file and unbuffered, because the test counts reads of the file: with a
    // buffer, a repeated read could be served from memory and the count would stay the same even
    // without the cache.
    ASSERT_EQ(reader.open(path.c_str(), 0, LocationKind::FileName, InputBuffering::Unbuffered), RC_OK);
    EntryInfo first, second;
    ASSERT_EQ(reader.get_entry_info(1, &first), RC_OK);
    // Taken after the first request, so the reads needed to open the archive and reach entry 1 are
    // not counted against the second one.
    const std::uint64_t reads = reader.cursor()->input->file_reads;
    ASSERT_EQ(reader.get_entry_info(1, &second), RC_OK);
    EXPECT_EQ(reader.cursor()->input->file_reads, reads);
    // The cached answer must equal the first in every compared field, not just cost nothing.
    EXPECT_TRUE(first == second);
    // Going back restarts from the first record.
    ASSERT_EQ(reader.get_entry_info(0, &second), RC_OK);
    EXPECT_EQ(test::utf8(second.name), "a");
}

}  // namespace
}  // namespace quillon

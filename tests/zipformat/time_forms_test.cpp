// The time forms of ZIP headers: MS-DOS date and time both ways (clamped to 1980-2107), the
// local wall-clock time in them in several zones, and Unix seconds both ways.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>

#include "support/time_zone.h"
#include "zipformat/time_forms.h"

namespace quillon {
namespace {

using platform::FileTime;
using platform::SystemTime;

// The casts are needed because braces reject narrowing from a non-constant int. The zero between
// month and day is the day of the week, as in the Windows SYSTEMTIME; text_of does not print it,
// so comparisons made through that text ignore it.
SystemTime calendar(int year, int month, int day, int hour, int minute, int second) {
    return SystemTime{static_cast<std::uint16_t>(year),
                      static_cast<std::uint16_t>(month),
                      0,
                      static_cast<std::uint16_t>(day),
                      static_cast<std::uint16_t>(hour),
                      static_cast<std::uint16_t>(minute),
                      static_cast<std::uint16_t>(second),
                      0};
}

// Takes the fields as UTC, with no zone applied. The check is EXPECT_TRUE because a fatal ASSERT
// cannot be used in a function that returns a value; after a failure the caller goes on with
// whatever is in result.
FileTime file_time_of(const SystemTime& time) {
    FileTime result{};
    EXPECT_TRUE(platform::system_time_to_file_time(&time, &result));
    return result;
}

// Splits a count of 100-nanosecond steps since 1601 into its two 32-bit halves. 0x7FFFFFFFFFFFFFFF
// becomes low 0xFFFFFFFF and high 0x7FFFFFFF.
FileTime ticks(std::int64_t value) {
    const auto bits = static_cast<std::uint64_t>(value);
    return {static_cast<std::uint32_t>(bits), static_cast<std::uint32_t>(bits >> 32)};
}

// Milliseconds are left out, so a test that cares about them must check them separately, as
// UnpacksEveryField does.
std::string text_of(const SystemTime& time) {
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", time.year, time.month, time.day, time.hour,
                  time.minute, time.second);
    return text;
}

// The date word holds the year less 1980 from bit 9, the month from bit 5 and the day below. The
// clock word holds the hour from bit 11, the minute from bit 5 and half the seconds. For
// 2024-05-17, 44 << 9 | 5 << 5 | 17 is 0x58B1; for 13:45:59, 13 << 11 | 45 << 5 | 29 is 0x6DBD.
struct DosCase {
    SystemTime time;
    std::uint16_t date, clock;
};

TEST(DosDateTimeTest, PacksTheCalendarFieldsWithinTheirRange) {
    const DosCase cases[] = {
        {calendar(2024, 5, 17, 13, 45, 59), 0x58B1, 0x6DBD},  // seconds halved and rounded down: 29
        {calendar(1980, 1, 1, 0, 0, 0), 0x0021, 0x0000},
        {calendar(2107, 12, 31, 23, 59, 58), 0xFF9F, 0xBF7D},
        {calendar(2107, 12, 31, 23, 59, 59), 0xFF9F, 0xBF7D},
        {calendar(1979, 12, 31, 23, 59, 58), 0x0021, 0x0000},  // before 1980: the earliest time
        {calendar(1601, 1, 1, 0, 0, 0), 0x0021, 0x0000},
        {calendar(2108, 1, 1, 0, 0, 1), 0xFF9F, 0xBF7D},  // after 2107: the latest time
        {calendar(30827, 6, 1, 12, 0, 0), 0xFF9F, 0xBF7D},
    };
    for (const DosCase& c : cases) {
        SCOPED_TRACE(text_of(c.time));
        const std::uint32_t packed = pack_dos_date_time(c.time);
        EXPECT_EQ(packed >> 16, c.date);
        EXPECT_EQ(packed & 0xFFFF, c.clock);
        // The route through a file time must give the same word as packing the fields directly, so
        // it too clamps and applies no zone.
        EXPECT_EQ(to_dos_date_time(file_time_of(c.time)), packed);
    }
}

TEST(DosDateTimeTest, TimeWithoutCalendarFormGivesTheEarliestDosTime) {
    // The largest positive count still has a calendar form, so it is clamped to the latest time
    // like any year after 2107. With the top bit set there is no calendar form, and the result is
    // 1980-01-01 instead.
    EXPECT_EQ(to_dos_date_time(ticks(0x7FFFFFFFFFFFFFFF) /* 30828 */), 0xFF9FBF7Du);
    EXPECT_EQ(to_dos_date_time({0, 0x80000000}), 0x00210000u);
    EXPECT_EQ(local_dos_date_time({0, 0x80000000}), 0x00210000u);
}

// Unpacking neither checks nor clamps: a month of 0 or 15 comes through unchanged. With all bits
// set the year is 1980 + 127 and the seconds are 31 * 2 = 62.
TEST(DosDateTimeTest, UnpacksEveryField) {
    const DosCase cases[] = {
        {calendar(2024, 5, 17, 13, 45, 58), 0x58B1, 0x6DBD},
        {calendar(1980, 1, 1, 0, 0, 0), 0x0021, 0x0000},
        {calendar(2107, 12, 31, 23, 59, 58), 0xFF9F, 0xBF7D},
        {calendar(1980, 0, 0, 0, 0, 0), 0x0000, 0x0000},       // no date: the fields as they stand
        {calendar(2107, 15, 31, 31, 63, 62), 0xFFFF, 0xFFFF},  // every bit set
    };
    for (const DosCase& c : cases) {
        SCOPED_TRACE(text_of(c.time));
        const SystemTime unpacked = unpack_dos_date_time(c.date, c.clock);
        EXPECT_EQ(text_of(unpacked), text_of(c.time));
        EXPECT_EQ(unpacked.milliseconds, 0);
    }
}

TEST(DosDateTimeTest, FieldsThatAreNoCalendarTimeGiveNoInstant) {
    // Starts non-zero so that the check below proves the failed call cleared both halves.
    FileTime time{1, 1};
    EXPECT_FALSE(instant_of_local_dos_date_time(0, &time));
    EXPECT_EQ(time.low_date_time | time.high_date_time, 0u);
}

TEST(DosDateTimeTest, FileTimeOfTheFieldsAsTheyStand) {
    FileTime time{1, 1};
    ASSERT_TRUE(dos_to_filetime(0x58B1, 0x6DBD, &time));
    EXPECT_EQ(unix_seconds(time), 1715953558);  // 2024-05-17 13:45:58, no zone applied
    // The three failures are a zero month and day, month 13, and day 0 of May 2024. In the second,
    // 13 << 5 already contains the bit of month 1 in 0x0021, so the OR leaves month 13 and day 1.
    for (const auto& [date, clock] :
         {std::pair{0x0000, 0x0000}, std::pair{0x0021 | 13 << 5, 0}, std::pair{0x58A0, 0}}) {
        SCOPED_TRACE(testing::Message() << std::hex << date << " " << clock);
        // Set again on each pass, because the call before left zeros that would satisfy the check
        // by themselves.
        time = {1, 1};
        EXPECT_FALSE(dos_to_filetime(static_cast<std::uint16_t>(date), static_cast<std::uint16_t>(clock), &time));
        EXPECT_EQ(time.low_date_time | time.high_date_time, 0u);
    }
}

TEST(UnixSecondsTest, CountFrom1970RoundingTowardZeroAndBack) {
    const std::int64_t epoch = 116444736000000000;
    EXPECT_EQ(unix_seconds(ticks(epoch)), 0);
    EXPECT_EQ(unix_seconds(file_time_of(calendar(2024, 5, 17, 13, 45, 59))), 1715953559);
    EXPECT_EQ(unix_seconds(ticks(epoch + 19999999)), 1);
    EXPECT_EQ(unix_seconds(ticks(epoch - 5000000)), 0);  // half a second before 1970
    // Two and a half seconds before 1970 tells truncation from flooring, which would give -3.
    EXPECT_EQ(unix_seconds(ticks(epoch - 25000000)), -2);
    EXPECT_EQ(unix_seconds(ticks(0)), -11644473600);
    // Whole seconds survive the round trip exactly. The values include both ends of the signed
    // 32-bit range, one beyond the unsigned range (2107-12-31 23:00:00), and the start of 1601,
    // which is tick 0.
    for (const std::int64_t seconds :
         {0LL, 1715953559LL, -86400LL, -2147483648LL, 2147483647LL, 4354815600LL, -11644473600LL}) {
        SCOPED_TRACE(seconds);
        EXPECT_EQ(unix_seconds(file_time_of_unix(seconds)), seconds);
    }
    const FileTime epoch_time = file_time_of_unix(0);
    // Compares the raw count, since unix_seconds drops fractions and would hide an error smaller
    // than a second. The high half is widened before the shift; shifting a 32-bit value by 32 is
    // undefined.
    EXPECT_EQ(static_cast<std::uint64_t>(epoch_time.high_date_time) << 32 | epoch_time.low_date_time,
              static_cast<std::uint64_t>(epoch));
}

// POSIX forms of five zones' rules: no summer time; Europe's; North America's; a zone a half
// hour off; and a southern one, whose summer is in January.
constexpr const char* UTC = "UTC0";
// POSIX offsets count westward, so -1 means one hour ahead of UTC. M3.5.0 is the last Sunday of
// March, and /3 moves the change to 03:00 from the default 02:00.
constexpr const char* CENTRAL_EUROPE = "CET-1CEST,M3.5.0,M10.5.0/3";
constexpr const char* US_EASTERN = "EST5EDT,M3.2.0,M11.1.0";
constexpr const char* INDIA = "IST-5:30";
// Summer time starts in October and ends in April, so it spans the new year: noon UTC shows as
// 23:00 in January and 22:00 in July.
constexpr const char* AUSTRALIA_EASTERN = "AEST-10AEDT,M10.1.0,M4.1.0/3";

struct ZoneCase {
    const char* zone;
    SystemTime utc;
    SystemTime local_fields;  // what the MS-DOS fields show
};

// The MS-DOS fields hold the local wall-clock time of the instant, in the offset in force at
// that instant, clamped to 1980-2107 after the zone is applied; read back as local time they
// give the instant.
TEST(LocalDosTimeTest, ShowsTheLocalWallClockInEveryZone) {
    const SystemTime winter = calendar(2024, 1, 15, 12, 0, 0);
    const SystemTime summer = calendar(2024, 7, 15, 12, 0, 0);
    // The odd second shows the 2-second step: the fields hold 12:00:00.
    const SystemTime after_2038 = calendar(2040, 7, 15, 12, 0, 1);
    // Half an hour before 1980 in UTC, but already 00:30 on 1 January 1980 in Central Europe.
    // Clamping before applying the zone would lose that half hour.
    const SystemTime end_of_1979 = calendar(1979, 12, 31, 23, 30, 0);
    const SystemTime end_of_2107 = calendar(2107, 12, 31, 23, 0, 0);
    const SystemTime in_1965 = calendar(1965, 6, 1, 12, 0, 0);
    const SystemTime earliest = calendar(1980, 1, 1, 0, 0, 0);
    const SystemTime latest = calendar(2107, 12, 31, 23, 59, 58);
    const ZoneCase cases[] = {
        {UTC, winter, winter},
        {UTC, summer, summer},
        {UTC, after_2038, calendar(2040, 7, 15, 12, 0, 0)},
        {UTC, end_of_1979, earliest},
        {UTC, end_of_2107, end_of_2107},
        {UTC, in_1965, earliest},
        {CENTRAL_EUROPE, winter, calendar(2024, 1, 15, 13, 0, 0)},
        {CENTRAL_EUROPE, summer, calendar(2024, 7, 15, 14, 0, 0)},
        {CENTRAL_EUROPE, after_2038, calendar(2040, 7, 15, 14, 0, 0)},
        {CENTRAL_EUROPE, end_of_1979, calendar(1980, 1, 1, 0, 30, 0)},
        {CENTRAL_EUROPE, end_of_2107, latest},
        {CENTRAL_EUROPE, in_1965, earliest},
        {US_EASTERN, winter, calendar(2024, 1, 15, 7, 0, 0)},
        {US_EASTERN, summer, calendar(2024, 7, 15, 8, 0, 0)},
        {US_EASTERN, after_2038, calendar(2040, 7, 15, 8, 0, 0)},
        {US_EASTERN, end_of_1979, earliest},
        {US_EASTERN, end_of_2107, calendar(2107, 12, 31, 18, 0, 0)},
        {INDIA, winter, calendar(2024, 1, 15, 17, 30, 0)},
        {INDIA, summer, calendar(2024, 7, 15, 17, 30, 0)},
        {INDIA, end_of_1979, calendar(1980, 1, 1, 5, 0, 0)},
        {INDIA, end_of_2107, latest},
        {AUSTRALIA_EASTERN, winter, calendar(2024, 1, 15, 23, 0, 0)},
        {AUSTRALIA_EASTERN, summer, calendar(2024, 7, 15, 22, 0, 0)},
        {AUSTRALIA_EASTERN, after_2038, calendar(2040, 7, 15, 22, 0, 0)},
        {AUSTRALIA_EASTERN, end_of_1979, calendar(1980, 1, 1, 10, 30, 0)},
        {AUSTRALIA_EASTERN, end_of_2107, latest},
    };
    // Declared outside the loop so that it lives past the last zone change, even when the ASSERT
    // below leaves the test early.
    const test::ZoneRestorer restorer;
    int checked = 0;
    for (const ZoneCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.zone << ", " << text_of(c.utc) << " UTC");
        // A zone this process cannot use is passed over; checked counts the cases really compared.
        if (!test::use_time_zone(c.zone)) continue;
        ++checked;
        const std::uint32_t fields = local_dos_date_time(file_time_of(c.utc));
        const SystemTime shown = unpack_dos_date_time(static_cast<std::uint16_t>(fields >> dos_time::DATE_SHIFT),
                                                      static_cast<std::uint16_t>(fields));
        EXPECT_EQ(text_of(shown), text_of(c.local_fields));
        // Read back as local time, fields within the range give the instant, in 2-second steps.
        const bool clamped = text_of(c.local_fields) == text_of(earliest) || text_of(c.local_fields) == text_of(latest);
        // Clamped fields no longer stand for the original instant, so there is nothing to read
        // back.
        if (clamped) continue;
        FileTime back{};
        ASSERT_TRUE(instant_of_local_dos_date_time(fields, &back));
        // Dividing and multiplying by 2 drops an odd second, as packing did. The instants that get
        // here all lie after 1970, so the division rounds down.
        EXPECT_EQ(unix_seconds(back), unix_seconds(file_time_of(c.utc)) / 2 * 2);
    }
    // Without the skip, a run that compared nothing would count as a pass.
    if (checked == 0) GTEST_SKIP() << "this process cannot use any of the zones (Windows runs it once per zone)";
}

}  // namespace
}  // namespace quillon

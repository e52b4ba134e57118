// Times: the clock, FILETIME <-> SYSTEMTIME by the Gregorian calendar, and UTC to local wall-clock time and back.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/platform.h"
#include "support/time_zone.h"

namespace quillon::platform {
namespace {

// File times count in ticks of 100 nanoseconds.
constexpr std::uint64_t TICKS_PER_SECOND = 10000000;
constexpr std::uint64_t TICKS_PER_MINUTE = 60 * TICKS_PER_SECOND;
constexpr std::uint64_t TICKS_PER_HOUR = 60 * TICKS_PER_MINUTE;
// 369 years with 89 leap days are 134,774 days of 86,400 seconds.
constexpr std::uint64_t SECONDS_FROM_1601_TO_1970 = 11644473600;

// The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
std::uint64_t ticks_of(const FileTime& time) {
    return (static_cast<std::uint64_t>(time.high_date_time) << 32) | time.low_date_time;
}

// The inverse of ticks_of(): the first cast keeps the low 32 bits, the second takes the rest. The
// order follows the fields of FileTime, low half first.
FileTime file_time_of(std::uint64_t ticks) {
    return FileTime{static_cast<std::uint32_t>(ticks), static_cast<std::uint32_t>(ticks >> 32)};
}

// The time from a clock other than the one under test: microseconds since 1970, ten ticks each,
// moved to the 1601 epoch.
std::uint64_t utc_now_ticks() {
    const auto since_1970 = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(since_1970).count()) * 10 +
           SECONDS_FROM_1601_TO_1970 * TICKS_PER_SECOND;
}

// Leaves day_of_week, the third field, at 0. Tests that care about the weekday keep it apart or
// set it themselves.
SystemTime calendar(std::uint16_t year, std::uint16_t month, std::uint16_t day, std::uint16_t hour = 0,
                    std::uint16_t minute = 0, std::uint16_t second = 0, std::uint16_t milliseconds = 0) {
    return SystemTime{year, month, 0, day, hour, minute, second, milliseconds};
}

// The weekday stands outside `time` because calendar() leaves it 0; it is compared only on the way
// back. Sunday is 0, so Monday, 1 January 1601, is 1.
struct KnownTime {
    SystemTime time;
    std::uint16_t day_of_week;
    std::uint64_t ticks;
};

// The rows run from tick 0 to the end of year 30827, the last year that is accepted whole. The
// 1970 row is 11,644,473,600 seconds times 10,000,000, and a fraction such as .789 s adds
// 7,890,000 ticks.
const KnownTime KNOWN_TIMES[] = {
    {calendar(1601, 1, 1), 1, 0},
    {calendar(1970, 1, 1), 4, 116444736000000000},
    {calendar(2000, 2, 29, 12, 34, 56, 789), 2, 125963012967890000},
    {calendar(2024, 12, 31, 23, 59, 59, 999), 2, 133801631999990000},
    {calendar(2100, 3, 1, 0, 0, 0, 1), 1, 157520160000010000},
    {calendar(9999, 12, 31, 23, 59, 59, 999), 5, 2650467743999990000},
    {calendar(30827, 12, 31, 23, 59, 59, 999), 5, 9223149887999990000},
};

TEST(CalendarTest, KnownTimesConvertBothWays) {
    for (const KnownTime& known : KNOWN_TIMES) {
        SCOPED_TRACE(testing::Message() << known.time.year << "-" << known.time.month << "-" << known.time.day);
        FileTime file_time{};
        ASSERT_TRUE(system_time_to_file_time(&known.time, &file_time)) << last_error();
        EXPECT_EQ(ticks_of(file_time), known.ticks);

        // Converts the file time just made rather than the known number, so the two functions are
        // also tested against each other.
        SystemTime back{};
        ASSERT_TRUE(file_time_to_system_time(&file_time, &back)) << last_error();
        EXPECT_EQ(back.year, known.time.year);
        EXPECT_EQ(back.month, known.time.month);
        EXPECT_EQ(back.day, known.time.day);
        EXPECT_EQ(back.day_of_week, known.day_of_week);
        EXPECT_EQ(back.hour, known.time.hour);
        EXPECT_EQ(back.minute, known.time.minute);
        EXPECT_EQ(back.second, known.time.second);
        EXPECT_EQ(back.milliseconds, known.time.milliseconds);
    }
}

TEST(CalendarTest, DayOfWeekIsIgnoredOnTheWayIn) {
    SystemTime time = calendar(1970, 1, 1);
    // That day was a Thursday, 4; the wrong 6 must neither be refused nor shift the result.
    time.day_of_week = 6;
    FileTime file_time{};
    ASSERT_TRUE(system_time_to_file_time(&time, &file_time));
    EXPECT_EQ(ticks_of(file_time), 116444736000000000u);
}

TEST(CalendarTest, SubMillisecondTicksAreDroppedOnTheWayOut) {
    // 1,239,999 ticks are 123.9999 ms, which must be cut to 123 and not rounded to 124.
    const FileTime file_time = file_time_of(116444736000000000 + 1239999);  // 0.1239999 s after 1970
    SystemTime time{};
    ASSERT_TRUE(file_time_to_system_time(&file_time, &time));
    EXPECT_EQ(time.second, 0);
    EXPECT_EQ(time.milliseconds, 123);
}

TEST(CalendarTest, LargestFileTimeConvertsAndBeyondIsRefused) {
    // The largest value with the top bit clear. One tick more, 0x8000000000000000, is the first
    // that has no calendar form.
    FileTime largest = file_time_of(0x7FFFFFFFFFFFFFFF);
    SystemTime time{};
    ASSERT_TRUE(file_time_to_system_time(&largest, &time));
    EXPECT_EQ(time.year, 30828);
    EXPECT_EQ(time.month, 9);
    EXPECT_EQ(time.day, 14);
    EXPECT_EQ(time.hour, 2);
    EXPECT_EQ(time.minute, 48);
    EXPECT_EQ(time.second, 5);
    EXPECT_EQ(time.milliseconds, 477);
    for (const std::uint64_t ticks : {0x8000000000000000, 0xFFFFFFFFFFFFFFFF}) {
        const FileTime beyond = file_time_of(ticks);
        EXPECT_FALSE(file_time_to_system_time(&beyond, &time)) << ticks;
    }
}

TEST(CalendarTest, InvalidFieldsAreRefused) {
    struct Case {
        const char* what;
        SystemTime time;
    };
    // Each row has one field out of range and the others valid, so nothing else can cause the
    // refusal. 1900 is no leap year, being divisible by 100 but not by 400, while 2000 is one and
    // still has no 30 February. Year 30828 is refused here although the largest file time falls in
    // it: the two directions have different ranges.
    const Case cases[] = {
        {"month 0", calendar(2024, 0, 1)},
        {"month 13", calendar(2024, 13, 1)},
        {"day 0", calendar(2024, 1, 0)},
        {"1 Jan 32", calendar(2024, 1, 32)},
        {"30 Apr 31", calendar(2024, 4, 31)},
        {"29 Feb in 2023", calendar(2023, 2, 29)},
        {"29 Feb in 1900", calendar(1900, 2, 29)},
        {"30 Feb in 2000", calendar(2000, 2, 30)},
        {"hour 24", calendar(2024, 1, 1, 24)},
        {"minute 60", calendar(2024, 1, 1, 0, 60)},
        {"second 60", calendar(2024, 1, 1, 0, 0, 60)},
        {"milliseconds 1000", calendar(2024, 1, 1, 0, 0, 0, 1000)},
        {"year 1600", calendar(1600, 12, 31)},
        {"year 30828", calendar(30828, 1, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FileTime file_time{};
        EXPECT_FALSE(system_time_to_file_time(&c.time, &file_time));
    }
    // The leap days that are valid.
    for (const SystemTime& time : {calendar(2000, 2, 29), calendar(2024, 2, 29), calendar(1604, 2, 29)}) {
        FileTime file_time{};
        EXPECT_TRUE(system_time_to_file_time(&time, &file_time)) << time.year;
    }
}

TEST(LocalTimeTest, NowIsUtcAndGoesToLocalTimeAndBack) {
    // The reading under test is taken between two readings of the other clock, so it must lie
    // between them; the order of these calls is what makes the comparison valid.
    const std::uint64_t before = utc_now_ticks();
    FileTime now{};
    utc_time_now(&now);
    const std::uint64_t after = utc_now_ticks();
    // The two clocks may round differently; allow a millisecond either way.
    EXPECT_GE(ticks_of(now) + TICKS_PER_SECOND / 1000, before);
    EXPECT_LE(ticks_of(now), after + TICKS_PER_SECOND / 1000);

    FileTime local{};
    ASSERT_TRUE(file_time_to_local_file_time(&now, &local)) << last_error();
    SystemTime calendar{};
    ASSERT_TRUE(file_time_to_system_time(&local, &calendar)) << "local time out of range";
    FileTime back{};
    ASSERT_TRUE(local_file_time_to_file_time(&local, &back)) << last_error();
    // Exact equality: the way to local time and back may not lose even the ticks below a
    // millisecond.
    EXPECT_EQ(ticks_of(back), ticks_of(now));
}

// The zone conversion refuses what file_time_to_system_time() refuses, instead of shifting the
// number anyway.
TEST(LocalTimeTest, TimesWithoutACalendarFormAreRefused) {
    const FileTime beyond = file_time_of(0x8000000000000000);
    FileTime local{};
    EXPECT_FALSE(file_time_to_local_file_time(&beyond, &local));
}

// Runs in whatever zone the machine has, so it checks properties of the offset instead of a known
// value. The same number is taken once as local time and once as UTC, and both differences are
// local minus UTC. If they are whole minutes, the trailing 1234 ticks have survived.
TEST(LocalTimeTest, ZoneOffsetIsWholeMinutesAndKeepsSubSecondTicks) {
    const FileTime given = file_time_of(133801631999991234);  // 2024-12-31 23:59:59.9991234
    FileTime utc{};
    ASSERT_TRUE(local_file_time_to_file_time(&given, &utc)) << last_error();
    FileTime local{};
    ASSERT_TRUE(file_time_to_local_file_time(&given, &local)) << last_error();
    // The subtraction is unsigned and wraps for zones west of UTC; the cast to a signed type turns
    // it into the negative offset. 14 hours is the largest offset in use, UTC+14.
    for (const std::int64_t offset : {static_cast<std::int64_t>(ticks_of(given) - ticks_of(utc)),
                                      static_cast<std::int64_t>(ticks_of(local) - ticks_of(given))}) {
        EXPECT_EQ(offset % static_cast<std::int64_t>(TICKS_PER_MINUTE), 0);
        EXPECT_LE(offset, static_cast<std::int64_t>(14 * TICKS_PER_HOUR));
        EXPECT_GE(offset, -static_cast<std::int64_t>(14 * TICKS_PER_HOUR));
    }
}

// Central European time with its summer time rules (the POSIX form of Europe/Berlin's rules).
constexpr const char* CENTRAL_EUROPE = "CET-1CEST,M3.5.0,M10.5.0/3";

// Runs the test body in a fixed zone and restores the process's zone afterwards.
class FixedZoneTest : public ::testing::Test {
protected:
    // A skip in SetUp() also keeps the test body from running, so no test of this fixture runs in
    // a zone it did not choose.
    void SetUp() override {
        if (!test::use_time_zone(CENTRAL_EUROPE)) {
            GTEST_SKIP() << "the process cannot choose its time zone here; Windows applies the machine's";
        }
    }

private:
    // Has to be a member: it is constructed before SetUp() changes the zone and destroyed after
    // the test body, even when an assertion ends that early.
    test::ZoneRestorer restorer_;
};

TEST_F(FixedZoneTest, LocalTimeIsTakenInTheZoneInForceThen) {
    struct Case {
        const char* what;
        SystemTime local;
        SystemTime utc;
    };
    // The offset must come from the date being converted, not from today's. In the third row 01:30
    // on 1 August less two hours falls in July, and the new year row crosses a year in the same
    // way. The last lies past January 2038, where a signed 32-bit count of seconds since 1970
    // ends.
    const Case cases[] = {
        {"winter, UTC+1", calendar(2024, 1, 15, 12, 0, 0, 250), calendar(2024, 1, 15, 11, 0, 0, 250)},
        {"summer, UTC+2", calendar(2024, 7, 15, 12, 0, 0), calendar(2024, 7, 15, 10, 0, 0)},
        {"before midnight in summer", calendar(2024, 8, 1, 1, 30, 0), calendar(2024, 7, 31, 23, 30, 0)},
        {"new year", calendar(2025, 1, 1, 0, 30, 0), calendar(2024, 12, 31, 23, 30, 0)},
        {"summer after 2038", calendar(2040, 7, 15, 12, 0, 0), calendar(2040, 7, 15, 10, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FileTime local{};
        FileTime utc{};
        ASSERT_TRUE(system_time_to_file_time(&c.local, &local));
        ASSERT_TRUE(system_time_to_file_time(&c.utc, &utc));
        FileTime converted{};
        ASSERT_TRUE(local_file_time_to_file_time(&local, &converted)) << last_error();
        EXPECT_EQ(ticks_of(converted), ticks_of(utc));
        ASSERT_TRUE(file_time_to_local_file_time(&utc, &converted)) << last_error();
        EXPECT_EQ(ticks_of(converted), ticks_of(local));
    }
}

TEST_F(FixedZoneTest, EveryMinuteOfTheChangeoverDaysFollowsTheRules) {
    // Minute after minute, as an archive's entries come: times of one hour follow each other, and
    // the hour the clocks skip or repeat may take either offset.
    struct Day {
        std::uint16_t month, day;
        std::uint64_t before, after;  // offsets before 02:00 and from 03:00, in hours
    };
    // On 31 March 2024 the offset goes from one hour to two, on 27 October from two back to one.
    for (const Day& day : {Day{3, 31, 1, 2}, Day{10, 27, 2, 1}}) {
        for (std::uint16_t minute = 0; minute < 24 * 60; ++minute) {
            const auto hour = static_cast<std::uint16_t>(minute / 60);
            // Half a minute past, so that the times do not fall on the changeover itself.
            const SystemTime wall = calendar(2024, day.month, day.day, hour, minute % 60, 30);
            SCOPED_TRACE(testing::Message() << day.month << "-" << day.day << " " << hour << ":" << minute % 60);
            FileTime local{};
            ASSERT_TRUE(system_time_to_file_time(&wall, &local));
            FileTime utc{};
            ASSERT_TRUE(local_file_time_to_file_time(&local, &utc)) << last_error();
            // Local time is ahead of UTC all year in this zone, so the unsigned difference does
            // not wrap.
            const std::uint64_t offset = (ticks_of(local) - ticks_of(utc)) / TICKS_PER_HOUR;
            // On 31 March 01:59:30 must give 1 and 03:00:30 must give 2. Between 02:00 and 03:00
            // either is accepted, since that hour does not exist in March and occurs twice in
            // October.
            const bool expected = hour < 2    ? offset == day.before
                                  : hour >= 3 ? offset == day.after
                                              : offset == 1 || offset == 2;
            EXPECT_TRUE(expected) << offset;
        }
    }
}

// The same file time is converted before and after the zone changes, so an offset remembered from
// the first zone would show.
TEST_F(FixedZoneTest, AnotherZoneChosenLaterIsFollowed) {
    const SystemTime wall = calendar(2024, 1, 15, 12, 0, 0);
    FileTime given{};
    ASSERT_TRUE(system_time_to_file_time(&wall, &given));
    FileTime utc{};
    FileTime local{};
    ASSERT_TRUE(local_file_time_to_file_time(&given, &utc));
    ASSERT_TRUE(file_time_to_local_file_time(&given, &local));
    // Taken as local time, noon is 11:00 UTC; taken as UTC, it is 13:00 local.
    EXPECT_EQ(ticks_of(given) - ticks_of(utc), TICKS_PER_HOUR);
    EXPECT_EQ(ticks_of(local) - ticks_of(given), TICKS_PER_HOUR);
    // In this notation the number is what is added to local time to reach UTC, so 5 lies west and
    // the -1 of CENTRAL_EUROPE east.
    if (!test::use_time_zone("EST5EDT,M3.2.0,M11.1.0")) GTEST_SKIP() << "one zone per process here";
    ASSERT_TRUE(local_file_time_to_file_time(&given, &utc));
    ASSERT_TRUE(file_time_to_local_file_time(&given, &local));
    // The operands are swapped against the checks above because UTC is now the later time: noon
    // local is 17:00 UTC, and noon UTC is 07:00 local. The unsigned differences stay positive.
    EXPECT_EQ(ticks_of(utc) - ticks_of(given), 5 * TICKS_PER_HOUR);
    EXPECT_EQ(ticks_of(given) - ticks_of(local), 5 * TICKS_PER_HOUR);
}

TEST_F(FixedZoneTest, SubSecondTicksSurvive) {
    const SystemTime wall = calendar(2024, 1, 15, 12, 0, 0);
    FileTime given{};
    ASSERT_TRUE(system_time_to_file_time(&wall, &given));
    // Adds 0.1234567 s, which has digits below a millisecond; a detour through SystemTime alone
    // would drop them, and the difference would not be exactly one hour.
    given = file_time_of(ticks_of(given) + 1234567);
    FileTime converted{};
    ASSERT_TRUE(local_file_time_to_file_time(&given, &converted));
    EXPECT_EQ(ticks_of(given) - ticks_of(converted), TICKS_PER_HOUR);
    ASSERT_TRUE(file_time_to_local_file_time(&given, &converted));
    EXPECT_EQ(ticks_of(converted) - ticks_of(given), TICKS_PER_HOUR);
}

// The date is that of the run, so either offset of the zone is right, depending on the season.
TEST_F(FixedZoneTest, LocalTimeOfNowFollowsTheZone) {
    FileTime now{};
    utc_time_now(&now);
    FileTime local{};
    ASSERT_TRUE(file_time_to_local_file_time(&now, &local));
    const auto offset = static_cast<std::int64_t>(ticks_of(local) - ticks_of(now));
    // CET is one hour ahead of UTC, CEST two.
    EXPECT_TRUE(offset == static_cast<std::int64_t>(TICKS_PER_HOUR) ||
                offset == static_cast<std::int64_t>(2 * TICKS_PER_HOUR))
        << offset;
}

}  // namespace
}  // namespace quillon::platform

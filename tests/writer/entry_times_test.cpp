// Entry times and attributes: MS-DOS packing, Unix seconds, the attribute bits, the folder rule.
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "writer/entry_times.h"

namespace quillon {
namespace {

platform::FileTime file_time_of(std::uint16_t year, std::uint16_t month, std::uint16_t day, std::uint16_t hour,
                                std::uint16_t minute, std::uint16_t second) {
    const platform::SystemTime calendar{year, month, 0, day, hour, minute, second, 0};
    platform::FileTime time{};
    EXPECT_TRUE(platform::system_time_to_file_time(&calendar, &time));
    return time;
}

platform::FileTime ticks(std::int64_t value) {
    const auto bits = static_cast<std::uint64_t>(value);
    return {static_cast<std::uint32_t>(bits), static_cast<std::uint32_t>(bits >> 32)};
}

struct DosCase {
    std::uint16_t year, month, day, hour, minute, second;
    std::uint16_t date, time;
};

TEST(DosDateTimeTest, PacksTheCalendarFieldsOfTheTime) {
    const DosCase cases[] = {
        {2024, 5, 17, 13, 45, 59, 0x58B1, 0x6DBD},  // seconds halved and rounded down: 29
        {1980, 1, 1, 0, 0, 0, 0x0021, 0x0000},
        {2107, 12, 31, 23, 59, 58, 0xFF9F, 0xBF7D},
        {1979, 12, 31, 23, 59, 58, 0xFF9F, 0xBF7D},  // year field (1979 - 1980) mod 128 = 127
        {2108, 1, 1, 0, 0, 1, 0x0021, 0x0000},       // 128 wraps to 0
    };
    for (const DosCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day << " " << c.hour << ":" << c.minute
                                        << ":" << c.second);
        const std::uint32_t packed = to_dos_date_time(file_time_of(c.year, c.month, c.day, c.hour, c.minute, c.second));
        EXPECT_EQ(packed >> 16, c.date);
        EXPECT_EQ(packed & 0xFFFF, c.time);
    }
}

TEST(DosDateTimeTest, TimeWithoutCalendarFormGivesTheEarliestDosTime) {
    EXPECT_EQ(to_dos_date_time({0, 0x80000000}), 0x00210000u);
}

TEST(UnixSecondsTest, CountsFrom1970RoundingTowardZero) {
    const std::int64_t epoch = 116444736000000000;
    EXPECT_EQ(unix_seconds(ticks(epoch)), 0);
    EXPECT_EQ(unix_seconds(file_time_of(2024, 5, 17, 13, 45, 59)), 1715953559);
    EXPECT_EQ(unix_seconds(ticks(epoch + 19999999)), 1);
    EXPECT_EQ(unix_seconds(ticks(epoch - 5000000)), 0);  // half a second before 1970
    EXPECT_EQ(unix_seconds(ticks(epoch - 25000000)), -2);
    EXPECT_EQ(unix_seconds(ticks(0)), -11644473600);
}

TEST(ExternalAttributesTest, MapsMsDosBitsAndUnixMode) {
    struct Case {
        std::uint32_t windows;
        bool execute;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {platform::FILE_ATTRIBUTE_READONLY | platform::FILE_ATTRIBUTE_HIDDEN, false, 0x81000003},
        {platform::FILE_ATTRIBUTE_ARCHIVE, false, 0x81800020},
        {platform::FILE_ATTRIBUTE_NORMAL, false, 0x81800000},
        {platform::FILE_ATTRIBUTE_SYSTEM | platform::FILE_ATTRIBUTE_ARCHIVE, true, 0x81C00024},
        {platform::FILE_ATTRIBUTE_DIRECTORY, false, 0x41800010},
        {platform::FILE_ATTRIBUTE_ARCHIVE | 0x2000 /* not content indexed */ | 0x100 /* temporary */, false,
         0x81800020},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.windows << " execute " << c.execute);
        EXPECT_EQ(external_attributes_of(c.windows, c.execute), c.expected);
    }
    EXPECT_EQ(FOLDER_ENTRY_ATTRIBUTES, 0x41C00010u);
}

// The folder entry's MS-DOS fields show the local wall-clock time, and its Unix times count
// that same wall-clock reading as if it were UTC.
TEST(FolderTimesTest, TakeTheLocalWallClockAsItStands) {
    platform::SystemTime before{}, after{};
    platform::local_time_now(&before);
    const EntryTimes times = current_local_times();
    platform::local_time_now(&after);
    platform::FileTime before_time{}, after_time{};
    ASSERT_TRUE(platform::system_time_to_file_time(&before, &before_time));
    ASSERT_TRUE(platform::system_time_to_file_time(&after, &after_time));

    EXPECT_LE(unix_seconds(before_time), times.modify_time);
    EXPECT_GE(unix_seconds(after_time), times.modify_time);
    EXPECT_EQ(times.access_time, times.modify_time);
    EXPECT_EQ(times.create_time, times.modify_time);
    EXPECT_LE(to_dos_date_time(before_time), times.dos_date_time);
    EXPECT_GE(to_dos_date_time(after_time), times.dos_date_time);
}

}  // namespace
}  // namespace quillon

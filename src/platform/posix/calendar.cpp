// Calendar time <-> FILETIME by pure arithmetic on the proleptic Gregorian calendar from 1601.
//
// Day numbers are counted in 400-year eras, each 146,097 days long, starting on 1 March, so
// the leap day falls at the end of the counted year and the month lengths from March on
// follow the fixed 153-days-per-5-months pattern (31 30 31 30 31 | 31 30 31 30 31 | 31 28/29).
// An era that starts on 1 March 1600 contains 1601-01-01 as its day 306.
#include "platform/calendar_rules.h"
#include "platform/posix/posix_internal.h"

namespace quillon::platform {

namespace posix {

namespace {

constexpr std::int64_t DAYS_PER_ERA = 146097;  // 400 Gregorian years
constexpr std::int64_t YEARS_PER_ERA = 400;
constexpr std::int64_t DAYS_PER_YEAR = 365;
constexpr std::int64_t DAYS_PER_FIVE_MONTHS = 153;  // March to July, August to December
constexpr int FIRST_ERA_YEAR = 1600;                // the era that holds 1601 starts on 1600-03-01
constexpr std::int64_t DAY_OF_1601_IN_ERA = 306;    // 1601-01-01, counted from 1600-03-01
constexpr int MONTHS_BEFORE_MARCH = 2;              // January and February close the counted year
constexpr int MONTHS_PER_YEAR = 12;
// Offsets of the last day of the first 4-year, 100-year and 400-year cycle of an era, where the
// plain 365-day count runs one day ahead of the calendar.
constexpr std::int64_t LAST_DAY_OF_FOUR_YEARS = 1460;
constexpr std::int64_t LAST_DAY_OF_CENTURY = 36524;
constexpr std::int64_t LAST_DAY_OF_ERA = DAYS_PER_ERA - 1;

// Day of the counted year (0 = 1 March) of a month shifted to start in March (0 = March).
std::int64_t days_before_shifted_month(int shifted_month) { return (DAYS_PER_FIVE_MONTHS * shifted_month + 2) / 5; }

}  // namespace

std::int64_t days_since_1601(int year, int month, int day) {
    const int counted_year = month <= MONTHS_BEFORE_MARCH ? year - 1 : year;
    const int shifted_month = month <= MONTHS_BEFORE_MARCH ? month + MONTHS_PER_YEAR - 3 : month - 3;
    const std::int64_t years = counted_year - FIRST_ERA_YEAR;
    const std::int64_t era = years / YEARS_PER_ERA;
    const std::int64_t year_of_era = years % YEARS_PER_ERA;
    const std::int64_t day_of_year = days_before_shifted_month(shifted_month) + day - 1;
    const std::int64_t day_of_era = year_of_era * DAYS_PER_YEAR + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * DAYS_PER_ERA + day_of_era - DAY_OF_1601_IN_ERA;
}

void date_of_day(std::int64_t days, int* year, int* month, int* day) {
    const std::int64_t since_era_start = days + DAY_OF_1601_IN_ERA;
    const std::int64_t era = since_era_start / DAYS_PER_ERA;
    const std::int64_t day_of_era = since_era_start % DAYS_PER_ERA;
    const std::int64_t year_of_era = (day_of_era - day_of_era / LAST_DAY_OF_FOUR_YEARS +
                                      day_of_era / LAST_DAY_OF_CENTURY - day_of_era / LAST_DAY_OF_ERA) /
                                     DAYS_PER_YEAR;
    const std::int64_t day_of_year = day_of_era - (DAYS_PER_YEAR * year_of_era + year_of_era / 4 - year_of_era / 100);
    const std::int64_t shifted_month = (5 * day_of_year + 2) / DAYS_PER_FIVE_MONTHS;
    *day = static_cast<int>(day_of_year - days_before_shifted_month(static_cast<int>(shifted_month)) + 1);
    *month =
        static_cast<int>(shifted_month < MONTHS_PER_YEAR - MONTHS_BEFORE_MARCH ? shifted_month + 3 : shifted_month - 9);
    *year =
        static_cast<int>(FIRST_ERA_YEAR + era * YEARS_PER_ERA + year_of_era + (*month <= MONTHS_BEFORE_MARCH ? 1 : 0));
}

}  // namespace posix

namespace {

constexpr std::uint64_t TICKS_PER_MILLISECOND = 10000;
constexpr auto TICKS_PER_SECOND = static_cast<std::uint64_t>(FILETIME_TICKS_PER_SECOND);
constexpr std::uint64_t SECONDS_PER_MINUTE = 60;
constexpr std::uint64_t SECONDS_PER_HOUR = 3600;
constexpr std::uint64_t SECONDS_PER_DAY = 86400;
constexpr std::uint64_t FIRST_INVALID_TICKS = 0x8000000000000000;  // FileTimeToSystemTime's limit
constexpr int DAYS_PER_WEEK = 7;
constexpr int MONDAY = 1;  // 1601-01-01 was a Monday

}  // namespace

bool system_time_to_file_time(const SystemTime* time, FileTime* file_time) {
    if (time == nullptr || file_time == nullptr || !is_valid_calendar_time(*time)) {
        set_last_error(ERROR_INVALID_PARAMETER);
        return false;
    }
    const auto days = static_cast<std::uint64_t>(posix::days_since_1601(time->year, time->month, time->day));
    const std::uint64_t seconds =
        days * SECONDS_PER_DAY + time->hour * SECONDS_PER_HOUR + time->minute * SECONDS_PER_MINUTE + time->second;
    *file_time = posix::file_time_of(seconds * TICKS_PER_SECOND + time->milliseconds * TICKS_PER_MILLISECOND);
    return true;
}

bool file_time_to_system_time(const FileTime* file_time, SystemTime* time) {
    if (file_time == nullptr || time == nullptr || posix::ticks_of(*file_time) >= FIRST_INVALID_TICKS) {
        set_last_error(ERROR_INVALID_PARAMETER);
        return false;
    }
    const std::uint64_t ticks = posix::ticks_of(*file_time);
    const std::uint64_t seconds = ticks / TICKS_PER_SECOND;
    const auto days = static_cast<std::int64_t>(seconds / SECONDS_PER_DAY);
    const std::uint64_t second_of_day = seconds % SECONDS_PER_DAY;
    int year = 0;
    int month = 0;
    int day = 0;
    posix::date_of_day(days, &year, &month, &day);
    time->year = static_cast<std::uint16_t>(year);
    time->month = static_cast<std::uint16_t>(month);
    time->day = static_cast<std::uint16_t>(day);
    time->day_of_week = static_cast<std::uint16_t>((days + MONDAY) % DAYS_PER_WEEK);
    time->hour = static_cast<std::uint16_t>(second_of_day / SECONDS_PER_HOUR);
    time->minute = static_cast<std::uint16_t>(second_of_day % SECONDS_PER_HOUR / SECONDS_PER_MINUTE);
    time->second = static_cast<std::uint16_t>(second_of_day % SECONDS_PER_MINUTE);
    time->milliseconds = static_cast<std::uint16_t>(ticks % TICKS_PER_SECOND / TICKS_PER_MILLISECOND);
    return true;
}

}  // namespace quillon::platform

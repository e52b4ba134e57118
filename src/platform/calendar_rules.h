// The calendar fields SystemTimeToFileTime accepts, shared by both backends: the Windows one
// checks them itself because not every implementation of the call refuses an impossible day.
#pragma once

#include "platform/platform.h"

namespace quillon::platform {

constexpr int FIRST_CALENDAR_YEAR = 1601;  // the FILETIME epoch
constexpr int LAST_CALENDAR_YEAR = 30827;  // the last whole year below 0x8000000000000000 ticks

inline bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

inline int days_in_month(int year, int month) {
    constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : DAYS[month - 1];
}

// True when every field is within its range (day_of_week is not looked at).
inline bool is_valid_calendar_time(const SystemTime& time) {
    return time.year >= FIRST_CALENDAR_YEAR && time.year <= LAST_CALENDAR_YEAR && time.month >= 1 && time.month <= 12 &&
           time.day >= 1 && time.day <= days_in_month(time.year, time.month) && time.hour < 24 && time.minute < 60 &&
           time.second < 60 && time.milliseconds < 1000;
}

}  // namespace quillon::platform

// The time forms of ZIP headers beside the system's FILETIME: the MS-DOS date and time fields
// and the Unix seconds of the extended timestamp field, both ways.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace quillon {

// MS-DOS date (16 bits): year - 1980 in bits 9-15, month (1-12) in bits 5-8, day (1-31) in
// bits 0-4. MS-DOS time (16 bits): hour in bits 11-15, minute in bits 5-10, second / 2 in
// bits 0-4. The packed form used across this library holds the date in the high 16 bits and
// the time in the low 16, as the central header's two fields read as one 32-bit value.
namespace dos_time {
constexpr unsigned YEAR_SHIFT = 9;
constexpr unsigned YEAR_MASK = 0x7F;
constexpr unsigned MONTH_SHIFT = 5;
constexpr unsigned MONTH_MASK = 0x0F;
constexpr unsigned DAY_MASK = 0x1F;
constexpr unsigned HOUR_SHIFT = 11;
constexpr unsigned HOUR_MASK = 0x1F;
constexpr unsigned MINUTE_SHIFT = 5;
constexpr unsigned MINUTE_MASK = 0x3F;
constexpr unsigned HALF_SECOND_MASK = 0x1F;
constexpr unsigned SECONDS_PER_STEP = 2;
constexpr unsigned DATE_SHIFT = 16;  // of the date in the packed form
constexpr int FIRST_YEAR = 1980;
constexpr int LAST_YEAR = FIRST_YEAR + static_cast<int>(YEAR_MASK);  // 2107
}  // namespace dos_time

// The packed MS-DOS date and time of a calendar time, clamped to what the fields hold: a time
// before 1980 gives 1980-01-01 00:00:00, one after 2107 gives 2107-12-31 23:59:58. Seconds are
// halved, rounding down.
std::uint32_t pack_dos_date_time(const platform::SystemTime& calendar);

// The calendar fields of an MS-DOS date and time, as they stand: a month or day of 0 stays 0.
platform::SystemTime unpack_dos_date_time(std::uint16_t date, std::uint16_t time);

// The packed MS-DOS date and time of the calendar fields of time as it stands, without any
// time zone conversion. A FILETIME that has no calendar form gives 1980-01-01 00:00:00.
std::uint32_t to_dos_date_time(const platform::FileTime& time);

// The packed MS-DOS date and time of the UTC instant utc in local wall-clock time, the form
// every reader takes the fields in. An instant without a local calendar form gives
// 1980-01-01 00:00:00.
std::uint32_t local_dos_date_time(const platform::FileTime& utc);

// The UTC instant of packed MS-DOS date and time fields read as local wall-clock time, as they
// are written: the reverse of local_dos_date_time. False when the fields are not a calendar
// time or their local time has no UTC instant, leaving *utc 0.
bool instant_of_local_dos_date_time(std::uint32_t dos_date_time, platform::FileTime* utc);

// The FILETIME of an MS-DOS date and time as they stand (local time, for the fields as written).
// False when they are not a calendar time (month or day 0, say), leaving *time 0.
bool dos_to_filetime(std::uint16_t date, std::uint16_t time, platform::FileTime* file_time);

// Seconds since 1970-01-01 00:00 UTC of a FILETIME, rounded toward zero (negative before 1970).
std::int64_t unix_seconds(const platform::FileTime& time);

// The FILETIME of seconds since 1970-01-01 00:00 UTC, for any time from 1601 to 30827.
platform::FileTime file_time_of_unix(std::int64_t seconds);

}  // namespace quillon

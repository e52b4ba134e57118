// MS-DOS date and time and Unix seconds to and from FILETIME.
#include "zipformat/time_forms.h"

#include "platform/platform.h"

namespace quillon {
namespace {

// Converts between calendar fields, packed MS-DOS values, FILETIME ticks and Unix seconds. Packing
// goes from FILETIME through SystemTime to bit fields, and unpacking runs the same way back, with
// the platform calls doing calendar and time zone work. Failed conversions towards MS-DOS give the
// earliest date; those towards FILETIME give false and a zero time.
constexpr std::int64_t UNIX_EPOCH_TICKS =
    platform::UNIX_EPOCH_IN_FILETIME_SECONDS * platform::FILETIME_TICKS_PER_SECOND;

// Nothing is masked here, so an oversized field would spill into its neighbour and a year before
// 1980 would wrap; callers bound the year first. 2024-03-15 13:45:31 gives date 0x586F and clock
// 0x6DAF, packed as 0x586F6DAF.
constexpr std::uint32_t pack(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                             unsigned second) {
    using namespace dos_time;
    const std::uint32_t date = (year - FIRST_YEAR) << YEAR_SHIFT | (month << MONTH_SHIFT) | day;
    const std::uint32_t clock = hour << HOUR_SHIFT | minute << MINUTE_SHIFT | second / SECONDS_PER_STEP;
    return date << DATE_SHIFT | clock;
}

constexpr std::uint32_t EARLIEST = pack(dos_time::FIRST_YEAR, 1, 1, 0, 0, 0);
constexpr std::uint32_t LATEST = pack(dos_time::LAST_YEAR, 12, 31, 23, 59, 58);

std::uint64_t ticks_of(const platform::FileTime& time) {
    return platform::joined_halves(time.high_date_time, time.low_date_time);
}

}  // namespace

std::uint32_t pack_dos_date_time(const platform::SystemTime& calendar) {
    if (calendar.year < dos_time::FIRST_YEAR) return EARLIEST;
    if (calendar.year > dos_time::LAST_YEAR) return LATEST;
    return pack(calendar.year, calendar.month, calendar.day, calendar.hour, calendar.minute, calendar.second);
}

platform::SystemTime unpack_dos_date_time(std::uint16_t date, std::uint16_t time) {
    using namespace dos_time;
    platform::SystemTime calendar{};
    calendar.year = static_cast<std::uint16_t>(((date >> YEAR_SHIFT) & YEAR_MASK) + FIRST_YEAR);
    calendar.month = static_cast<std::uint16_t>((date >> MONTH_SHIFT) & MONTH_MASK);
    calendar.day = static_cast<std::uint16_t>(date & DAY_MASK);
    calendar.hour = static_cast<std::uint16_t>((time >> HOUR_SHIFT) & HOUR_MASK);
    calendar.minute = static_cast<std::uint16_t>((time >> MINUTE_SHIFT) & MINUTE_MASK);
    // Five bits reach 31, so a malformed field can give 62 seconds; nothing is checked here.
    calendar.second = static_cast<std::uint16_t>((time & HALF_SECOND_MASK) * SECONDS_PER_STEP);
    return calendar;
}

std::uint32_t to_dos_date_time(const platform::FileTime& time) {
    platform::SystemTime calendar{};
    if (!platform::file_time_to_system_time(&time, &calendar)) return EARLIEST;
    return pack_dos_date_time(calendar);
}

std::uint32_t local_dos_date_time(const platform::FileTime& utc) {
    platform::FileTime local{};
    // The shift to local time must come first, since the next step applies no time zone.
    if (!platform::file_time_to_local_file_time(&utc, &local)) return EARLIEST;
    return to_dos_date_time(local);
}

bool dos_to_filetime(std::uint16_t date, std::uint16_t time, platform::FileTime* file_time) {
    const platform::SystemTime calendar = unpack_dos_date_time(date, time);
    if (platform::system_time_to_file_time(&calendar, file_time)) return true;
    *file_time = platform::FileTime{0, 0};
    return false;
}

bool instant_of_local_dos_date_time(std::uint32_t dos_date_time, platform::FileTime* utc) {
    platform::FileTime local{};
    // The narrowing cast of the second argument keeps the low 16 bits, the time. The zone
    // conversion runs only if the fields formed a valid date.
    if (dos_to_filetime(static_cast<std::uint16_t>(dos_date_time >> dos_time::DATE_SHIFT),
                        static_cast<std::uint16_t>(dos_date_time), &local) &&
        platform::local_file_time_to_file_time(&local, utc)) {
        return true;
    }
    *utc = platform::FileTime{0, 0};
    return false;
}

// The cast to signed keeps times before 1970 negative instead of wrapping; half a second before
// 1970 gives 0, not -1.
std::int64_t unix_seconds(const platform::FileTime& time) {
    // C++ division rounds toward zero.
    return (static_cast<std::int64_t>(ticks_of(time)) - UNIX_EPOCH_TICKS) / platform::FILETIME_TICKS_PER_SECOND;
}

// The epoch shift is added before scaling to ticks, so seconds back to 1601 stay non-negative for
// the unsigned cast.
platform::FileTime file_time_of_unix(std::int64_t seconds) {
    const auto ticks = static_cast<std::uint64_t>((seconds + platform::UNIX_EPOCH_IN_FILETIME_SECONDS) *
                                                  platform::FILETIME_TICKS_PER_SECOND);
    return {platform::low_half(ticks), platform::high_half(ticks)};
}

}  // namespace quillon

// The clock, the time zone and calendar conversion through the system.
#include "platform/calendar_rules.h"
#include "platform/win32/kernel32.h"

namespace quillon::platform {

namespace {

constexpr std::uint64_t TICKS_PER_MILLISECOND = 10000;

std::uint64_t ticks_of(const FileTime& time) { return joined_halves(time.high_date_time, time.low_date_time); }

using ZoneConversion = kernel32::BOOL(__stdcall*)(const void*, const SystemTime*, SystemTime*);

// from through convert, by way of the calendar: the zone functions take SYSTEMTIMEs, which end
// at milliseconds, so the ticks below a millisecond come back afterwards.
bool convert_in_zone(ZoneConversion convert, const FileTime* from, FileTime* to) {
    if (from == nullptr || to == nullptr) {
        set_last_error(ERROR_INVALID_PARAMETER);
        return false;
    }
    SystemTime given{};
    SystemTime converted{};
    FileTime whole{};
    if (!kernel32::FileTimeToSystemTime(from, &given) || !convert(nullptr, &given, &converted) ||
        !system_time_to_file_time(&converted, &whole)) {
        return false;
    }
    const std::uint64_t ticks = ticks_of(whole) + ticks_of(*from) % TICKS_PER_MILLISECOND;
    *to = FileTime{low_half(ticks), high_half(ticks)};
    return true;
}

}  // namespace

void utc_time_now(FileTime* time) { kernel32::GetSystemTimeAsFileTime(time); }

// The fields are checked here first: Wine's SystemTimeToFileTime accepts 29 February of any
// year and the year 30828, which Windows refuses.
bool system_time_to_file_time(const SystemTime* time, FileTime* file_time) {
    if (time == nullptr || !is_valid_calendar_time(*time)) {
        set_last_error(ERROR_INVALID_PARAMETER);
        return false;
    }
    return kernel32::SystemTimeToFileTime(time, file_time) != 0;
}

bool file_time_to_system_time(const FileTime* file_time, SystemTime* time) {
    return kernel32::FileTimeToSystemTime(file_time, time) != 0;
}

// Not FileTimeToLocalFileTime and LocalFileTimeToFileTime: those apply the offset in force now,
// so a winter time read in summer would come out an hour off.
bool file_time_to_local_file_time(const FileTime* utc, FileTime* local) {
    return convert_in_zone(kernel32::SystemTimeToTzSpecificLocalTime, utc, local);
}

bool local_file_time_to_file_time(const FileTime* local, FileTime* utc) {
    return convert_in_zone(kernel32::TzSpecificLocalTimeToSystemTime, local, utc);
}

}  // namespace quillon::platform

// The clock, the time zone and calendar conversion through the system.
#include "platform/calendar_rules.h"
#include "platform/win32/kernel32.h"

namespace quillon::platform {

void local_time_now(SystemTime* time) { kernel32::GetLocalTime(time); }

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

bool local_file_time_to_file_time(const FileTime* local, FileTime* utc) {
    return kernel32::LocalFileTimeToFileTime(local, utc) != 0;
}

}  // namespace quillon::platform

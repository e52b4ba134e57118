// The clock, the time zone (UTC to local wall-clock time and back) and the system's file times as FILETIME.
#include <fcntl.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <string>

#include "platform/posix/posix_internal.h"

namespace quillon::platform {

namespace {

constexpr auto TICKS_PER_SECOND = static_cast<std::uint64_t>(FILETIME_TICKS_PER_SECOND);
constexpr std::uint64_t NANOSECONDS_PER_TICK = 100;
constexpr std::int64_t SECONDS_FROM_1601_TO_1970 = UNIX_EPOCH_IN_FILETIME_SECONDS;
constexpr int TM_YEAR_BASE = 1900;
constexpr std::uint64_t FIRST_INVALID_TICKS = 0x8000000000000000;  // as FileTimeToSystemTime
constexpr std::uint64_t SECONDS_PER_MINUTE = 60;
constexpr std::uint64_t SECONDS_PER_HOUR = 3600;
constexpr std::uint64_t SECONDS_PER_DAY = 86400;

// The TZ setting a conversion was made under.
struct ZoneSetting {
    bool set = false;
    std::string zone;  // TZ as it was, when set

    bool is_current() const {
        const char* now = std::getenv("TZ");
        return now == nullptr ? !set : set && zone == now;
    }
    void take_current() {
        const char* now = std::getenv("TZ");
        set = now != nullptr;
        zone = now != nullptr ? now : "";
    }
};

// mktime reloads the zone's rules on every call (glibc looks at /etc/localtime again whenever TZ
// is unset, one system call each time), and unpacking converts one time per entry, most of them
// in a few hours. So each thread keeps the UTC start of the last local hour it converted, with
// the zone setting it was found under; a time in that hour is taken from it only when
// localtime_r, which uses the rules already loaded, shows it as the very wall-clock time asked
// for, and otherwise (another hour or zone, a time the clocks skipped, an offset that changes
// within the hour) mktime decides.
struct LastHour {
    bool known = false;
    ZoneSetting zone;
    std::uint64_t local_hour = 0;  // local seconds since 1601, divided by SECONDS_PER_HOUR
    std::int64_t utc_start = 0;    // its first second, in Unix seconds
};
thread_local LastHour last_hour;

// The zone setting under which this thread last called tzset.
thread_local ZoneSetting zone_loaded;

// Whether instant (Unix seconds) shows as wall_clock in the process's zone.
bool shows_as(std::int64_t instant, const tm& wall_clock) {
    const time_t time = static_cast<time_t>(instant);
    tm local{};
    if (localtime_r(&time, &local) == nullptr) return false;
    return local.tm_year == wall_clock.tm_year && local.tm_mon == wall_clock.tm_mon &&
           local.tm_mday == wall_clock.tm_mday && local.tm_hour == wall_clock.tm_hour &&
           local.tm_min == wall_clock.tm_min && local.tm_sec == wall_clock.tm_sec;
}

}  // namespace

namespace posix {

std::uint64_t ticks_of(const FileTime& time) { return joined_halves(time.high_date_time, time.low_date_time); }

FileTime file_time_of(std::uint64_t ticks) { return FileTime{low_half(ticks), high_half(ticks)}; }

FileTime file_time_from_timespec(const timespec& time) {
    const std::int64_t seconds = static_cast<std::int64_t>(time.tv_sec) + SECONDS_FROM_1601_TO_1970;
    if (seconds < 0) return FileTime{0, 0};
    return file_time_of(static_cast<std::uint64_t>(seconds) * TICKS_PER_SECOND +
                        static_cast<std::uint64_t>(time.tv_nsec) / NANOSECONDS_PER_TICK);
}

timespec timespec_from_file_time(const FileTime& time) {
    const std::uint64_t ticks = ticks_of(time);
    timespec result{};
    result.tv_sec =
        static_cast<time_t>(static_cast<std::int64_t>(ticks / TICKS_PER_SECOND) - SECONDS_FROM_1601_TO_1970);
    result.tv_nsec = static_cast<long>(ticks % TICKS_PER_SECOND * NANOSECONDS_PER_TICK);
    return result;
}

FileTime creation_time(int descriptor, const char* name, const struct stat& status) {
#ifdef STATX_BTIME
    struct statx extended;
    const int flags = name[0] == '\0' ? AT_EMPTY_PATH : 0;
    if (statx(descriptor, name, flags, STATX_BTIME, &extended) == 0 && (extended.stx_mask & STATX_BTIME) != 0) {
        timespec birth{};
        birth.tv_sec = static_cast<time_t>(extended.stx_btime.tv_sec);
        birth.tv_nsec = static_cast<long>(extended.stx_btime.tv_nsec);
        return file_time_from_timespec(birth);
    }
#else
    (void)descriptor;
    (void)name;
#endif
    return file_time_from_timespec(status.st_mtim);
}

bool status_and_creation(int descriptor, const char* name, bool follow_links, struct stat* status, FileTime* creation) {
    const int link_flag = follow_links ? 0 : AT_SYMLINK_NOFOLLOW;
#ifdef STATX_BTIME
    struct statx extended;
    const int flags = (name[0] == '\0' ? AT_EMPTY_PATH : 0) | link_flag;
    if (statx(descriptor, name, flags, STATX_BASIC_STATS | STATX_BTIME, &extended) == 0) {
        *status = {};
        status->st_mode = extended.stx_mode;
        status->st_size = static_cast<off_t>(extended.stx_size);
        status->st_nlink = extended.stx_nlink;
        status->st_ino = extended.stx_ino;
        status->st_dev = makedev(extended.stx_dev_major, extended.stx_dev_minor);
        status->st_mtim.tv_sec = static_cast<time_t>(extended.stx_mtime.tv_sec);
        status->st_mtim.tv_nsec = static_cast<long>(extended.stx_mtime.tv_nsec);
        status->st_atim.tv_sec = static_cast<time_t>(extended.stx_atime.tv_sec);
        status->st_atim.tv_nsec = static_cast<long>(extended.stx_atime.tv_nsec);
        timespec birth = status->st_mtim;
        if ((extended.stx_mask & STATX_BTIME) != 0) {
            birth.tv_sec = static_cast<time_t>(extended.stx_btime.tv_sec);
            birth.tv_nsec = static_cast<long>(extended.stx_btime.tv_nsec);
        }
        *creation = file_time_from_timespec(birth);
        return true;
    }
    if (errno != ENOSYS) return false;
#endif
    const int result = name[0] == '\0' ? fstat(descriptor, status) : fstatat(descriptor, name, status, link_flag);
    if (result != 0) return false;
    *creation = creation_time(descriptor, name, *status);
    return true;
}

}  // namespace posix

void utc_time_now(FileTime* time) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    *time = posix::file_time_from_timespec(now);
}

bool file_time_to_local_file_time(const FileTime* utc, FileTime* local) {
    if (utc == nullptr || local == nullptr || posix::ticks_of(*utc) >= FIRST_INVALID_TICKS) {
        set_last_error(ERROR_INVALID_PARAMETER);
        return false;
    }
    // localtime_r, unlike mktime, takes up a changed TZ only after tzset.
    if (!zone_loaded.is_current()) {
        tzset();
        zone_loaded.take_current();
    }
    const std::uint64_t ticks = posix::ticks_of(*utc);
    const auto seconds = static_cast<std::int64_t>(ticks / TICKS_PER_SECOND);
    const auto instant = static_cast<time_t>(seconds - SECONDS_FROM_1601_TO_1970);
    tm wall_clock{};
    if (localtime_r(&instant, &wall_clock) == nullptr) {
        set_last_error(ERROR_INVALID_PARAMETER);
        return false;
    }
    const std::int64_t local_seconds = seconds + wall_clock.tm_gmtoff;
    if (local_seconds < 0) {
        set_last_error(ERROR_INVALID_PARAMETER);
        return false;
    }
    *local =
        posix::file_time_of(static_cast<std::uint64_t>(local_seconds) * TICKS_PER_SECOND + ticks % TICKS_PER_SECOND);
    return true;
}

bool local_file_time_to_file_time(const FileTime* local, FileTime* utc) {
    if (local == nullptr || utc == nullptr) {
        set_last_error(ERROR_INVALID_PARAMETER);
        return false;
    }
    const std::uint64_t ticks = posix::ticks_of(*local);
    const std::uint64_t seconds = ticks / TICKS_PER_SECOND;
    const std::uint64_t second_of_day = seconds % SECONDS_PER_DAY;
    int year = 0;
    int month = 0;
    int day = 0;
    posix::date_of_day(static_cast<std::int64_t>(seconds / SECONDS_PER_DAY), &year, &month, &day);

    tm wall_clock{};
    wall_clock.tm_year = year - TM_YEAR_BASE;
    wall_clock.tm_mon = month - 1;
    wall_clock.tm_mday = day;
    wall_clock.tm_hour = static_cast<int>(second_of_day / SECONDS_PER_HOUR);
    wall_clock.tm_min = static_cast<int>(second_of_day % SECONDS_PER_HOUR / SECONDS_PER_MINUTE);
    wall_clock.tm_sec = static_cast<int>(second_of_day % SECONDS_PER_MINUTE);
    wall_clock.tm_isdst = -1;  // let the zone's rules decide whether summer time applies

    const std::uint64_t local_hour = seconds / SECONDS_PER_HOUR;
    const auto second_of_hour = static_cast<std::int64_t>(seconds % SECONDS_PER_HOUR);
    time_t instant = 0;
    if (last_hour.known && last_hour.local_hour == local_hour && last_hour.zone.is_current() &&
        shows_as(last_hour.utc_start + second_of_hour, wall_clock)) {
        instant = static_cast<time_t>(last_hour.utc_start + second_of_hour);
    } else {
        tm asked = wall_clock;
        errno = 0;
        instant = mktime(&asked);
        if (instant == static_cast<time_t>(-1) && errno != 0) {
            set_last_error(ERROR_INVALID_PARAMETER);
            return false;
        }
        last_hour.known = true;
        last_hour.local_hour = local_hour;
        last_hour.utc_start = static_cast<std::int64_t>(instant) - second_of_hour;
        last_hour.zone.take_current();
    }
    const std::int64_t utc_seconds = static_cast<std::int64_t>(instant) + SECONDS_FROM_1601_TO_1970;
    // The last whole second a FILETIME can hold with any sub-second ticks added.
    constexpr auto LAST_FILETIME_SECOND =
        static_cast<std::int64_t>(std::numeric_limits<std::uint64_t>::max() / TICKS_PER_SECOND) - 1;
    if (utc_seconds < 0 || utc_seconds > LAST_FILETIME_SECOND) {
        set_last_error(ERROR_INVALID_PARAMETER);
        return false;
    }
    *utc = posix::file_time_of(static_cast<std::uint64_t>(utc_seconds) * TICKS_PER_SECOND + ticks % TICKS_PER_SECOND);
    return true;
}

}  // namespace quillon::platform

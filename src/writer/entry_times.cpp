// Entry times and external attributes from a source file's information or the local clock.
#include "writer/entry_times.h"

namespace quillon {
namespace {

constexpr std::int64_t UNIX_EPOCH_TICKS =
    records::UNIX_EPOCH_IN_FILETIME_SECONDS * records::FILETIME_TICKS_PER_SECOND;
// MS-DOS date and time fields: 7-bit year, 4-bit month, 5-bit day; 5-bit hour, 6-bit minute,
// 5-bit half seconds.
constexpr int DOS_YEAR_MASK = 0x7F;
constexpr int DOS_YEAR_SHIFT = 9;
constexpr int DOS_MONTH_SHIFT = 5;
constexpr int DOS_HOUR_SHIFT = 11;
constexpr int DOS_MINUTE_SHIFT = 5;
constexpr int DOS_SECONDS_PER_STEP = 2;
// 1980-01-01 00:00:00, the earliest MS-DOS date and time.
constexpr std::uint32_t DOS_EARLIEST = (1u << DOS_MONTH_SHIFT | 1u) << 16;

std::uint64_t ticks_of(const platform::FileTime& time) {
    return static_cast<std::uint64_t>(time.high_date_time) << 32 | time.low_date_time;
}

}  // namespace

std::uint32_t external_attributes_of(std::uint32_t windows_attributes, bool owner_execute) {
    std::uint32_t result = windows_attributes & MSDOS_ATTRIBUTE_BITS;
    result |= (windows_attributes & platform::FILE_ATTRIBUTE_DIRECTORY) ? UNIX_DIRECTORY : UNIX_REGULAR_FILE;
    result |= UNIX_OWNER_READ;
    if ((windows_attributes & platform::FILE_ATTRIBUTE_READONLY) == 0) result |= UNIX_OWNER_WRITE;
    if (owner_execute) result |= UNIX_OWNER_EXECUTE;
    return result;
}

std::int64_t unix_seconds(const platform::FileTime& time) {
    // C++ division rounds toward zero, as the extended timestamp wants.
    return (static_cast<std::int64_t>(ticks_of(time)) - UNIX_EPOCH_TICKS) / records::FILETIME_TICKS_PER_SECOND;
}

std::uint32_t to_dos_date_time(const platform::FileTime& time) {
    platform::SystemTime calendar{};
    if (!platform::file_time_to_system_time(&time, &calendar)) return DOS_EARLIEST;
    const int year = (calendar.year - records::DOS_EPOCH_YEAR) & DOS_YEAR_MASK;
    const std::uint32_t date = static_cast<std::uint32_t>(year) << DOS_YEAR_SHIFT |
                               static_cast<std::uint32_t>(calendar.month) << DOS_MONTH_SHIFT | calendar.day;
    const std::uint32_t clock = static_cast<std::uint32_t>(calendar.hour) << DOS_HOUR_SHIFT |
                                static_cast<std::uint32_t>(calendar.minute) << DOS_MINUTE_SHIFT |
                                static_cast<std::uint32_t>(calendar.second / DOS_SECONDS_PER_STEP);
    return date << 16 | clock;
}

ResultCode query_file_info(platform::FileHandle file, SourceInformation& info) {
    platform::FileInformation facts{};
    if (!platform::file_information(file, &facts)) return RC_CANNOT_OPEN;
    info.external_attributes = external_attributes_of(facts.attributes, facts.owner_execute);
    info.size = static_cast<std::uint64_t>(facts.size_high) << 32 | facts.size_low;
    info.times.access_time = unix_seconds(facts.access_time);
    info.times.modify_time = unix_seconds(facts.write_time);
    info.times.create_time = unix_seconds(facts.creation_time);
    info.times.dos_date_time = to_dos_date_time(facts.write_time);
    return RC_OK;
}

EntryTimes times_at(const platform::FileTime& time) {
    EntryTimes times;
    times.modify_time = unix_seconds(time);
    times.access_time = times.modify_time;
    times.create_time = times.modify_time;
    times.dos_date_time = to_dos_date_time(time);
    return times;
}

EntryTimes current_local_times() {
    platform::SystemTime now{};
    platform::local_time_now(&now);
    // The local wall-clock time as a FILETIME, with no zone conversion; the clock's own
    // reading is always a valid calendar time.
    platform::FileTime local{};
    platform::system_time_to_file_time(&now, &local);
    EntryTimes times;
    times.modify_time = unix_seconds(local);
    times.access_time = times.modify_time;
    times.create_time = times.modify_time;
    times.dos_date_time = to_dos_date_time(local);
    return times;
}

}  // namespace quillon

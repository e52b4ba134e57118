// Entry times and external attributes from a source file's information or the clock.
#include "writer/entry_times.h"

#include "zipformat/time_forms.h"

namespace quillon {
namespace {

// Unix times of the instant, and its local wall-clock time in the MS-DOS fields.
EntryTimes times_of_instant(const platform::FileTime& utc) {
    EntryTimes times;
    times.modify_time = unix_seconds(utc);
    // One instant is all there is here, so access and creation time repeat the modification time.
    times.access_time = times.modify_time;
    times.create_time = times.modify_time;
    times.dos_date_time = local_dos_date_time(utc);
    return times;
}

}  // namespace

ResultCode query_file_info(platform::FileHandle file, SourceInformation& info) {
    platform::FileInformation facts{};
    if (!platform::file_information(file, &facts)) return RC_CANNOT_OPEN;
    // Reached only once the information was read, so on RC_CANNOT_OPEN the caller's info keeps
    // whatever it held before.
    info = source_information(facts);
    return RC_OK;
}

SourceInformation source_information(const platform::FileInformation& facts) {
    SourceInformation info;
    info.external_attributes = external_attributes_of(facts.attributes, facts.owner_execute);
    info.unix_mode = facts.unix_mode;
    info.size = platform::joined_halves(facts.size_high, facts.size_low);
    info.times.access_time = unix_seconds(facts.access_time);
    info.times.modify_time = unix_seconds(facts.write_time);
    info.times.create_time = unix_seconds(facts.creation_time);
    // Taken from the same write time as modify_time and write_time, so the three forms describe
    // one moment.
    info.times.dos_date_time = local_dos_date_time(facts.write_time);
    info.write_time = facts.write_time;
    return info;
}

EntryTimes times_at(const platform::FileTime& time) {
    EntryTimes times = times_of_instant(time);
    // Has to follow times_of_instant, which filled these fields with local time; the Unix times
    // count from a UTC epoch and need no such replacement.
    times.dos_date_time = to_dos_date_time(time);
    return times;
}

EntryTimes current_times() {
    platform::FileTime now{};
    // The clock is read once, so the Unix times and the MS-DOS fields cannot fall on different
    // sides of a tick.
    platform::utc_time_now(&now);
    return times_of_instant(now);
}

}  // namespace quillon

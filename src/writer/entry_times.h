// Where an entry's times and external attributes come from: the open source file, or the
// current time for a folder entry.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "writer/entry_record.h"
#include "zipformat/attributes.h"
#include "zipformat/result_code.h"

namespace quillon {

// A folder entry: MS-DOS directory, Unix directory the owner may read, write and search.
inline constexpr std::uint32_t FOLDER_ENTRY_ATTRIBUTES = dos_attribute::DIRECTORY | unix_mode::DIRECTORY |
                                                         unix_mode::OWNER_READ | unix_mode::OWNER_WRITE |
                                                         unix_mode::OWNER_EXECUTE;
// A folder entry under host Unix: drwxr-xr-x, what a folder made under the common umask 022 has.
inline constexpr std::uint32_t UNIX_FOLDER_ENTRY_ATTRIBUTES =
    dos_attribute::DIRECTORY | unix_mode::DIRECTORY | (0755u << unix_mode::SHIFT);
// A symbolic link under host Unix: lrwxrwxrwx, as links carry.
inline constexpr std::uint32_t LINK_ENTRY_ATTRIBUTES =
    dos_attribute::ARCHIVE | unix_mode::SYMBOLIC_LINK | (0777u << unix_mode::SHIFT);
// A source that is read as a stream, whose attributes are unknown: a regular file.
inline constexpr std::uint32_t STREAM_ENTRY_ATTRIBUTES = unix_mode::REGULAR_FILE;

// What query_file_info reports of an open source file.
struct SourceInformation {
    std::uint32_t external_attributes = 0;
    std::uint32_t unix_mode = 0;  // the file's whole Unix mode where the platform keeps one, else 0
    std::uint64_t size = 0;
    EntryTimes times;                 // from the file's access, write and creation times; MS-DOS: the write time, local
    platform::FileTime write_time{};  // the modification time as the file system holds it
};

// Fills info from the open file. Returns:
//   RC_OK;
//   RC_CANNOT_OPEN when its information cannot be read.
ResultCode query_file_info(platform::FileHandle file, SourceInformation& info);

// What query_file_info reports of a file whose information reads facts.
SourceInformation source_information(const platform::FileInformation& facts);

// The times of every entry when all are to carry the fixed instant time (UTC, 1980 to 2038):
// the three Unix times, and in the MS-DOS fields the instant's UTC calendar fields rather than
// local time. A fixed time is there to give the same archive bytes on every machine, and local
// fields would differ with the zone of the machine that packs; readers that take the fields
// as local time show the instant's UTC reading, those that read the extended timestamp the
// instant itself.
EntryTimes times_at(const platform::FileTime& time);

// The times of a folder entry (and of a stream source): now, as a file written now would get.
EntryTimes current_times();

}  // namespace quillon

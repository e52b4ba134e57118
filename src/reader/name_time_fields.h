// The extra fields other writers give an entry's name and times in: Info-ZIP's Unicode Path
// (0x7075), NTFS (0x000A, times to 100 ns) and Info-ZIP's original Unix field (0x5855).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/platform.h"

namespace quillon {

namespace name_time_format {
constexpr std::uint16_t UNICODE_PATH_TAG = 0x7075;  // version (1), CRC-32 of the header's name (4), UTF-8 name
constexpr std::uint8_t UNICODE_PATH_VERSION = 1;
constexpr std::uint16_t NTFS_TAG = 0x000A;  // reserved (4), then attributes: tag (2), size (2), data
constexpr std::uint16_t NTFS_RESERVED_SIZE = 4;
constexpr std::uint16_t NTFS_TIMES_TAG = 0x0001;  // modification, access, creation: 8-byte FILETIMEs, UTC
constexpr std::uint16_t NTFS_TIMES_SIZE = 24;
constexpr std::uint16_t UNIX_TAG = 0x5855;  // access time (4), modification time (4), [uid, gid]
}  // namespace name_time_format

// The UTF-8 name of the first Unicode Path field in extra whose version is 1 and whose CRC-32
// is the one of stored_name (the header's own name bytes); empty when there is none.
std::string_view unicode_path_name(const std::uint8_t* extra, std::size_t length, std::string_view stored_name);

struct EntryTimes {
    platform::FileTime write;
    platform::FileTime access;
    platform::FileTime creation;
};

// Overwrites *times from the first NTFS field in extra that holds its times attribute: all
// three; true when it did.
bool read_ntfs_times(const std::uint8_t* extra, std::size_t length, EntryTimes* times);

// Overwrites the write and access times of *times from the first Info-ZIP Unix field in extra
// (unsigned 32-bit seconds since 1970); true when it did.
bool read_unix_times(const std::uint8_t* extra, std::size_t length, EntryTimes* times);

}  // namespace quillon

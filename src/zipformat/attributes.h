// External attributes and the host systems that write them: the MS-DOS attribute byte, the Unix
// mode in the high 16 bits, and the conversions between them and the platform's attribute bits.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace quillon {

// Host systems in the high byte of "version made by" whose external attributes carry MS-DOS bits.
namespace host {
constexpr std::uint8_t MSDOS = 0;
constexpr std::uint8_t UNIX = 3;  // carries a Unix mode in the high 16 bits, which readers restore
constexpr std::uint8_t MACINTOSH = 7;
constexpr std::uint8_t NTFS = 11;
constexpr std::uint8_t VFAT = 14;
constexpr unsigned SHIFT = 8;  // of the host in "version made by"
}  // namespace host

// The MS-DOS attribute byte: the low byte of the external attributes. Its bits are the
// platform's (Windows') attribute bits of the same name.
namespace dos_attribute {
constexpr std::uint32_t READ_ONLY = 0x01;
constexpr std::uint32_t HIDDEN = 0x02;
constexpr std::uint32_t SYSTEM = 0x04;
constexpr std::uint32_t DIRECTORY = 0x10;
constexpr std::uint32_t ARCHIVE = 0x20;
constexpr std::uint32_t ALL = READ_ONLY | HIDDEN | SYSTEM | DIRECTORY | ARCHIVE;
static_assert(READ_ONLY == platform::FILE_ATTRIBUTE_READONLY && HIDDEN == platform::FILE_ATTRIBUTE_HIDDEN &&
              SYSTEM == platform::FILE_ATTRIBUTE_SYSTEM && DIRECTORY == platform::FILE_ATTRIBUTE_DIRECTORY &&
              ARCHIVE == platform::FILE_ATTRIBUTE_ARCHIVE);
}  // namespace dos_attribute

// A Unix file mode (st_mode) in the high 16 bits of the external attributes.
namespace unix_mode {
constexpr unsigned SHIFT = 16;
constexpr std::uint32_t FILE_TYPE = 0xF000u << SHIFT;      // S_IFMT: the file type field
constexpr std::uint32_t REGULAR_FILE = 0x8000u << SHIFT;   // S_IFREG
constexpr std::uint32_t SYMBOLIC_LINK = 0xA000u << SHIFT;  // S_IFLNK
constexpr std::uint32_t DIRECTORY = 0x4000u << SHIFT;    // S_IFDIR (its bit alone is also in sockets and block devices)
constexpr std::uint32_t OWNER_READ = 0x0100u << SHIFT;   // S_IRUSR
constexpr std::uint32_t OWNER_WRITE = 0x0080u << SHIFT;  // S_IWUSR
constexpr std::uint32_t OWNER_EXECUTE = 0x0040u << SHIFT;  // S_IXUSR (search, for a folder)
constexpr std::uint32_t PERMISSIONS = 0x01FFu << SHIFT;    // rwx for owner, group and others
constexpr std::uint32_t SPECIAL = 0x0E00u << SHIFT;        // S_ISUID, S_ISGID, S_ISVTX
}  // namespace unix_mode

// External attributes of a file or folder from its platform attributes: the five MS-DOS bits,
// Unix directory or regular file, owner read, owner write unless read-only, owner execute
// when owner_execute is set (the file's permission on POSIX; never on Windows).
std::uint32_t external_attributes_of(std::uint32_t windows_attributes, bool owner_execute);

// Platform attribute bits of an entry from its host system (high byte of "version made by") and
// external attributes: MS-DOS bits for hosts 0, 7, 11 and 14, a Unix mode in the high 16 bits
// for every other host (read-only without owner write, directory when the file type field says
// folder, archive).
std::uint32_t windows_attributes_of(std::uint8_t host, std::uint32_t external_attributes);

}  // namespace quillon

// External attributes to and from the platform's attribute bits.
#include "zipformat/attributes.h"

namespace quillon {

// Converts between platform attribute bits and ZIP external attributes, one function for each
// direction; a read-only folder (0x11) without owner execute becomes 0x41000011, the Unix mode
// above and the MS-DOS byte below.
std::uint32_t external_attributes_of(std::uint32_t windows_attributes, bool owner_execute) {
    std::uint32_t result = windows_attributes & dos_attribute::ALL;
    result |=
        (windows_attributes & platform::FILE_ATTRIBUTE_DIRECTORY) ? unix_mode::DIRECTORY : unix_mode::REGULAR_FILE;
    result |= unix_mode::OWNER_READ;
    if ((windows_attributes & platform::FILE_ATTRIBUTE_READONLY) == 0) result |= unix_mode::OWNER_WRITE;
    if (owner_execute) result |= unix_mode::OWNER_EXECUTE;
    return result;
}

std::uint32_t windows_attributes_of(std::uint8_t host, std::uint32_t external) {
    if (host == host::MSDOS || host == host::MACINTOSH || host == host::NTFS || host == host::VFAT) {
        return external & dos_attribute::ALL;  // the platform's bits of the same name
    }
    // Compares the whole type field, since a block device (0x6000) shares the folder's bit.
    const bool directory = (external & unix_mode::FILE_TYPE) == unix_mode::DIRECTORY;
    // Only the owner's write bit counts: a regular file of mode 0444 gives read-only and archive,
    // 0x21.
    const bool read_only = (external & unix_mode::OWNER_WRITE) == 0;
    return (directory ? platform::FILE_ATTRIBUTE_DIRECTORY : 0) | platform::FILE_ATTRIBUTE_ARCHIVE |
           (read_only ? platform::FILE_ATTRIBUTE_READONLY : 0);
}

}  // namespace quillon

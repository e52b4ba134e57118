// A file's size through the platform's open and file information calls.
#include "platform/file_size.h"

#include "platform/platform.h"

namespace quillon::platform {

std::uint64_t file_size_at(const std::u16string& path) {
    FileHandle file = open_file(path.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    if (file == nullptr) return 0;
    FileInformation information{};
    const bool known = file_information(file, &information);
    close_file(file);
    return known ? joined_halves(information.size_high, information.size_low) : 0;
}

}  // namespace quillon::platform

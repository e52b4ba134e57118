// A second process for the share-mode tests: opens a file and prints what happened.
//   share_probe PATH ACCESS SHARE  (ACCESS and SHARE as decimal numbers)
// Prints "opened", or "error N" with the last error, and exits 0; exits 2 on bad arguments.
#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

int main(int argc, char** argv) {
    using namespace quillon::platform;
    constexpr int EXPECTED_ARGUMENTS = 4;
    constexpr int BAD_ARGUMENTS = 2;
    if (argc != EXPECTED_ARGUMENTS) return BAD_ARGUMENTS;
    char16_t path[MAX_PATH];
    if (utf8_to_utf16(argv[1], -1, path, MAX_PATH) == 0) return BAD_ARGUMENTS;
    const auto access = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
    const auto share = static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10));
    const FileHandle file = open_file(path, access, share, OPEN_EXISTING, 0);
    if (file == nullptr) {
        std::printf("error %u\n", static_cast<unsigned>(last_error()));
    } else {
        std::printf("opened\n");
        close_file(file);
    }
    return 0;
}

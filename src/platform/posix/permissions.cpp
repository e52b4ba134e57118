// The execute permission of extracted files on POSIX.
#include <sys/stat.h>

#include "platform/posix/posix_internal.h"

namespace quillon::platform {
namespace {

// Each read permission bit sits two places above the execute bit of the same class.
constexpr int READ_TO_EXECUTE_SHIFT = 2;
constexpr mode_t READ_BITS = S_IRUSR | S_IRGRP | S_IROTH;

}  // namespace

bool set_executable(const char16_t* path) {
    posix::NativePath native;
    if (!posix::to_native_path(path, &native)) return false;
    struct stat status;
    if (stat(native.text, &status) != 0) {
        posix::set_last_error_from_errno();
        return false;
    }
    // The file was made under the umask, so its read bits say whom the umask lets in; reading
    // the umask itself would mean setting it, which races with files other threads create.
    const mode_t mode = status.st_mode & ALLPERMS;
    const mode_t execute = (mode & READ_BITS) >> READ_TO_EXECUTE_SHIFT;
    if (chmod(native.text, mode | execute) != 0) {
        posix::set_last_error_from_errno();
        return false;
    }
    return true;
}

}  // namespace quillon::platform

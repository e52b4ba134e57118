// The execute permission of extracted files on POSIX.
#include <sys/stat.h>

#include "platform/posix/posix_internal.h"

namespace quillon::platform {
namespace {

constexpr mode_t EXECUTE_BITS = S_IXUSR | S_IXGRP | S_IXOTH;

// The process's umask. umask() can only be read by setting it, so it is set back at once.
mode_t current_umask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

}  // namespace

bool set_executable(const char16_t* path) {
    posix::NativePath native;
    if (!posix::to_native_path(path, &native)) return false;
    struct stat status;
    if (stat(native.text, &status) != 0) {
        posix::set_last_error_from_errno();
        return false;
    }
    // The owner may always execute; group and others as a newly created file would allow.
    const mode_t execute = S_IXUSR | (EXECUTE_BITS & ~current_umask());
    if (chmod(native.text, (status.st_mode & ALLPERMS) | execute) != 0) {
        posix::set_last_error_from_errno();
        return false;
    }
    return true;
}

}  // namespace quillon::platform

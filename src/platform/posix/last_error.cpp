// The calling thread's last error, and the translation of errno values into it.
#include <cerrno>

#include "platform/posix/posix_internal.h"

namespace quillon::platform {

namespace {

thread_local std::uint32_t thread_last_error = ERROR_SUCCESS;

}  // namespace

std::uint32_t last_error() { return thread_last_error; }

void set_last_error(std::uint32_t error) { thread_last_error = error; }

namespace posix {

std::uint32_t error_from_errno(int error, std::uint32_t otherwise) {
    switch (error) {
        case 0: return ERROR_SUCCESS;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case ETXTBSY: return ERROR_ACCESS_DENIED;
        case ENOENT: return ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
        case ELOOP: return ERROR_PATH_NOT_FOUND;
        case EEXIST: return ERROR_FILE_EXISTS;
        case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
        case ENOSPC:
        case EDQUOT: return ERROR_DISK_FULL;
        // Past the process's file size limit, or the file system's largest file: this file
        // cannot grow, but others still fit.
        case EFBIG: return ERROR_FILE_TOO_LARGE;
        case EBADF: return ERROR_INVALID_HANDLE;
        case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
        case EMFILE:
        case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
        case EINVAL: return ERROR_INVALID_PARAMETER;
        case EWOULDBLOCK: return ERROR_SHARING_VIOLATION;
        default: return otherwise;
    }
}

void set_last_error_from_errno() { set_last_error(error_from_errno(errno, ERROR_ACCESS_DENIED)); }

}  // namespace posix

}  // namespace quillon::platform

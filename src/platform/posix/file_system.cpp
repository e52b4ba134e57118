// Items by path: attributes, replacing and deleting files, creating folders, identities, and the
// current folder.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/fault_injection.h"
#include "platform/posix/posix_internal.h"

namespace quillon::platform {

namespace posix {

// Builds the bits independently, so a regular file of mode 0444 gives ARCHIVE and READONLY
// together. FILE_ATTRIBUTE_NORMAL stands only for "no other bit": a FIFO its owner may write has
// none of the three and gets it.
std::uint32_t attributes_from_mode(mode_t mode) {
    std::uint32_t attributes = 0;
    if (S_ISDIR(mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
    if (S_ISREG(mode)) attributes |= FILE_ATTRIBUTE_ARCHIVE;
    // Only the owner's write bit decides, whatever group and others may do; a folder without it is
    // marked read-only too.
    if ((mode & S_IWUSR) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
    return attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
}

}  // namespace posix

namespace {

constexpr mode_t FOLDER_MODE = 0777;  // before the umask

// stat() of path; false with the last error set (a missing item as GetFileAttributesW tells it).
bool status_of(const char16_t* path, struct stat* status) {
    posix::NativePath native;
    if (!posix::to_native_path(path, &native)) return false;
    if (stat(native.text, status) == 0) return true;
    set_last_error(errno == ENOENT ? posix::missing_item_error(native)
                                   : posix::error_from_errno(errno, ERROR_ACCESS_DENIED));
    return false;
}

}  // namespace

// stat follows links, so a link reports its target's attributes, and one whose target is gone
// fails as a missing item.
std::uint32_t file_attributes(const char16_t* path) {
    struct stat status;
    if (!status_of(path, &status)) return INVALID_FILE_ATTRIBUTES;
    return posix::attributes_from_mode(status.st_mode);
}

bool replace_file(const char16_t* source, const char16_t* target) {
    // Asked before any path is converted, so an injected failure leaves the disk untouched.
    if (injected_fault(FileCall::Replace, target) == FaultEffect::Fail) {
        set_last_error(ERROR_ACCESS_DENIED);
        return false;
    }
    posix::NativePath native_source;
    posix::NativePath native_target;
    if (!posix::to_native_path(source, &native_source) || !posix::to_native_path(target, &native_target)) return false;
    // rename swaps the name in one step, so a reader of target finds either the old file or the
    // new one. It cannot cross file systems; that fails and leaves both files as they were.
    if (std::rename(native_source.text, native_target.text) == 0) return true;
    set_last_error(errno == ENOENT ? posix::missing_item_error(native_source)
                                   : posix::error_from_errno(errno, ERROR_ACCESS_DENIED));
    return false;
}

bool delete_file(const char16_t* path) {
    posix::NativePath native;
    if (!posix::to_native_path(path, &native)) return false;
    // Removes the name only: a link goes, not its target, and descriptors already open keep the
    // data until closed.
    if (unlink(native.text) == 0) return true;
    set_last_error(errno == ENOENT ? posix::missing_item_error(native)
                                   : posix::error_from_errno(errno, ERROR_ACCESS_DENIED));
    return false;
}

bool create_directory(const char16_t* path) {
    if (injected_fault(FileCall::MakeFolder, path) == FaultEffect::Fail) {
        set_last_error(ERROR_ACCESS_DENIED);
        return false;
    }
    posix::NativePath native;
    if (!posix::to_native_path(path, &native)) return false;
    // Makes the last part only; a missing parent gives ENOENT, reported below as a path not found.
    if (mkdir(native.text, FOLDER_MODE) == 0) return true;
    switch (errno) {
        // Any item of that name counts, even a plain file, so this error does not prove that a
        // folder is there.
        case EEXIST: set_last_error(ERROR_ALREADY_EXISTS); break;
        case ENOENT:
        case ENOTDIR: set_last_error(ERROR_PATH_NOT_FOUND); break;
        default: posix::set_last_error_from_errno(); break;
    }
    return false;
}

bool file_identity(const char16_t* path, FileIdentity* identity) {
    if (identity == nullptr) {
        set_last_error(ERROR_INVALID_PARAMETER);
        return false;
    }
    struct stat status;
    if (!status_of(path, &status)) return false;
    // Inode numbers are unique only within one device, so both values are needed to compare. Hard
    // links to one file give equal pairs.
    identity->volume = static_cast<std::uint64_t>(status.st_dev);
    identity->index = static_cast<std::uint64_t>(status.st_ino);
    return true;
}

std::uint32_t current_directory(std::uint32_t size, char16_t* buffer) {
    char native[PATH_MAX];
    if (getcwd(native, sizeof native) == nullptr) {
        set_last_error(errno == ERANGE ? ERROR_FILENAME_EXCED_RANGE
                                       : posix::error_from_errno(errno, ERROR_ACCESS_DENIED));
        return 0;
    }
    char16_t converted[PATH_MAX];
    const int units = utf8_to_utf16(native, -1, converted, PATH_MAX);
    if (units == 0) return 0;
    // For "/tmp" needed is 5: a size of 4 returns 5 and writes nothing, a size of 5 copies the
    // path and returns 4. A nonzero result below size therefore means success.
    const auto needed = static_cast<std::uint32_t>(units);  // with the terminator
    if (buffer == nullptr || size < needed) return needed;
    std::char_traits<char16_t>::copy(buffer, converted, needed);
    return needed - 1;
}

}  // namespace quillon::platform

// The permissions of extracted files and folders on POSIX: the execute permission, and an entry's whole mode.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/posix/posix_internal.h"

namespace quillon::platform {
namespace {

// Each read permission bit sits two places above the execute bit of the same class.
constexpr int READ_TO_EXECUTE_SHIFT = 2;
constexpr mode_t READ_BITS = S_IRUSR | S_IRGRP | S_IROTH;
constexpr mode_t PERMISSION_BITS = 07777;  // rwx for each class, set-user-id, set-group-id, sticky

// Linux tells a process's umask in /proc/self/status ("Umask:\t0022"), which reads it without
// setting it; setting it to read it back would race with files other threads create.
constexpr char STATUS_FILE[] = "/proc/self/status";
constexpr char UMASK_LINE[] = "\nUmask:";
constexpr std::size_t STATUS_READ_SIZE = 4096;  // the Umask line comes within the first lines
constexpr int OCTAL_BASE = 8;

// What the umask lets a file have, seen in a file made under it with read and write for all:
// its read and write bits, and execute wherever it may be read (the umask's own execute bits
// are not shown there).
mode_t allowed_by_creation(mode_t created) {
    const mode_t read_write = created & (READ_BITS | S_IWUSR | S_IWGRP | S_IWOTH);
    return read_write | ((read_write & READ_BITS) >> READ_TO_EXECUTE_SHIFT) | S_ISUID | S_ISGID | S_ISVTX;
}

// The bits of mode (PERMISSION_BITS) that go onto an item into *wanted: with within_umask
// less what umask (process_umask's answer) takes away, or, where the system does not tell the umask, what the item's
// own mode shows it allows (status_of fills a stat of the item; false with errno set).
template <typename StatusOf>
bool permitted_bits(std::uint32_t mode, bool within_umask, std::int32_t umask, StatusOf status_of, mode_t* wanted) {
    *wanted = static_cast<mode_t>(mode) & PERMISSION_BITS;
    if (!within_umask) return true;
    if (umask != UMASK_UNKNOWN) {
        *wanted &= ~static_cast<mode_t>(umask);
        return true;
    }
    struct stat status;
    if (!status_of(&status)) return false;
    *wanted &= allowed_by_creation(status.st_mode);
    return true;
}

}  // namespace

std::int32_t process_umask() {
    const int file = open(STATUS_FILE, O_RDONLY | O_CLOEXEC);
    if (file < 0) return UMASK_UNKNOWN;
    char text[STATUS_READ_SIZE + 1];
    const ssize_t got = read(file, text, STATUS_READ_SIZE);
    close(file);
    if (got <= 0) return UMASK_UNKNOWN;
    text[got] = '\0';
    const char* line = std::strstr(text, UMASK_LINE);
    if (line == nullptr) return UMASK_UNKNOWN;
    const char* digit = line + sizeof UMASK_LINE - 1;
    while (*digit == ' ' || *digit == '\t') ++digit;
    std::int32_t mask = 0;
    for (; *digit >= '0' && *digit < '8'; ++digit) mask = mask * OCTAL_BASE + (*digit - '0');
    return mask;
}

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

bool set_permissions(const char16_t* path, std::uint32_t mode, bool within_umask, std::int32_t umask) {
    posix::NativePath native;
    if (!posix::to_native_path(path, &native)) return false;
    mode_t wanted = 0;
    if (!permitted_bits(
            mode, within_umask, umask, [&](struct stat* status) { return stat(native.text, status) == 0; }, &wanted) ||
        chmod(native.text, wanted) != 0) {
        posix::set_last_error_from_errno();
        return false;
    }
    return true;
}

bool set_folder_permissions(FolderHandle folder, std::uint32_t mode, bool within_umask) {
    const int descriptor = posix::folder_descriptor(folder);
    mode_t wanted = 0;
    if (!permitted_bits(
            mode, within_umask, within_umask ? process_umask() : UMASK_UNKNOWN,
            [&](struct stat* status) { return fstat(descriptor, status) == 0; }, &wanted) ||
        fchmod(descriptor, wanted) != 0) {
        posix::set_last_error_from_errno();
        return false;
    }
    return true;
}

bool keeps_unix_modes() { return true; }

}  // namespace quillon::platform

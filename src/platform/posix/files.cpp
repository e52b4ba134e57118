// Open files: CreateFileW's dispositions and share modes, reading, writing, seeking, sizes and times.
//
// Share modes become whole-file flock() locks on the open file description, so they hold
// between handles of one process and between processes alike. A handle that shares nothing or
// asks for write access takes an exclusive lock, any other a shared one; a lock that cannot be
// had at once is a sharing violation. The lock is taken before create-always truncates, so an
// archive that another handle is reading is never cut under it.
//
// The read-only attribute is the missing owner-write permission. The system lets the owner
// (and root) write such a file anyway, so write access to an existing file without that
// permission is refused here, as Windows refuses it; a file created read-only still gets a
// writable first handle, as on Windows.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>
#include <new>
#include <string_view>

#include "platform/fault_injection.h"
#include "platform/posix/posix_internal.h"

namespace quillon::platform {

struct OpenFile {
    int descriptor;
};

namespace {

constexpr mode_t READ_WRITE_MODE = 0666;  // before the umask
constexpr mode_t READ_ONLY_MODE = 0444;
constexpr std::uint32_t INVALID_FILE_SIZE = 0xFFFFFFFF;
// Create-always finds the file, then opens it; if it vanishes in between, the create is retried.
constexpr int CREATE_ATTEMPTS = 4;

// Closes a descriptor unless released.
class DescriptorGuard {
public:
    explicit DescriptorGuard(int descriptor) : descriptor_(descriptor) {}
    ~DescriptorGuard() {
        if (descriptor_ >= 0) close(descriptor_);
    }
    DescriptorGuard(const DescriptorGuard&) = delete;
    DescriptorGuard& operator=(const DescriptorGuard&) = delete;
    int release() {
        const int descriptor = descriptor_;
        descriptor_ = -1;
        return descriptor;
    }

private:
    int descriptor_;
};

int open_flags(std::uint32_t access) {
    // Non-blocking, so that opening a FIFO never waits for its other end. The type check then
    // refuses everything but regular files, for which the flag changes nothing (reads and
    // writes of regular files never wait on it), so it stays set and costs no further calls.
    constexpr int COMMON = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    const bool reads = (access & GENERIC_READ) != 0;
    const bool writes = (access & GENERIC_WRITE) != 0;
    if (writes) return COMMON | (reads ? O_RDWR : O_WRONLY);
    return COMMON | O_RDONLY;
}

bool fail(std::uint32_t error) {
    set_last_error(error);
    return false;
}

// Retries a call interrupted by a signal.
template <typename Call>
auto retry_interrupted(Call call) {
    for (;;) {
        const auto result = call();
        if (result >= 0 || errno != EINTR) return result;
    }
}

// Opens native for the disposition; *created tells whether the file was made by this call.
// Returns the descriptor, or -1 with the last error set.
int open_descriptor(const posix::NativePath& native, std::uint32_t access, std::uint32_t disposition,
                    std::uint32_t attributes, bool* created) {
    const int flags = open_flags(access);
    const mode_t mode = (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? READ_ONLY_MODE : READ_WRITE_MODE;
    *created = false;
    int descriptor = -1;
    if (disposition == OPEN_EXISTING) {
        descriptor = retry_interrupted([&] { return open(native.text, flags); });
    } else {
        for (int attempt = 0; attempt < CREATE_ATTEMPTS && descriptor < 0; ++attempt) {
            descriptor = retry_interrupted([&] { return open(native.text, flags | O_CREAT | O_EXCL, mode); });
            *created = descriptor >= 0;
            if (descriptor >= 0 || errno != EEXIST || disposition != CREATE_ALWAYS) break;
            descriptor = retry_interrupted([&] { return open(native.text, flags); });
            if (descriptor < 0 && errno != ENOENT) break;
        }
    }
    if (descriptor >= 0) return descriptor;
    if (errno == ENOENT) {
        set_last_error(disposition == OPEN_EXISTING ? posix::missing_item_error(native) : ERROR_PATH_NOT_FOUND);
    } else {
        posix::set_last_error_from_errno();
    }
    return -1;
}

// The mode of a file that create-always replaces: as Windows gives a replaced file the new
// attributes, it loses its execute permissions (the caller adds them back where it wants them),
// and every write permission when the attributes say read-only. Nothing is added: the umask
// the old mode was made under cannot be read without setting it, and never widening is safe.
mode_t replaced_file_mode(mode_t old_mode, std::uint32_t attributes) {
    constexpr mode_t EXECUTE_BITS = S_IXUSR | S_IXGRP | S_IXOTH;
    constexpr mode_t WRITE_BITS = S_IWUSR | S_IWGRP | S_IWOTH;
    const mode_t dropped = EXECUTE_BITS | ((attributes & FILE_ATTRIBUTE_READONLY) != 0 ? WRITE_BITS : 0);
    return old_mode & ALLPERMS & ~dropped;
}

bool lock_for_sharing(int descriptor, std::uint32_t access, std::uint32_t share) {
    const bool exclusive = share == FILE_SHARE_NONE || (access & GENERIC_WRITE) != 0;
    const int operation = (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    if (retry_interrupted([&] { return flock(descriptor, operation); }) == 0) return true;
    return fail(errno == EWOULDBLOCK ? ERROR_SHARING_VIOLATION : posix::error_from_errno(errno, ERROR_ACCESS_DENIED));
}

}  // namespace

FileHandle open_file(const char16_t* path, std::uint32_t access, std::uint32_t share, std::uint32_t disposition,
                     std::uint32_t attributes) {
    if (disposition != CREATE_NEW && disposition != CREATE_ALWAYS && disposition != OPEN_EXISTING) {
        set_last_error(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (open_fails_by_schedule(path, disposition)) return nullptr;
    posix::NativePath native;
    if (!posix::to_native_path(path, &native)) return nullptr;
    bool created = false;
    const int fd = open_descriptor(native, access, disposition, attributes, &created);
    if (fd < 0) return nullptr;
    DescriptorGuard guard(fd);

    // A file this call created (O_EXCL) is a regular file with a writable handle: nothing to check.
    struct stat status {};
    if (!created) {
        if (fstat(fd, &status) != 0) {
            posix::set_last_error_from_errno();
            return nullptr;
        }
        const bool truncates = disposition == CREATE_ALWAYS;
        if (!S_ISREG(status.st_mode) ||
            (((access & GENERIC_WRITE) != 0 || truncates) && (status.st_mode & S_IWUSR) == 0)) {
            set_last_error(ERROR_ACCESS_DENIED);
            return nullptr;
        }
    }
    const bool truncates = disposition == CREATE_ALWAYS && !created;
    if (!lock_for_sharing(fd, access, share)) return nullptr;
    if (truncates && retry_interrupted([&] { return ftruncate(fd, 0); }) != 0) {
        set_last_error(errno == EBADF || errno == EINVAL ? ERROR_ACCESS_DENIED
                                                         : posix::error_from_errno(errno, ERROR_ACCESS_DENIED));
        return nullptr;
    }
    if (truncates && fchmod(fd, replaced_file_mode(status.st_mode, attributes)) != 0) {
        posix::set_last_error_from_errno();
        return nullptr;
    }
    auto* file = new (std::nothrow) OpenFile{fd};
    if (file == nullptr) {
        set_last_error(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    guard.release();
    // As CreateFileW: create-always tells whether it replaced an existing file.
    if (disposition == CREATE_ALWAYS) set_last_error(truncates ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    if (!place_created_file(file, path, disposition)) {
        close_file(file);
        return nullptr;
    }
    return file;
}

namespace {

// A handle for the open descriptor fd, which it owns; nullptr (fd closed) without memory.
FileHandle wrapped(int fd) {
    auto* file = new (std::nothrow) OpenFile{fd};
    if (file == nullptr) {
        close(fd);
        set_last_error(ERROR_NOT_ENOUGH_MEMORY);
    }
    return file;
}

}  // namespace

bool is_stream_target(const char16_t* path) {
    posix::NativePath native;
    struct stat status {};
    if (!posix::to_native_path(path, &native) || stat(native.text, &status) != 0) return false;
    if (S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) return true;
    // The path, or the link it is, names a descriptor: /dev/stdout leads to /proc/self/fd/1.
    char target[PATH_MAX] = {};
    const ssize_t length = readlink(native.text, target, sizeof target - 1);
    const std::string_view link(target, length > 0 ? static_cast<std::size_t>(length) : 0);
    for (const std::string_view folder : {"/proc/self/fd/", "/proc/thread-self/fd/", "/dev/fd/"}) {
        for (const std::string_view named : {std::string_view(native.text), link}) {
            if (named.substr(0, folder.size()) == folder) return true;
        }
    }
    return false;
}

FileHandle open_stream_for_writing(const char16_t* path) {
    if (open_fails_by_schedule(path, OPEN_EXISTING)) return nullptr;
    posix::NativePath native;
    if (!posix::to_native_path(path, &native)) return nullptr;
    const int fd = retry_interrupted([&] { return open(native.text, O_WRONLY | O_NOCTTY | O_CLOEXEC); });
    if (fd < 0) {
        set_last_error(errno == ENXIO ? ERROR_ACCESS_DENIED : posix::error_from_errno(errno, ERROR_ACCESS_DENIED));
        return nullptr;
    }
    return wrapped(fd);
}

FileHandle standard_output_file() {
    const int fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        posix::set_last_error_from_errno();
        return nullptr;
    }
    return wrapped(fd);
}

namespace posix {

FileHandle adopt_created_file(int descriptor, const char16_t* path) {
    DescriptorGuard guard(descriptor);
    if (!lock_for_sharing(descriptor, GENERIC_WRITE, FILE_SHARE_NONE)) return nullptr;
    auto* file = new (std::nothrow) OpenFile{descriptor};
    if (file == nullptr) {
        set_last_error(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    guard.release();
    if (!place_created_file(file, path, CREATE_NEW)) {
        close_file(file);
        return nullptr;
    }
    return file;
}

}  // namespace posix

bool close_file(FileHandle file) {
    if (file == nullptr) return fail(ERROR_INVALID_HANDLE);
    const int result = close(file->descriptor);
    delete file;
    // The descriptor is gone even when close reports an error (Linux never reopens it).
    return result == 0 || errno == EINTR || fail(posix::error_from_errno(errno, ERROR_WRITE_FAULT));
}

namespace {

// Reads until count bytes came or the file ended: read_some(total) reads on from total bytes
// in, as read or pread answers. Interrupted reads are retried.
template <typename ReadSome>
bool read_until_full(std::uint32_t count, std::uint32_t* done, ReadSome read_some) {
    std::uint32_t total = 0;
    while (total < count) {
        const ssize_t got = retry_interrupted([&] { return read_some(total); });
        if (got < 0) {
            if (done != nullptr) *done = total;
            // The descriptor is valid, so EBADF means the handle was not opened for reading.
            return fail(errno == EBADF ? ERROR_ACCESS_DENIED : posix::error_from_errno(errno, ERROR_READ_FAULT));
        }
        if (got == 0) break;
        total += static_cast<std::uint32_t>(got);
    }
    if (done != nullptr) *done = total;
    tell_bytes_read(total);
    return true;
}

}  // namespace

bool read_file(FileHandle file, void* buffer, std::uint32_t count, std::uint32_t* done) {
    if (done != nullptr) *done = 0;
    if (file == nullptr) return fail(ERROR_INVALID_HANDLE);
    if (transfer_fails_by_schedule(FileCall::Read, &count)) return false;
    return read_until_full(count, done, [&](std::uint32_t total) {
        return read(file->descriptor, static_cast<unsigned char*>(buffer) + total, count - total);
    });
}

bool read_file_at(FileHandle file, std::uint64_t offset, void* buffer, std::uint32_t count, std::uint32_t* done) {
    if (done != nullptr) *done = 0;
    if (file == nullptr) return fail(ERROR_INVALID_HANDLE);
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) - count) {
        return fail(ERROR_INVALID_PARAMETER);
    }
    if (transfer_fails_by_schedule(FileCall::Read, &count)) return false;
    return read_until_full(count, done, [&](std::uint32_t total) {
        return pread(file->descriptor, static_cast<unsigned char*>(buffer) + total, count - total,
                     static_cast<off_t>(offset + total));
    });
}

bool write_file(FileHandle file, const void* buffer, std::uint32_t count, std::uint32_t* done) {
    if (done != nullptr) *done = 0;
    if (file == nullptr) return fail(ERROR_INVALID_HANDLE);
    if (transfer_fails_by_schedule(FileCall::Write, &count)) return false;
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    std::uint32_t total = 0;
    while (total < count) {
        const ssize_t put = retry_interrupted([&] { return write(file->descriptor, bytes + total, count - total); });
        if (put < 0) {
            if (done != nullptr) *done = total;
            // The descriptor is valid, so EBADF means the handle was not opened for writing.
            return fail(errno == EBADF ? ERROR_ACCESS_DENIED : posix::error_from_errno(errno, ERROR_WRITE_FAULT));
        }
        total += static_cast<std::uint32_t>(put);
    }
    if (done != nullptr) *done = total;
    return true;
}

bool seek_file(FileHandle file, std::int64_t distance, std::uint32_t origin, std::uint64_t* position) {
    if (file == nullptr) return fail(ERROR_INVALID_HANDLE);
    // The target is worked out here, so that only a negative one counts as a negative seek;
    // lseek answers EINVAL for that and for a target beyond the file system's limit alike.
    std::int64_t base = 0;
    switch (origin) {
        case FILE_BEGIN: break;
        case FILE_CURRENT: base = lseek(file->descriptor, 0, SEEK_CUR); break;
        case FILE_END: {
            struct stat status;
            base = fstat(file->descriptor, &status) == 0 ? static_cast<std::int64_t>(status.st_size) : -1;
            break;
        }
        default: return fail(ERROR_INVALID_PARAMETER);
    }
    if (base < 0) return fail(posix::error_from_errno(errno, ERROR_INVALID_PARAMETER));
    std::int64_t target = 0;
    if (__builtin_add_overflow(base, distance, &target)) return fail(ERROR_INVALID_PARAMETER);
    if (target < 0) return fail(ERROR_NEGATIVE_SEEK);
    // A move by 0 from the current position (asking where the handle stands) stays put.
    const bool stays = origin == FILE_CURRENT && distance == 0;
    if (!stays && lseek(file->descriptor, static_cast<off_t>(target), SEEK_SET) < 0) {
        return fail(posix::error_from_errno(errno, ERROR_INVALID_PARAMETER));
    }
    if (position != nullptr) *position = static_cast<std::uint64_t>(target);
    return true;
}

bool set_end_of_file(FileHandle file) {
    if (file == nullptr) return fail(ERROR_INVALID_HANDLE);
    const off_t position = lseek(file->descriptor, 0, SEEK_CUR);
    if (position < 0) return fail(posix::error_from_errno(errno, ERROR_INVALID_PARAMETER));
    if (retry_interrupted([&] { return ftruncate(file->descriptor, position); }) == 0) return true;
    // A handle without write access cannot cut the file.
    return fail(errno == EBADF || errno == EINVAL ? ERROR_ACCESS_DENIED
                                                  : posix::error_from_errno(errno, ERROR_WRITE_FAULT));
}

bool reserve_file_space(FileHandle file, std::uint64_t position, std::uint64_t count) {
    if (file == nullptr) return fail(ERROR_INVALID_HANDLE);
    const int reserved = retry_interrupted([&] {
        return fallocate(file->descriptor, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(position),
                         static_cast<off_t>(count));
    });
    if (reserved == 0) return true;
    return fail(posix::error_from_errno(errno, ERROR_WRITE_FAULT));
}

std::uint32_t file_size_low(FileHandle file) {
    struct stat status;
    if (file == nullptr) {
        set_last_error(ERROR_INVALID_HANDLE);
        return INVALID_FILE_SIZE;
    }
    if (fstat(file->descriptor, &status) != 0) {
        posix::set_last_error_from_errno();
        return INVALID_FILE_SIZE;
    }
    return low_half(static_cast<std::uint64_t>(status.st_size));
}

namespace {

void fill_information(const struct stat& status, const FileTime& creation, FileInformation* info) {
    const auto size = static_cast<std::uint64_t>(status.st_size);
    const auto device = static_cast<std::uint64_t>(status.st_dev);
    const auto inode = static_cast<std::uint64_t>(status.st_ino);
    info->attributes = posix::attributes_from_mode(status.st_mode);
    info->write_time = posix::file_time_from_timespec(status.st_mtim);
    info->access_time = posix::file_time_from_timespec(status.st_atim);
    info->creation_time = creation;
    info->volume_serial = high_half(device) ^ low_half(device);
    info->size_high = high_half(size);
    info->size_low = low_half(size);
    info->link_count = static_cast<std::uint32_t>(status.st_nlink);
    info->file_index_high = high_half(inode);
    info->file_index_low = low_half(inode);
    info->owner_execute = (status.st_mode & S_IXUSR) != 0;
    info->unix_mode = static_cast<std::uint32_t>(status.st_mode);
}

}  // namespace

bool file_information(FileHandle file, FileInformation* info) {
    if (file == nullptr) return fail(ERROR_INVALID_HANDLE);
    if (info == nullptr) return fail(ERROR_INVALID_PARAMETER);
    struct stat status;
    FileTime creation{};
    if (!posix::status_and_creation(file->descriptor, "", true, &status, &creation)) {
        posix::set_last_error_from_errno();
        return false;
    }
    fill_information(status, creation, info);
    return true;
}

bool readable_file_information(const char16_t* path, FileInformation* info) {
    if (info == nullptr) return fail(ERROR_INVALID_PARAMETER);
    posix::NativePath native;
    if (!posix::to_native_path(path, &native)) return false;
    struct stat status;
    FileTime creation{};
    if (!posix::status_and_creation(AT_FDCWD, native.text, true, &status, &creation)) {
        set_last_error(errno == ENOENT ? posix::missing_item_error(native)
                                       : posix::error_from_errno(errno, ERROR_ACCESS_DENIED));
        return false;
    }
    // An open for reading asks the permissions the effective ids have, as this does.
    if (faccessat(AT_FDCWD, native.text, R_OK, AT_EACCESS) != 0) return fail(ERROR_ACCESS_DENIED);
    fill_information(status, creation, info);
    return true;
}

// The system keeps no creation time that could be set: creation is ignored.
bool set_file_times(FileHandle file, [[maybe_unused]] const FileTime* creation, const FileTime* access,
                    const FileTime* write) {
    if (file == nullptr) return fail(ERROR_INVALID_HANDLE);
    // As SetFileTime, a time of zero leaves that time as it is.
    const auto to_timespec = [](const FileTime* time) {
        if (time == nullptr || posix::ticks_of(*time) == 0) {
            timespec omit{};
            omit.tv_nsec = UTIME_OMIT;
            return omit;
        }
        return posix::timespec_from_file_time(*time);
    };
    const timespec times[2] = {to_timespec(access), to_timespec(write)};
    if (futimens(file->descriptor, times) == 0) return true;
    posix::set_last_error_from_errno();
    return false;
}

// The schedule sees each chunk as a write; a fault there is a full disk.
bool copy_file_bytes(FileHandle from, std::uint64_t from_position, FileHandle to, std::uint64_t to_position,
                     std::uint64_t count) {
    if (from == nullptr || to == nullptr) return fail(ERROR_INVALID_HANDLE);
    auto source = static_cast<off_t>(from_position);
    auto target = static_cast<off_t>(to_position);
    bool kernel_copies = true;
    std::unique_ptr<std::uint8_t[]> buffer;
    while (count > 0) {
        std::uint32_t chunk = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, COPY_CHUNK_SIZE));
        const std::uint32_t asked = chunk;
        if (transfer_fails_by_schedule(FileCall::Write, &chunk)) return false;
        if (chunk != asked) return fail(ERROR_DISK_FULL);
        ssize_t moved = -1;
        if (kernel_copies) {
            moved = retry_interrupted(
                [&] { return copy_file_range(from->descriptor, &source, to->descriptor, &target, chunk, 0); });
            // Another file system on either side, or a kernel without the call: copy by hand.
            if (moved < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                kernel_copies = false;
            } else if (moved < 0) {
                return fail(posix::error_from_errno(errno, ERROR_WRITE_FAULT));
            }
        }
        if (!kernel_copies) {
            if (!buffer) buffer.reset(new (std::nothrow) std::uint8_t[COPY_CHUNK_SIZE]);
            if (!buffer) return fail(ERROR_NOT_ENOUGH_MEMORY);
            moved = retry_interrupted([&] { return pread(from->descriptor, buffer.get(), chunk, source); });
            if (moved < 0) return fail(posix::error_from_errno(errno, ERROR_READ_FAULT));
            for (ssize_t put = 0; put < moved;) {
                const ssize_t done = retry_interrupted([&] {
                    return pwrite(to->descriptor, buffer.get() + put, static_cast<std::size_t>(moved - put),
                                  target + put);
                });
                if (done < 0) return fail(posix::error_from_errno(errno, ERROR_WRITE_FAULT));
                put += done;
            }
            source += moved;
            target += moved;
        }
        if (moved == 0) return fail(ERROR_HANDLE_EOF);
        count -= static_cast<std::uint64_t>(moved);
    }
    return true;
}

}  // namespace quillon::platform

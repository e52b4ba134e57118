// Open files through CreateFileW and the handle functions; replacing and deleting files.
#include <algorithm>
#include <memory>
#include <new>

#include "platform/fault_injection.h"
#include "platform/win32/kernel32.h"

namespace quillon::platform {

// Opens, reads, writes, positions, inspects, replaces and deletes files, keeping each system
// handle in a heap-allocated OpenFile that the caller owns until close_file. Failures come back as
// false or null with the reason in the last error, so code that makes further system calls saves
// that value or sets it last. Opening by path for use, reading, writing and replacing first ask
// the fault injection, so a scheduled failure comes before the system call. Copying is built on
// the seek, read and write functions here and meets the same faults.
struct OpenFile {
    kernel32::HANDLE handle;
};

namespace {

bool fail(std::uint32_t error) {
    set_last_error(error);
    return false;
}

}  // namespace

namespace {

// Takes over the handle: if the object cannot be allocated, the handle is closed here and the
// result is null. The error is set after CloseHandle, so that the close cannot change it.
FileHandle wrapped(kernel32::HANDLE handle) {
    auto* file = new (std::nothrow) OpenFile{handle};
    if (file == nullptr) {
        kernel32::CloseHandle(handle);
        set_last_error(ERROR_NOT_ENOUGH_MEMORY);
    }
    return file;
}

}  // namespace

bool is_stream_target(const char16_t* path) {
    if (path == nullptr) return false;
    // Access 0 is enough to ask for the type, and backup semantics let a folder open too. A path
    // that does not open, such as one that does not exist, gives false just as a disk file does.
    const kernel32::HANDLE handle = kernel32::CreateFileW(kernel32::wide(path), 0, kernel32::FILE_SHARE_ALL, nullptr,
                                                          OPEN_EXISTING, kernel32::FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == kernel32::invalid_handle()) return false;
    // Pipes and character devices such as the console count as streams; so does a type the system
    // cannot tell.
    const bool stream = kernel32::GetFileType(handle) != kernel32::FILE_TYPE_DISK;
    kernel32::CloseHandle(handle);
    return stream;
}

FileHandle open_stream_for_writing(const char16_t* path) {
    if (path == nullptr) {
        set_last_error(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (open_fails_by_schedule(path, OPEN_EXISTING)) return nullptr;
    // OPEN_EXISTING never creates anything, so the path must name something already there. Unlike
    // open_file, this asks for no file information afterwards and so accepts pipes and devices.
    const kernel32::HANDLE handle = kernel32::CreateFileW(
        kernel32::wide(path), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == kernel32::invalid_handle()) return nullptr;
    return wrapped(handle);
}

// Gives the caller a duplicate, so that close_file on it leaves the process's own standard output
// open.
FileHandle standard_output_file() {
    const kernel32::HANDLE output = kernel32::GetStdHandle(kernel32::STD_OUTPUT_HANDLE);
    kernel32::HANDLE own = nullptr;
    if (output == nullptr || output == kernel32::invalid_handle() ||
        kernel32::DuplicateHandle(kernel32::GetCurrentProcess(), output, kernel32::GetCurrentProcess(), &own, 0, 0,
                                  kernel32::DUPLICATE_SAME_ACCESS) == 0) {
        // GetStdHandle gives null without setting an error when the process has no standard
        // output, so a reason is supplied here; one already present is kept.
        if (last_error() == ERROR_SUCCESS) set_last_error(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return wrapped(own);
}

FileHandle open_file(const char16_t* path, std::uint32_t access, std::uint32_t share, std::uint32_t disposition,
                     std::uint32_t attributes) {
    if (path == nullptr) {
        set_last_error(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Decided before CreateFileW, so a scheduled failure of a create-always open leaves an
    // existing file with its contents.
    if (open_fails_by_schedule(path, disposition)) return nullptr;
    const kernel32::HANDLE handle =
        kernel32::CreateFileW(kernel32::wide(path), access, share, nullptr, disposition, attributes, nullptr);
    if (handle == kernel32::invalid_handle()) return nullptr;
    // CreateFileW's last error tells create-always whether it replaced a file; keep it.
    const std::uint32_t error = last_error();
    // Only files on disk: a named pipe (under Wine also a POSIX FIFO) or a device would make a
    // read wait for a writer that may never come. They have no file information to give (asking
    // GetFileType instead makes Wine move the file's access time).
    kernel32::ByHandleFileInformation information{};
    // The call is purely a test: what it fills in is not used, and its own error gives way to
    // ERROR_ACCESS_DENIED.
    if (kernel32::GetFileInformationByHandle(handle, &information) == 0) {
        kernel32::CloseHandle(handle);
        set_last_error(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    // Windows gives a replaced file the new attributes; Wine keeps the old ones, so they are set
    // here as well (the open handle keeps its write access).
    if (disposition == CREATE_ALWAYS && error == ERROR_ALREADY_EXISTS && attributes != 0) {
        // A failure here does not fail the open, and the error it leaves is overwritten below.
        kernel32::SetFileAttributesW(kernel32::wide(path), attributes);
    }
    auto* file = new (std::nothrow) OpenFile{handle};
    if (file == nullptr) {
        kernel32::CloseHandle(handle);
        set_last_error(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // The calls since CreateFileW may have changed the last error. Putting it back lets
    // ERROR_ALREADY_EXISTS show again after a create-always open that replaced a file.
    set_last_error(error);
    if (!place_created_file(file, path, disposition)) {
        // Closes the handle and frees the object together, so the caller has nothing to release
        // after a null result.
        close_file(file);
        return nullptr;
    }
    return file;
}

bool close_file(FileHandle file) {
    if (file == nullptr) return fail(ERROR_INVALID_HANDLE);
    const bool closed = kernel32::CloseHandle(file->handle) != 0;
    // Freed even when CloseHandle fails, so the FileHandle must not be used again whatever the
    // result.
    delete file;
    return closed;
}

// Reads from the file pointer and moves it on. On a disk file, true with *done at 0 for a nonzero
// count means the end was reached.
bool read_file(FileHandle file, void* buffer, std::uint32_t count, std::uint32_t* done) {
    // Cleared before the checks, so that the early returns leave 0 and not an old value.
    if (done != nullptr) *done = 0;
    if (file == nullptr) return fail(ERROR_INVALID_HANDLE);
    // The schedule gets count by address, so the read below asks for whatever number it leaves
    // there.
    if (transfer_fails_by_schedule(FileCall::Read, &count)) return false;
    kernel32::DWORD got = 0;
    const bool read = kernel32::ReadFile(file->handle, buffer, count, &got, nullptr) != 0;
    if (done != nullptr) *done = got;
    if (read) tell_bytes_read(got);
    return read;
}

// Reads at offset whatever the file pointer is, but on a synchronous handle the system still moves
// the pointer past the bytes read, so a following read_file needs a seek first.
bool read_file_at(FileHandle file, std::uint64_t offset, void* buffer, std::uint32_t count, std::uint32_t* done) {
    if (done != nullptr) *done = 0;
    if (file == nullptr) return fail(ERROR_INVALID_HANDLE);
    if (transfer_fails_by_schedule(FileCall::Read, &count)) return false;
    kernel32::Overlapped place{};
    // The offset is split into 32-bit halves: 0x100000010 gives 0x10 here and 1 in offset_high.
    place.offset = static_cast<kernel32::DWORD>(offset);
    place.offset_high = static_cast<kernel32::DWORD>(offset >> 32);
    // A file on disk gives every byte up to its end in one call.
    const std::uint32_t error = last_error();
    kernel32::DWORD got = 0;
    if (kernel32::ReadFile(file->handle, buffer, count, &got, &place) == 0) {
        // A synchronous handle read at or past the end fails with this instead of reading 0.
        if (last_error() != ERROR_HANDLE_EOF) return false;
        // Reading at the end is a success with 0 bytes, so the error from before the call is put
        // back.
        set_last_error(error);
        got = 0;
    }
    if (done != nullptr) *done = got;
    tell_bytes_read(got);
    return true;
}

// True alone does not show that all the bytes asked for were written; compare *done with the
// request, as copy_file_bytes does.
bool write_file(FileHandle file, const void* buffer, std::uint32_t count, std::uint32_t* done) {
    if (done != nullptr) *done = 0;
    if (file == nullptr) return fail(ERROR_INVALID_HANDLE);
    if (transfer_fails_by_schedule(FileCall::Write, &count)) return false;
    kernel32::DWORD put = 0;
    const bool written = kernel32::WriteFile(file->handle, buffer, count, &put, nullptr) != 0;
    if (done != nullptr) *done = put;
    return written;
}

// distance is signed and counts from origin, which goes to the system unchanged. *position
// receives the new place from the start of the file, and just on success.
bool seek_file(FileHandle file, std::int64_t distance, std::uint32_t origin, std::uint64_t* position) {
    if (file == nullptr) return fail(ERROR_INVALID_HANDLE);
    long long result = 0;
    if (kernel32::SetFilePointerEx(file->handle, distance, &result, origin) == 0) return false;
    if (position != nullptr) *position = static_cast<std::uint64_t>(result);
    return true;
}

// Cuts or extends the file at its current file pointer, so seek to the wanted size first.
bool set_end_of_file(FileHandle file) {
    if (file == nullptr) return fail(ERROR_INVALID_HANDLE);
    return kernel32::SetEndOfFile(file->handle) != 0;
}

// Ignores the range and reserves nothing here: true means just that the handle is not null, and a
// later write can still run out of space.
bool reserve_file_space(FileHandle file, std::uint64_t, std::uint64_t) {
    if (file == nullptr) return fail(ERROR_INVALID_HANDLE);
    return true;
}

std::uint32_t file_size_low(FileHandle file) {
    constexpr std::uint32_t INVALID_FILE_SIZE = 0xFFFFFFFF;
    if (file == nullptr) {
        set_last_error(ERROR_INVALID_HANDLE);
        return INVALID_FILE_SIZE;
    }
    // The high half is dropped: a file of 0x100000005 bytes gives 5. file_information gives both
    // halves.
    return kernel32::GetFileSize(file->handle, nullptr);
}

bool file_information(FileHandle file, FileInformation* info) {
    if (file == nullptr) return fail(ERROR_INVALID_HANDLE);
    if (info == nullptr) return fail(ERROR_INVALID_PARAMETER);
    kernel32::ByHandleFileInformation system{};
    if (kernel32::GetFileInformationByHandle(file->handle, &system) == 0) return false;
    info->attributes = system.attributes;
    info->creation_time = system.creation_time;
    info->access_time = system.access_time;
    info->write_time = system.write_time;
    info->volume_serial = system.volume_serial;
    info->size_high = system.size_high;
    info->size_low = system.size_low;
    info->link_count = system.link_count;
    info->file_index_high = system.file_index_high;
    info->file_index_low = system.file_index_low;
    // The system's file information has no counterpart for these two, so they get fixed values.
    info->owner_execute = false;
    info->unix_mode = 0;
    return true;
}

bool readable_file_information(const char16_t* path, FileInformation* info) {
    if (path == nullptr || info == nullptr) return fail(ERROR_INVALID_PARAMETER);
    kernel32::FileAttributeData system{};
    if (kernel32::GetFileAttributesExW(kernel32::wide(path), kernel32::GET_FILE_EX_INFO_STANDARD, &system) == 0) {
        return false;
    }
    *info = FileInformation{};
    // This query by path gives no volume serial, link count or file index, so those fields keep
    // the values of FileInformation{}.
    info->attributes = system.attributes;
    info->creation_time = system.creation_time;
    info->access_time = system.access_time;
    info->write_time = system.write_time;
    info->size_high = system.size_high;
    info->size_low = system.size_low;
    return true;
}

// A null time leaves that timestamp as it is. The handle must have been opened with the right to
// write attributes, which GENERIC_WRITE includes.
bool set_file_times(FileHandle file, const FileTime* creation, const FileTime* access, const FileTime* write) {
    if (file == nullptr) return fail(ERROR_INVALID_HANDLE);
    return kernel32::SetFileTime(file->handle, creation, access, write) != 0;
}

bool replace_file(const char16_t* source, const char16_t* target) {
    if (source == nullptr || target == nullptr) return fail(ERROR_INVALID_PARAMETER);
    // Comes before the move, so an injected failure leaves both source and target as they were.
    if (injected_fault(FileCall::Replace, target) == FaultEffect::Fail) return fail(ERROR_ACCESS_DENIED);
    // Without the flag that allows copying, a file move to another volume fails and does not turn
    // into a copy and delete.
    return kernel32::MoveFileExW(kernel32::wide(source), kernel32::wide(target), kernel32::MOVEFILE_REPLACE_EXISTING) !=
           0;
}

bool delete_file(const char16_t* path) {
    if (path == nullptr) return fail(ERROR_INVALID_PARAMETER);
    return kernel32::DeleteFileW(kernel32::wide(path)) != 0;
}

// Identity is read through a handle opened for no access at all, which any sharing allows,
// with backup semantics so that folders open too.
bool file_identity(const char16_t* path, FileIdentity* identity) {
    if (path == nullptr || identity == nullptr) return fail(ERROR_INVALID_PARAMETER);
    const kernel32::HANDLE handle = kernel32::CreateFileW(kernel32::wide(path), 0, kernel32::FILE_SHARE_ALL, nullptr,
                                                          OPEN_EXISTING, kernel32::FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == kernel32::invalid_handle()) return false;
    kernel32::ByHandleFileInformation system{};
    const bool known = kernel32::GetFileInformationByHandle(handle, &system) != 0;
    // Saved before CloseHandle, which could change it, and set again by fail.
    const std::uint32_t error = last_error();
    kernel32::CloseHandle(handle);
    if (!known) return fail(error);
    identity->volume = system.volume_serial;
    // Volume and index together tell files apart: two hard links to one file give the same pair.
    identity->index = joined_halves(system.file_index_high, system.file_index_low);
    return true;
}

// Copies in chunks from low to high positions, so a move to a lower position within one file reads
// each byte before overwriting it. A failure part-way leaves the chunks already written in place.
// A count of 0 succeeds without touching either file.
bool copy_file_bytes(FileHandle from, std::uint64_t from_position, FileHandle to, std::uint64_t to_position,
                     std::uint64_t count) {
    if (from == nullptr || to == nullptr) return fail(ERROR_INVALID_HANDLE);
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[COPY_CHUNK_SIZE]);
    if (!buffer) return fail(ERROR_NOT_ENOUGH_MEMORY);
    while (count > 0) {
        // The last chunk is what remains: a count of two and a half chunks makes two full requests
        // and one of half the size.
        const auto chunk = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, COPY_CHUNK_SIZE));
        std::uint32_t got = 0;
        std::uint32_t put = 0;
        // Seeking before every read and write lets from and to be the same handle, whose one file
        // pointer both would otherwise move.
        if (!seek_file(from, static_cast<std::int64_t>(from_position), FILE_BEGIN, nullptr) ||
            !read_file(from, buffer.get(), chunk, &got)) {
            return false;
        }
        // The source ended before count bytes were copied. Without this check count would stop
        // shrinking and the loop would never end.
        if (got == 0) return fail(ERROR_HANDLE_EOF);
        if (!seek_file(to, static_cast<std::int64_t>(to_position), FILE_BEGIN, nullptr) ||
            !write_file(to, buffer.get(), got, &put)) {
            return false;
        }
        // A write that succeeds but stores fewer bytes is reported as a full disk.
        if (put != got) return fail(ERROR_DISK_FULL);
        // All three move by the bytes really read, not by chunk, so after a short read the next
        // round continues where it stopped.
        from_position += got;
        to_position += got;
        count -= got;
    }
    return true;
}

}  // namespace quillon::platform

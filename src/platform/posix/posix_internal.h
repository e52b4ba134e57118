// What the files of the POSIX backend share: system paths, error translation, time conversion.
#pragma once

#include <limits.h>
#include <sys/stat.h>
#include <time.h>

#include <cstdint>

#include "platform/platform.h"

namespace quillon::platform::posix {

// A library path in the system's form: UTF-8, "/" as the only separator, within PATH_MAX bytes
// with the terminator.
struct NativePath {
    char text[PATH_MAX];
};

// A handle for the descriptor of a regular file just created for writing, locked as a handle
// that shares nothing is (the descriptor is closed on failure); nullptr with the last error set.
// path names it for the fault schedule's Create call, which may fail it first.
FileHandle adopt_created_file(int descriptor, const char16_t* path);

// The descriptor a held folder is open as (the folder's own, not a copy).
int folder_descriptor(FolderHandle folder);

// Converts path into *native. False with ERROR_INVALID_PARAMETER for nullptr, or
// ERROR_FILENAME_EXCED_RANGE when the result would not fit in PATH_MAX bytes.
bool to_native_path(const char16_t* path, NativePath* native);

// The Windows error for errno value error; otherwise for an errno with no closer match.
// ENOENT gives ERROR_FILE_NOT_FOUND: callers that can tell a missing folder use missing_item_error.
std::uint32_t error_from_errno(int error, std::uint32_t otherwise);

// Sets the last error from errno (as error_from_errno with ERROR_ACCESS_DENIED as the fallback).
void set_last_error_from_errno();

// The error for an item that does not exist: ERROR_FILE_NOT_FOUND when its folder exists,
// ERROR_PATH_NOT_FOUND when the folder is missing too.
std::uint32_t missing_item_error(const NativePath& native);

// Attributes from a file's mode: directory from the type, read-only without owner write,
// archive for regular files, FILE_ATTRIBUTE_NORMAL when none of these applies.
std::uint32_t attributes_from_mode(mode_t mode);

// FILETIME <-> POSIX time. Instants before 1601 give 0.
FileTime file_time_from_timespec(const timespec& time);
timespec timespec_from_file_time(const FileTime& time);

// The creation time of the item name in the folder open as descriptor (name "": the file open
// as descriptor itself), links followed: its birth time where the system reports one, else
// the write time in status.
FileTime creation_time(int descriptor, const char* name, const struct stat& status);

// The status of an item and its creation time as creation_time gives it, in one statx call
// where the system has it (else fstatat, then creation_time). descriptor and name as for
// fstatat: an empty name means the descriptor's own file; follow_links false describes a link
// itself. Of *status only the type and mode, size, times, device, inode and link count are
// filled. False with errno set when the item cannot be examined.
bool status_and_creation(int descriptor, const char* name, bool follow_links, struct stat* status, FileTime* creation);

// 100-nanosecond ticks <-> FILETIME halves.
std::uint64_t ticks_of(const FileTime& time);
FileTime file_time_of(std::uint64_t ticks);

// Calendar arithmetic of the proleptic Gregorian calendar from 1601-01-01.
// Days since 1601-01-01 of a valid date.
std::int64_t days_since_1601(int year, int month, int day);
// The date of a day number since 1601-01-01 (0 or more).
void date_of_day(std::int64_t days, int* year, int* month, int* day);

}  // namespace quillon::platform::posix

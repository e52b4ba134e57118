// What list, test and unpack share: finding and opening the archive, and the password.
#pragma once

#include <memory>
#include <string>

#include "api/archive_handle.h"

namespace quillon::cli {

// Closes a reader handle when it goes out of scope.
struct ReaderCloser {
    void operator()(ArchiveHandle* handle) const;
};
using ReaderHandle = std::unique_ptr<ArchiveHandle, ReaderCloser>;

// True when path names a file. Otherwise reports why on stderr and sets *exit_code:
// EXIT_NOT_FOUND when nothing has that name, EXIT_BAD_ARCHIVE for a folder.
bool archive_exists(const std::u16string& path, int* exit_code);

// Reports on stderr that the archive at path could not be opened, with the system's reason
// when there is one.
void report_unreadable(const std::u16string& path);

// Opens the archive at path for reading, decrypting with password (null for none). On failure
// reports why on stderr and returns null with *exit_code: EXIT_NOT_FOUND when there is no such
// file, EXIT_BAD_ARCHIVE when it is a folder, cannot be read, or is not a ZIP archive.
ReaderHandle open_for_reading(const std::u16string& path, const char* password, int* exit_code);

// Reads the password for --password-stdin: the first line of standard input, without its line
// end. False, after reporting it, when standard input ends before anything was read.
bool read_password(std::string* password);

}  // namespace quillon::cli

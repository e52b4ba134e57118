// What list, test, cat and unpack share: finding and opening the archive, and the password.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "command_line.h"
#include "quillon/quillon.hpp"

namespace quillon::cli {

// True when path names a file. Otherwise reports why on stderr and sets *exit_code:
// EXIT_NOT_FOUND when nothing has that name, EXIT_BAD_ARCHIVE for a folder.
bool archive_exists(const std::u16string& path, int* exit_code);

// Reports on stderr that the archive at path could not be opened, with the system's reason
// (system_error) when there is one.
void report_unreadable(const std::u16string& path, std::uint32_t system_error);

// Warns on stderr that the comment of the archive at path runs past the end of the file.
void report_comment_cut(const std::u16string& path);

// Opens the archive at path for reading with options. On failure reports why on stderr and
// returns nothing, with *exit_code: EXIT_NOT_FOUND when there is no such file, EXIT_BAD_ARCHIVE
// when it is a folder, cannot be read, or is not a ZIP archive. An archive whose comment runs
// past the end of the file opens with that warning and *exit_code EXIT_WARNING.
std::optional<Quillon::Archive> open_for_reading(const std::u16string& path, const Quillon::OpenOptions& options,
                                                 int* exit_code);

// The entries a command reads, for password_for: every entry unless it says otherwise.
using EntryChoice = std::function<bool(const Quillon::Entry&)>;

// The password for the archive at path: with --password-stdin the first line of standard
// input; otherwise, when standard input is a terminal and an encrypted entry is among those
// the command reads, asked for there without echo; otherwise none. False, after reporting it,
// when standard input ends before a password was read.
bool password_for(const Options& options, const std::u16string& path, std::optional<std::string>* password,
                  const EntryChoice& reads = {});

}  // namespace quillon::cli

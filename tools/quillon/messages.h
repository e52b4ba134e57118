// What went wrong, in words: result codes and system errors turned into messages and exit codes.
#pragma once

#include <cstdint>
#include <string>

#include "reader/entry_info.h"
#include "zipformat/result_code.h"

namespace quillon::cli {

// What a result code means, as a phrase that follows a file name ("path: <phrase>").
std::string result_message(ResultCode code);

// What a system error (a Windows error code, as platform::last_error gives it) means, or the
// empty string for an error without a phrase of its own.
std::string system_message(std::uint32_t error);

// The result code's phrase, followed by the system error's when there is one:
// "cannot open or create the file: permission denied". entry (null when there is none, or it
// could not be described) words the failures of one entry: an encrypted entry whose data
// failed names the password first (a wrong password passes the encryption header's one-byte
// check once in 256 tries, and then shows as damaged data); an unsupported one says what it
// uses ("compressed with method 12 (bzip2), which Quillon does not read"); a folder that
// cannot be made says folder.
std::string failure_message(ResultCode code, std::uint32_t system_error, const EntryInfo* entry = nullptr);

// The exit code that an entry which failed with code (and system_error) calls for; an
// encrypted entry whose data failed counts as a password failure, as its message says.
int exit_for_entry(ResultCode code, std::uint32_t system_error, const EntryInfo* entry = nullptr);

}  // namespace quillon::cli

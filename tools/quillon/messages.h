// What went wrong, in words: the library's results and system errors turned into messages and
// exit codes.
#pragma once

#include <cstdint>
#include <string>

#include "quillon/quillon.hpp"

namespace quillon::cli {

// What a result means, as a phrase that follows a file name ("path: <phrase>"), with where the
// tool takes a password from when the phrase is about one.
std::string result_message(Quillon::Result result);

// The library's sentence for a failure with result (a report item's, an entry's; encrypted: of
// an encrypted entry), with the same hint where the library says a password may be at fault.
std::string with_password_hint(std::string sentence, Quillon::Result result, bool encrypted);

// What a system error (a Windows error code) means, or the empty string for an error without
// a phrase of its own.
std::string system_message(std::uint32_t error);

// ": " and the system error's phrase, or nothing when it has none.
std::string reason(std::uint32_t error);

// The exit code that a file or entry which failed with result (and system_error) calls for; an
// encrypted entry whose data failed counts as a password failure, as its sentence says.
int exit_for(Quillon::Result result, std::uint32_t system_error, bool encrypted = false);

}  // namespace quillon::cli

// What the contract tests need to know of, or change in, the system they run on.
#pragma once

#include <string>

namespace quillon::test {

// True for the POSIX backend, false for the Windows one.
bool posix_backend();

// Makes the process use the time zone of a POSIX TZ string (nullptr: the system's zone).
// False where a process cannot choose its own zone that way (Windows).
bool use_time_zone(const char* zone);

}  // namespace quillon::test

// Choosing the process's time zone for tests of local time, and giving it back afterwards.
#pragma once

#include <optional>
#include <string>

namespace quillon::test {

// Makes the process use the time zone of a POSIX TZ string (nullptr: the system's zone).
// False where a process cannot choose its own zone that way: Windows applies the machine's
// zone, which under Wine is the one TZ names when the program starts, so there it is true only
// for that zone.
bool use_time_zone(const char* zone);

// Gives the process back the zone TZ named when this was made, at its end.
class ZoneRestorer {
public:
    ZoneRestorer();
    ~ZoneRestorer();
    ZoneRestorer(const ZoneRestorer&) = delete;
    ZoneRestorer& operator=(const ZoneRestorer&) = delete;

private:
    std::optional<std::string> saved_;
};

}  // namespace quillon::test

// Time zones for tests on Windows: the zone is the machine's. Under Wine that is the zone TZ
// names when the program starts, so tests of a zone run in a process started in it (the
// CMakeLists of such tests register those runs).
#include "support/time_zone.h"

#include <cstdlib>
#include <cstring>

namespace quillon::test {

bool use_time_zone(const char* zone) {
    const char* started_with = std::getenv("TZ");
    return zone != nullptr && started_with != nullptr && std::strcmp(zone, started_with) == 0;
}

ZoneRestorer::ZoneRestorer() = default;

ZoneRestorer::~ZoneRestorer() = default;

}  // namespace quillon::test

// Time zones for tests on POSIX: the process chooses its zone with TZ.
#include "support/time_zone.h"

#include <stdlib.h>
#include <time.h>

namespace quillon::test {

bool use_time_zone(const char* zone) {
    if (zone == nullptr) {
        unsetenv("TZ");
    } else {
        setenv("TZ", zone, 1);
    }
    tzset();
    return true;
}

ZoneRestorer::ZoneRestorer() {
    if (const char* zone = getenv("TZ")) saved_ = std::string(zone);
}

ZoneRestorer::~ZoneRestorer() { use_time_zone(saved_ ? saved_->c_str() : nullptr); }

}  // namespace quillon::test

// The POSIX side of the contract tests' host: the process chooses its zone with TZ.
#include <stdlib.h>
#include <time.h>

#include "platform/platform_test_host.h"

namespace quillon::test {

bool posix_backend() { return true; }

bool use_time_zone(const char* zone) {
    if (zone == nullptr) {
        unsetenv("TZ");
    } else {
        setenv("TZ", zone, 1);
    }
    tzset();
    return true;
}

}  // namespace quillon::test

// The Windows side of the contract tests' host: the zone is the machine's.
#include "platform/platform_test_host.h"

namespace quillon::test {

bool posix_backend() { return false; }

bool use_time_zone(const char*) { return false; }

}  // namespace quillon::test

// The POSIX side of the contract tests' host.
#include "platform/platform_test_host.h"

namespace quillon::test {

bool posix_backend() { return true; }

}  // namespace quillon::test

// What the contract tests need to know of the system they run on.
#pragma once

namespace quillon::test {

// True for the POSIX backend, false for the Windows one.
bool posix_backend();

}  // namespace quillon::test

// The calling thread's last error, kept by the system.
#include "platform/win32/kernel32.h"

namespace quillon::platform {

std::uint32_t last_error() { return kernel32::GetLastError(); }

void set_last_error(std::uint32_t error) { kernel32::SetLastError(error); }

}  // namespace quillon::platform

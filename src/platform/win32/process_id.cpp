// The calling process's identifier.
#include "platform/win32/kernel32.h"

namespace quillon::platform {

std::uint32_t current_process_id() { return kernel32::GetCurrentProcessId(); }

}  // namespace quillon::platform

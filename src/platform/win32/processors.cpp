// The processors the process may run on, from its affinity mask.
#include <bit>

#include "platform/win32/kernel32.h"

namespace quillon::platform {

unsigned available_processors() {
    std::uintptr_t process_mask = 0;
    std::uintptr_t system_mask = 0;
    if (!kernel32::GetProcessAffinityMask(kernel32::GetCurrentProcess(), &process_mask, &system_mask) ||
        process_mask == 0) {
        return 1;
    }
    return static_cast<unsigned>(std::popcount(process_mask));
}

}  // namespace quillon::platform

// The processors the process may run on, from its affinity mask (taskset and cgroups narrow it).
#include <sched.h>
#include <unistd.h>

#include "platform/platform.h"

namespace quillon::platform {

unsigned available_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<unsigned>(count);
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1;
}

}  // namespace quillon::platform

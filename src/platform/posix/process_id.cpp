// The calling process's identifier, asked of the system once (and again in a forked child):
// the C library no longer caches getpid, and extraction names every temporary file by it.
#include <pthread.h>
#include <unistd.h>

#include <atomic>

#include "platform/platform.h"

namespace quillon::platform {
namespace {

std::atomic<std::uint32_t> known_id{0};  // 0: not asked yet, or forked since

void forget_id() { known_id.store(0, std::memory_order_relaxed); }

}  // namespace

std::uint32_t current_process_id() {
    std::uint32_t id = known_id.load(std::memory_order_relaxed);
    if (id != 0) return id;
    // Without the fork handler a child would name its files by its parent.
    static const bool forgets_at_fork = pthread_atfork(nullptr, nullptr, forget_id) == 0;
    id = static_cast<std::uint32_t>(getpid());
    if (forgets_at_fork) known_id.store(id, std::memory_order_relaxed);
    return id;
}

}  // namespace quillon::platform

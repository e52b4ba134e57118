// Cancel signals: SIGINT, SIGTERM and SIGHUP set a flag instead of ending the process.
//
// The handler only stores to a lock-free atomic, which is safe in a signal handler. SA_RESTART
// lets an interrupted read or write go on; the work in hand sees the flag at its next check.
#include <signal.h>

#include <atomic>

#include "console.h"

namespace quillon::cli {
namespace {

std::atomic<bool> cancel_signal_arrived{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

void note_cancel_signal(int) { cancel_signal_arrived.store(true); }

}  // namespace

void catch_cancel_signals() {
    struct sigaction action {};
    action.sa_handler = note_cancel_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal_number, &action, nullptr);
}

bool cancel_requested() { return cancel_signal_arrived.load(); }

void ignore_file_size_signal() { signal(SIGXFSZ, SIG_IGN); }

}  // namespace quillon::cli

// Cancel signals on Windows: the console's control events set a flag instead of ending the process.
//
// The system runs the handler on a thread of its own. Ctrl-C and Ctrl-Break are then handled;
// for the closing of the console, a logoff or a shutdown the process ends as soon as the handler
// returns, so the handler waits instead, and the main thread cleans up and exits (which ends the
// waiting thread) before the system's own deadline ends the process.
#include <windows.h>

#include <atomic>

#include "console.h"

namespace quillon::cli {
namespace {

// Longer than the system waits for a handler after the console is closed.
constexpr DWORD CLOSE_WAIT_MILLISECONDS = 30000;

std::atomic<bool> cancel_signal_arrived{false};

BOOL WINAPI note_cancel_signal(DWORD event) {
    cancel_signal_arrived.store(true);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        Sleep(CLOSE_WAIT_MILLISECONDS);
    }
    return TRUE;
}

}  // namespace

void catch_cancel_signals() { SetConsoleCtrlHandler(note_cancel_signal, TRUE); }

bool cancel_requested() { return cancel_signal_arrived.load(); }

void ignore_file_size_signal() {}

}  // namespace quillon::cli

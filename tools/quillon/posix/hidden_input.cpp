// Reading a password from the terminal without echo, and standard output for bytes.
//
// Echo is switched off for the time of the read. A signal that ends the process meanwhile
// (Ctrl-C, a hangup) would leave the terminal without echo for the shell after it, so those
// signals first put the terminal's settings back, then end the process as they would have.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstddef>
#include <iterator>

#include "console.h"

namespace quillon::cli {
namespace {

constexpr int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Written before the handlers are installed, read only by them.
struct termios saved_settings {};

void restore_and_end(int signal_number) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_settings);  // async-signal-safe
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

}  // namespace

bool read_hidden_line(std::string* line) {
    line->clear();
    if (tcgetattr(STDIN_FILENO, &saved_settings) != 0) return false;
    struct sigaction earlier[std::size(ENDING_SIGNALS)]{};
    struct sigaction restoring {};
    restoring.sa_handler = restore_and_end;
    sigemptyset(&restoring.sa_mask);
    for (std::size_t i = 0; i < std::size(ENDING_SIGNALS); ++i) {
        sigaction(ENDING_SIGNALS[i], &restoring, &earlier[i]);
    }
    struct termios quiet = saved_settings;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);

    bool ended = false;
    for (;;) {
        char byte = 0;
        const ssize_t got = read(STDIN_FILENO, &byte, 1);
        if (got <= 0) {
            ended = line->empty();
            break;
        }
        if (byte == '\n') break;
        line->push_back(byte);
    }
    if (!line->empty() && line->back() == '\r') line->pop_back();

    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_settings);
    for (std::size_t i = 0; i < std::size(ENDING_SIGNALS); ++i) sigaction(ENDING_SIGNALS[i], &earlier[i], nullptr);
    return !ended;
}

void set_binary_output() {}

}  // namespace quillon::cli

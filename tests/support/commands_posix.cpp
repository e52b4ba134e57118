// Running the peer archivers (natively the shell runs them), and the file-creation mask.
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

#include "support/test_support.h"

namespace quillon::test {

// Answers the platform questions for POSIX and runs commands through the C library's shell calls;
// have_program relies on run_command, which turns a failed start or an abnormal end into -1.
bool windows_file_names() { return false; }
std::u16string short_name_of(const fs::path&) { return {}; }
bool can_run_commands() { return true; }

bool have_program(const std::string& name) {
    return run_command("command -v " + shell_quote(name) + " >/dev/null 2>&1") == 0;
}

int run_command(const std::string& command) {
    const int status = std::system(command.c_str());
    if (status == -1) return -1;
    // system() gives a wait status, not an exit code: on Linux "exit 3" arrives as 768 and has to
    // be unpacked. A shell ended by a signal has no exit code, so it gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string command_output(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    char chunk[4096];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, got);
    pclose(pipe);
    return output;
}

bool set_file_creation_mask(unsigned mask, unsigned* previous) {
    *previous = umask(static_cast<mode_t>(mask));
    return true;
}

}  // namespace quillon::test

// Running the peer archivers: under Wine there is no shell to run them, so tests that need a
// peer skip; the peers' archives reach these tests as files made beforehand (tests/interop).
#include "support/test_support.h"

namespace quillon::test {

bool windows_file_names() { return true; }
bool can_run_commands() { return false; }
bool have_program(const std::string&) { return false; }
int run_command(const std::string&) { return -1; }
std::string command_output(const std::string&) { return {}; }
bool set_file_creation_mask(unsigned, unsigned*) { return false; }

}  // namespace quillon::test

// Running the peer archivers: under Wine there is no shell to run them, so tests that need a
// peer skip; the peers' archives reach these tests as files made beforehand (tests/interop).
#include "support/test_support.h"

extern "C" __declspec(dllimport) unsigned long __stdcall GetShortPathNameW(const wchar_t* path, wchar_t* buffer,
                                                                           unsigned long size);

namespace quillon::test {

std::u16string short_name_of(const fs::path& path) {
    wchar_t buffer[1024];
    const unsigned long length = GetShortPathNameW(path.c_str(), buffer, 1024);
    if (length == 0 || length >= 1024) return {};
    const std::wstring whole(buffer, length);
    const std::wstring last = whole.substr(whole.find_last_of(L"\\/") + 1);
    return std::u16string(last.begin(), last.end());
}

bool windows_file_names() { return true; }
bool can_run_commands() { return false; }
bool have_program(const std::string&) { return false; }
int run_command(const std::string&) { return -1; }
std::string command_output(const std::string&) { return {}; }
bool set_file_creation_mask(unsigned, unsigned*) { return false; }

}  // namespace quillon::test

// Reading a password from the console without echo, and standard output for bytes.
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <windows.h>

#include <string>

#include "console.h"
#include "platform/utf8_strings.h"

namespace quillon::cli {

bool read_hidden_line(std::string* line) {
    line->clear();
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (input == INVALID_HANDLE_VALUE || input == nullptr || GetConsoleMode(input, &mode) == 0) return false;
    // Line input without echo: the console still lets the line be edited, and shows nothing.
    SetConsoleMode(input, (mode | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    std::u16string typed;
    bool ended = false;
    for (;;) {
        wchar_t unit = 0;
        DWORD got = 0;
        if (ReadConsoleW(input, &unit, 1, &got, nullptr) == 0 || got == 0) {
            ended = typed.empty();
            break;
        }
        if (unit == L'\n') break;
        if (unit != L'\r') typed.push_back(static_cast<char16_t>(unit));
    }
    SetConsoleMode(input, mode);
    *line = platform::to_utf8(typed);
    return !ended;
}

void set_binary_output() {
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
}

}  // namespace quillon::cli

// The command-line tool's view of its process on Windows: consoles and wide arguments.
#include <windows.h>
#include <shellapi.h>

#include "console.h"

namespace quillon::cli {

bool is_terminal(int stream) {
    const DWORD which = stream == STANDARD_INPUT    ? STD_INPUT_HANDLE
                        : stream == STANDARD_OUTPUT ? STD_OUTPUT_HANDLE
                                                    : STD_ERROR_HANDLE;
    const HANDLE handle = GetStdHandle(which);
    DWORD mode = 0;
    // Only a console answers GetConsoleMode; files and pipes do not.
    return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode) != 0;
}

std::vector<std::u16string> command_line_arguments(int, char**) {
    SetConsoleOutputCP(CP_UTF8);
    std::vector<std::u16string> arguments;
    int count = 0;
    LPWSTR* const words = CommandLineToArgvW(GetCommandLineW(), &count);
    if (words == nullptr) return arguments;
    for (int i = 1; i < count; ++i) {
        arguments.emplace_back(reinterpret_cast<const char16_t*>(words[i]));
    }
    LocalFree(words);
    return arguments;
}

}  // namespace quillon::cli

// The command-line tool's view of its process on POSIX: terminals and UTF-8 arguments.
#include <unistd.h>

#include <cstring>

#include "console.h"
#include "platform/platform.h"

namespace quillon::cli {

// Any value other than the two named streams is taken as standard error.
bool is_terminal(int stream) {
    const int descriptor = stream == STANDARD_INPUT    ? STDIN_FILENO
                           : stream == STANDARD_OUTPUT ? STDOUT_FILENO
                                                       : STDERR_FILENO;
    return isatty(descriptor) == 1;
}

std::vector<std::u16string> command_line_arguments(int argc, char** argv) {
    std::vector<std::u16string> arguments;
    for (int i = 1; i < argc; ++i) {
        // The first call has no buffer and only returns the length needed, which counts the
        // terminator because -1 has the input read up to its null. The second call fills the
        // buffer. "ab" gives 3 units, cut back to 2 below, so that no u'\0' stays inside the
        // argument.
        const int units = platform::utf8_to_utf16(argv[i], -1, nullptr, 0);
        std::u16string argument(static_cast<std::size_t>(units), u'\0');
        platform::utf8_to_utf16(argv[i], -1, argument.data(), units);
        argument.resize(static_cast<std::size_t>(units) - 1);  // the converted terminator
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

}  // namespace quillon::cli

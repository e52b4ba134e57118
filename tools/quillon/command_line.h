// What the user asked for: the command, its operands and options, read from the arguments.
#pragma once

#include <string>
#include <vector>

namespace quillon::cli {

// The most threads -j takes.
inline constexpr unsigned MAX_THREADS = 256;

enum class Command { Help, Version, Pack, Unpack, List, Test, Cat };

struct Options {
    Command command = Command::Help;
    std::vector<std::u16string> operands;  // after the command word, in order (unpack: the
                                           // archive, then the members or patterns to unpack)
    std::u16string destination;            // -d DEST; empty: the current folder
    std::vector<std::u16string> excludes;  // --exclude GLOB, in order
    bool quiet = false;                    // -q
    bool json = false;                     // --json
    bool verbose = false;                  // -v, --verbose: list every field of each entry
    bool password_stdin = false;           // --password-stdin
    bool salvage = false;                  // --salvage
    bool follow_links = false;             // --follow-links: pack follows links leading outside FOLDER
    bool overwrite = false;                // -o, --overwrite: unpack replaces existing files
    bool no_overwrite = false;             // -n, --no-overwrite: unpack keeps existing files
    unsigned threads = 0;                  // -j N, --threads N; 0: the processors the process may use
};

// Reads the arguments after the program name. Options may stand before or after the operands;
// "--" ends the options. Returns false with *error (UTF-8, without the "quillon: " prefix) for
// an unknown command or option, a missing option value, an option the command does not take,
// or a wrong number of operands, -o with -n, or a thread count that is not a number from 1 to
// MAX_THREADS. --help and --version win over everything else.
bool parse_command_line(const std::vector<std::u16string>& arguments, Options* options,
                        std::string* error);

}  // namespace quillon::cli

// What the user asked for: the command, its operands and options, read from the arguments.
#pragma once

#include <string>
#include <vector>

namespace quillon::cli {

// The most threads -j takes.
inline constexpr unsigned MAX_THREADS = 256;
// Levels: -0 stores, -1 is the fastest, -9 the smallest; -8 (the default) is what the library's
// exported class writes.
inline constexpr int LOWEST_LEVEL = 0;
inline constexpr int HIGHEST_LEVEL = 9;
inline constexpr int DEFAULT_LEVEL = 8;

enum class Command { Help, Version, Pack, Unpack, List, Test, Cat, Delete, Comment };

struct Options {
    Command command = Command::Help;
    std::vector<std::u16string> operands;  // after the command word, in order (unpack: the
                                           // archive, then the members or patterns to unpack)
    std::u16string destination;            // -d DEST; empty: the current folder
    std::vector<std::u16string> excludes;  // pack: --exclude GLOB; unpack: -x GLOB; in order
    bool quiet = false;                    // -q
    bool json = false;                     // --json
    bool verbose = false;                  // -v, --verbose: list every field of each entry
    bool password_stdin = false;           // --password-stdin
    bool salvage = false;                  // --salvage
    bool follow_links = false;             // --follow-links: pack follows links leading outside FOLDER
    bool no_reuse = false;                 // --no-reuse: pack compresses every file afresh
    bool checksum = false;                 // --checksum: pack compares CRC-32s before reusing
    bool overwrite = false;                // -o, --overwrite: unpack replaces existing files
    bool no_overwrite = false;             // -n, --no-overwrite: unpack keeps existing files
    unsigned threads = 0;                  // -j N, --threads N; 0: the processors the process may use
    // pack
    bool project = false;                // --project: only a folder holding project.json
    int level = DEFAULT_LEVEL;           // -0 to -9, --level N
    std::vector<std::u16string> stored;  // --store GLOB, in order (beside the default list)
    bool contents = false;               // --contents: what is inside the folder, at the root
    std::u16string first;                // --first NAME: that file first, stored
    bool store_links = false;            // -y, --store-links: links as link entries
    // unpack
    bool junk_paths = false;          // --junk-paths: every file straight into DEST
    bool exact_modes = false;         // -X, --exact-modes: Unix permissions past the umask
    bool keep_special_modes = false;  // --keep-special-modes: set-id and sticky bits too
};

// Reads the arguments after the program name. Options may stand before or after the operands;
// "--" ends the options. Returns false with *error (UTF-8, without the "quillon: " prefix) for
// an unknown command or option, a missing option value, an option the command does not take,
// or a wrong number of operands, -o with -n, --no-reuse with --checksum, a thread count that is not a number from 1 to
// MAX_THREADS, or a level that is not one from LOWEST_LEVEL to HIGHEST_LEVEL. --help and
// --version win over everything else.
bool parse_command_line(const std::vector<std::u16string>& arguments, Options* options, std::string* error);

}  // namespace quillon::cli

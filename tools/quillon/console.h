// The tool's console: terminals, the program's arguments, hidden input, binary output and the
// signals that cancel. The build picks the backend, posix/ or win32/; these are the only files
// of the tool that include an operating-system header.
#pragma once

#include <string>
#include <vector>

namespace quillon::cli {

// The streams is_terminal asks about.
constexpr int STANDARD_INPUT = 0;
constexpr int STANDARD_OUTPUT = 1;
constexpr int STANDARD_ERROR = 2;

// True when the stream (STANDARD_INPUT, STANDARD_OUTPUT or STANDARD_ERROR) is a terminal or
// console, not a file or a pipe.
bool is_terminal(int stream);

// The program's arguments after its name, as UTF-16 strings. POSIX converts main's argv from
// UTF-8; Windows reads the process's wide command line (argv, in the ANSI code page there,
// is not used) and sets the console to show UTF-8 output.
std::vector<std::u16string> command_line_arguments(int argc, char** argv);

// Reads one line from standard input, a terminal or console, without showing what is typed (a
// password), into *line as UTF-8 without its line end. POSIX: the terminal's echo is off for
// the time of the read, and a signal that ends the process meanwhile puts it back first; the
// bytes are the terminal's. Windows: the console's echo is off, the line is read as UTF-16.
// False when standard input is no terminal, ends before a line, or fails.
bool read_hidden_line(std::string* line);

// Lets standard output take bytes as they are (Windows' C runtime otherwise writes each line
// feed as carriage return and line feed); nothing to do on POSIX.
void set_binary_output();

// From this call on, an interrupt (Ctrl-C, SIGINT), SIGTERM or SIGHUP (Windows: Ctrl-C,
// Ctrl-Break, and the closing of the console, a logoff or a shutdown) no longer ends the process
// at once: it sets cancel_requested(), so that the work in hand can stop and clean up first.
// Windows ends a process whose console was closed a few seconds later in any case.
void catch_cancel_signals();

// True once one of the signals catch_cancel_signals named has arrived. Safe on any thread.
bool cancel_requested();

// From this call on, a write past the process's file size limit (ulimit -f) fails as a full
// disk fails, instead of ending the process by SIGXFSZ, so that the work in hand cleans up.
// Windows has no such limit: nothing to do there.
void ignore_file_size_signal();

}  // namespace quillon::cli

// quillon: pack a project folder into a ZIP archive; list, test, show, unpack and change ZIP archives.
#include <new>
#include <string>

#include "command_line.h"
#include "commands.h"
#include "console.h"
#include "exit_codes.h"
#include "messages.h"
#include "text.h"
#include "usage.h"

int main(int argc, char** argv) {
    using namespace quillon::cli;
    Options options;
    std::string problem;
    if (!parse_command_line(command_line_arguments(argc, argv), &options, &problem)) {
        report_error(problem);
        write_error("Try 'quillon --help'.\n");
        return EXIT_USAGE;
    }
    // A write past ulimit -f then fails as a full disk does: the temporary archive is removed.
    ignore_file_size_signal();
    // Ctrl-C and termination signals cancel a pack or an unpack from its first moment, so that
    // one arriving while the archive is opened or a password read still leaves every file whole.
    if (options.command == Command::Pack || options.command == Command::Unpack) {
        catch_cancel_signals();
    }
    try {
        switch (options.command) {
            case Command::Help: write_out(help_text()); return EXIT_OK;
            case Command::Version: write_out(version_text()); return EXIT_OK;
            case Command::Pack: return run_pack(options);
            case Command::Unpack: return run_unpack(options);
            case Command::List: return run_list(options);
            case Command::Test: return run_test(options);
            case Command::Cat: return run_cat(options);
            case Command::Delete: return run_delete(options);
            case Command::Comment: return run_comment(options);
        }
    } catch (const Quillon::Error& error) {
        // What the library refuses outright: memory ran out, or an argument it cannot take.
        report_error(error.what());
        return exit_for(error.result(), error.system_error());
    } catch (const std::bad_alloc&) {
        report_error(Quillon::result_text(QUILLON_NO_MEMORY));
        return EXIT_WARNING;
    }
    return EXIT_USAGE;
}

// quillon unpack: every entry, or those the member names and patterns select; one message per
// entry that could not be written and per pattern that matched nothing, a question per existing
// file at a terminal, a progress line there, and the archive's top-level name on stdout.
#include <cstdio>
#include <string>
#include <vector>

#include "archive_access.h"
#include "commands.h"
#include "exit_codes.h"
#include "messages.h"
#include "platform/platform.h"
#include "progress_line.h"
#include "text.h"

namespace quillon::cli {
namespace {

// The longest destination the library unpacks into: MAX_PATH units less the separator it may
// append and the terminator.
constexpr std::size_t MAX_DESTINATION = platform::MAX_PATH - 2;

// What the user answered about one existing file.
enum class Answer { Yes, No, All, None, Unclear };

// Runs the unpack command in three stages: checks on the archive and destination, one library call
// that does the unpacking, and a report of its result as messages and an exit code. Control enters
// at run_unpack, which fills the library's options, and leaves through report_unpack. During the
// library call, callbacks feed the progress line and put the questions about existing files; an
// answer meant for all files is remembered and reused. The report sends its messages to standard
// error and only the top-level name to standard output.
Answer answer_of(const std::string& line) {
    if (line == "y" || line == "Y" || line == "yes") return Answer::Yes;
    // Case matters: "n" keeps this one file, while "N" keeps it and those after it. A lone "a" or
    // an empty line matches nothing, comes back as Unclear and is asked again.
    if (line == "n" || line == "no") return Answer::No;
    if (line == "A" || line == "All") return Answer::All;
    if (line == "N" || line == "None") return Answer::None;
    return Answer::Unclear;
}

// One line from standard input without its line end; false at its end.
bool read_answer(std::string* line) {
    line->clear();
    // An int, not a char, so that EOF stays distinct from every byte value.
    int c = 0;
    while ((c = std::getchar()) != EOF && c != '\n') line->push_back(static_cast<char>(c));
    if (!line->empty() && line->back() == '\r') line->pop_back();
    // A last line without a line end still counts: "y" then end of input gives true, and the next
    // call gives false. An empty line that was ended by a newline also gives true.
    return c != EOF || !line->empty();
}

// The questions about existing files, at a terminal: All and None hold for the files after.
class OverwriteQuestions {
public:
    explicit OverwriteQuestions(ProgressLine& progress) : progress_(progress) {}

    Quillon::OverwriteAnswer ask(const Quillon::Entry& entry) {
        if (for_all_) return *for_all_;
        // Cleared before asking, so that the question does not share a line with the progress
        // display.
        progress_.clear();
        for (;;) {
            write_error("quillon: replace " + shown_text(entry.name) + "? [y]es, [n]o, [A]ll, [N]one: ");
            std::string line;
            if (!read_answer(&line)) {
                // End of input counts as None: the newline closes the unanswered question, and
                // settling on Keep stops later files from asking an input that has nothing left.
                write_error("\n");
                return settle(Quillon::OverwriteAnswer::Keep);
            }
            switch (answer_of(line)) {
                case Answer::Yes: return Quillon::OverwriteAnswer::Replace;
                case Answer::No: return Quillon::OverwriteAnswer::Keep;
                case Answer::All: return settle(Quillon::OverwriteAnswer::Replace);
                case Answer::None: return settle(Quillon::OverwriteAnswer::Keep);
                // This break leaves the switch, not the loop, so the question is put again.
                case Answer::Unclear: break;
            }
        }
    }

private:
    Quillon::OverwriteAnswer settle(Quillon::OverwriteAnswer answer) {
        for_all_ = answer;
        return answer;
    }

    ProgressLine& progress_;
    // Empty until All, None or the end of input settles it; after that ask returns it without a
    // prompt.
    std::optional<Quillon::OverwriteAnswer> for_all_;
};

// Everything said about an unpack that ran, and its exit code. names_kept: kept files are named
// and make the exit code 1; entries_total: the entries selected.
int report_unpack(const Options& options, const Quillon::Report& report, bool names_kept,
                  std::uint64_t entries_total) {
    const std::u16string& archive_path = options.operands[0];
    const std::string archive = shown_text(archive_path);
    if (report.result == QUILLON_CANNOT_OPEN) {
        // The system error comes from the last item; an empty list gives 0, since back() needs at
        // least one element.
        report_unreadable(archive_path, report.items.empty() ? 0 : report.items.back().system_error);
        if (!options.salvage) report_error(archive + ": if it was cut off, --salvage may recover its entries");
        return EXIT_BAD_ARCHIVE;
    }
    if (report.result == QUILLON_NOT_A_FOLDER) {
        report_error(shown_text(options.destination) + ": cannot create the destination folder" +
                     reason(report.items.empty() ? 0 : report.items.back().system_error));
        return EXIT_CANNOT_CREATE;
    }

    int exit_code = EXIT_OK;
    // Set when the loop meets a QUILLON_SALVAGED item. Items are handled in order, so only
    // failures listed after it get the "not recovered" wording.
    bool salvaged = false;
    bool disk_full = false;
    std::uint64_t failed = 0;
    std::uint64_t kept = 0;
    for (const Quillon::ReportItem& item : report.items) {
        const bool encrypted = (item.entry_flags & QUILLON_ENTRY_ENCRYPTED) != 0;
        const int item_exit = exit_for(item.result, item.system_error, encrypted);
        if (item.result == QUILLON_SALVAGED) {
            salvaged = true;
            report_error(archive + ": the central directory is missing or damaged; salvaging the entries from their "
                         "local headers");
        } else if (item.result == QUILLON_NO_MATCH) {
            report_error(archive + ": " + shown_text(item.entry_name) + ": " + item.message);
        } else if (item.result == QUILLON_KEPT) {
            ++kept;
            // When the user chose to keep files, by -n or by an answer, a kept file is counted but
            // neither named nor allowed to change the exit code.
            if (!names_kept) continue;
            report_error(archive + ": " + shown_text(item.entry_name) + ": exists already; kept (-o replaces it)");
            exit_code = worse_exit(exit_code, EXIT_WARNING);
            continue;
        } else {
            ++failed;
            report_error(archive + ": " + shown_text(item.entry_name) + ": " + (salvaged ? "not recovered: " : "") +
                         with_password_hint(item.message));
            disk_full = disk_full || item_exit == EXIT_DISK_FULL;
        }
        // Folds this item into the worst code so far. Kept files have skipped this step through
        // continue; if named, they added EXIT_WARNING instead.
        exit_code = worse_exit(exit_code, item_exit);
    }
    if (!report.top_level_name.empty()) write_out(shown_text(report.top_level_name) + "\n");
    if (!options.quiet) {
        const std::string where = options.destination.empty() ? "the current folder" : shown_text(options.destination);
        report_error("unpacked " + std::to_string(report.entries_done) +
                     (report.entries_done == 1 ? " entry" : " entries") + " into " + where);
    }
    if (kept > 0 && names_kept) {
        report_error(std::to_string(kept) + (kept == 1 ? " existing file was" : " existing files were") +
                     " kept; -o replaces existing files, -n keeps them without a word");
    }
    if (disk_full) {
        // Patterns without a match are not entries and stay out of the sum. With 10 entries
        // selected, 6 done, 1 failed on the full disk and 1 kept, 8 were tried and 2 are reported
        // as not tried.
        const std::uint64_t tried = report.entries_done + failed + kept;
        report_error("unpacking stopped: the disk is full (" + std::to_string(entries_total - tried) +
                     " entries after it were not tried)");
    } else if (failed > 0) {
        report_error(std::to_string(failed) + (failed == 1 ? " entry was" : " entries were") +
                     (salvaged ? " not recovered" : " not unpacked"));
    }
    return exit_code;
}

// Operand 0 is the archive, so members start at 1. With the archive alone the list is empty, which
// the selection in run_unpack takes as every entry.
std::vector<std::string> utf8_members(const std::vector<std::u16string>& operands) {
    std::vector<std::string> members;
    for (std::size_t i = 1; i < operands.size(); ++i) members.push_back(to_utf8(operands[i]));
    return members;
}

}  // namespace

int run_unpack(const Options& options) {
    const std::u16string& archive = options.operands[0];
    const std::u16string& destination = options.destination;
    int exit_code = EXIT_OK;
    if (!archive_exists(archive, &exit_code)) return exit_code;
    // Lengths are counted in UTF-16 units; a destination of exactly MAX_DESTINATION units still
    // passes.
    if (destination.size() > MAX_DESTINATION) {
        report_error(shown_text(destination) + ": the destination path is too long (at most " +
                     std::to_string(MAX_DESTINATION) + " characters)");
        return EXIT_USAGE;
    }
    Quillon::UnpackOptions unpack;
    unpack.include = utf8_members(options.operands);
    // Holds unpack by reference and reads include when called, so include has to be filled before
    // password_for is given this test.
    const auto selected = [&unpack](const Quillon::Entry& entry) {
        if (unpack.include.empty()) return true;
        for (const std::string& pattern : unpack.include) {
            if (Quillon::path_matches(pattern, entry.name)) return true;
        }
        return false;
    };
    if (!password_for(options, archive, &unpack.password, selected)) return EXIT_USAGE;
    unpack.salvage = options.salvage;
    // 0 stands for no thread count given and selects the number of available processors.
    unpack.threads = options.threads != 0 ? options.threads : platform::available_processors();

    ProgressLine progress(!options.quiet && platform::is_terminal(platform::STANDARD_ERROR), "unpacking");
    std::uint64_t entries_total = 0;
    unpack.progress = [&](const Quillon::Progress& state) {
        entries_total = state.entries_total;
        progress.update(state.entries_done, state.entries_total, state.bytes_done);
        return true;
    };
    // As Info-ZIP's unzip: -o replaces, -n keeps, and otherwise a person at a terminal is asked;
    // with nobody to ask, existing files are kept and named.
    OverwriteQuestions questions(progress);
    bool names_kept = false;
    // -o is tested first, so it would win if both flags were set.
    if (options.overwrite) {
        unpack.overwrite = Quillon::Overwrite::Replace;
    } else if (options.no_overwrite) {
        unpack.overwrite = Quillon::Overwrite::Keep;
    } else if (platform::is_terminal(platform::STANDARD_INPUT)) {
        unpack.overwrite = Quillon::Overwrite::Ask;
        unpack.ask_overwrite = [&questions](std::string_view, const Quillon::Entry& entry) {
            return questions.ask(entry);
        };
    } else {
        unpack.overwrite = Quillon::Overwrite::Keep;
        // Nobody chose to keep these files, unlike with -n, so report_unpack names each one and
        // raises the exit code to a warning.
        names_kept = true;
    }

    const Quillon::Report report = Quillon::unpack(path_of(archive), path_of(destination), unpack);
    // Has to come before the report, whose messages go to the same standard error as the progress
    // line.
    progress.clear();
    return report_unpack(options, report, names_kept, entries_total);
}

}  // namespace quillon::cli

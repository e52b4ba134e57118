// quillon unpack: every entry, or those the member names and patterns select; one message per
// entry that could not be written and per pattern that matched nothing, a question per existing
// file at a terminal, a progress line there, and the archive's top-level name on stdout. Ctrl-C
// and termination signals cancel between entries: every file is then as it was or complete.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "archive_access.h"
#include "commands.h"
#include "console.h"
#include "exit_codes.h"
#include "messages.h"
#include "platform/platform.h"
#include "progress_line.h"
#include "text.h"

namespace quillon::cli {
namespace {

// What the user answered about one existing file.
enum class Answer { Yes, No, All, None, Unclear };

// Case carries meaning here: "n" keeps one file, while "N" keeps this one and the rest. "Y" has no
// for-all sense, so it counts as a plain yes. Anything not listed, such as "a", "YES" or an empty
// line, comes back as Unclear, which makes ask() put the question again rather than guess about
// replacing a file.
Answer answer_of(const std::string& line) {
    if (line == "y" || line == "Y" || line == "yes") return Answer::Yes;
    if (line == "n" || line == "no") return Answer::No;
    if (line == "A" || line == "All") return Answer::All;
    if (line == "N" || line == "None") return Answer::None;
    return Answer::Unclear;
}

// One line from standard input without its line end; false at its end.
bool read_answer(std::string* line) {
    // The caller's string is emptied first, so nothing from an earlier answer can survive when
    // input has already ended.
    line->clear();
    // An int, not a char: getchar returns EOF as a value outside the range of bytes, and in a char
    // it could not be told apart from a real byte.
    int c = 0;
    while ((c = std::getchar()) != EOF && c != '\n') line->push_back(static_cast<char>(c));
    // Takes off the carriage return of a CRLF line end, so that "y\r\n" is read as "y" and not as
    // an unclear answer.
    if (!line->empty() && line->back() == '\r') line->pop_back();
    // A last line without a line feed still counts: "y" followed by end of input returns true, and
    // the next call returns false. An empty line that ends in a line feed returns true as well, so
    // pressing Enter is an answer (an unclear one), not the end of input.
    return c != EOF || !line->empty();
}

// The questions about existing files, at a terminal: All and None hold for the files after.
class OverwriteQuestions {
public:
    // Holds a reference, so the progress line must outlive this object; run_unpack declares it
    // first.
    explicit OverwriteQuestions(ProgressLine& progress) : progress_(progress) {}

    // Called for one existing file at a time. An earlier All or None, or the end of input, answers
    // at once through for_all_; otherwise the question is repeated until the line read is a clear
    // answer. Yes and No are returned without being stored, so the next file is asked about again.
    Quillon::OverwriteAnswer ask(const Quillon::Entry& entry) {
        if (for_all_) return *for_all_;
        // The progress line and the question share the terminal, so the line is taken away before
        // the question is written.
        progress_.clear();
        for (;;) {
            write_error("quillon: replace " + shown_text(entry.name) + "? [y]es, [n]o, [A]ll, [N]one: ");
            std::string line;
            if (!read_answer(&line)) {
                // Input ended with the cursor still behind the question; the newline keeps the
                // next message off that line.
                write_error("\n");
                // With input at its end nobody can answer later questions either, so Keep is
                // settled for the remaining files too, and none of them is replaced without
                // consent.
                return settle(Quillon::OverwriteAnswer::Keep);
            }
            switch (answer_of(line)) {
                case Answer::Yes: return Quillon::OverwriteAnswer::Replace;
                case Answer::No: return Quillon::OverwriteAnswer::Keep;
                case Answer::All: return settle(Quillon::OverwriteAnswer::Replace);
                case Answer::None: return settle(Quillon::OverwriteAnswer::Keep);
                // Leaves the switch, not the loop, so the question is asked again.
                case Answer::Unclear: break;
            }
        }
    }

private:
    // Stores the answer for the files after this one and returns it for the present file, so that
    // callers can do both in one return statement.
    Quillon::OverwriteAnswer settle(Quillon::OverwriteAnswer answer) {
        for_all_ = answer;
        return answer;
    }

    ProgressLine& progress_;
    // Empty until an answer is to hold for the remaining files; from then on ask() no longer reads
    // standard input.
    std::optional<Quillon::OverwriteAnswer> for_all_;
};

// The entries unpack was to write, in archive order, for --json.
struct SelectedEntry {
    // The entry's name in UTF-8 as the archive gives it, unescaped; print_json looks up the
    // report's items by this same text.
    std::string name;
    bool folder;
};

// --json: one object per selected entry with what became of it, and the counts.
void print_json(const Options& options, const Quillon::Report& report, const std::vector<SelectedEntry>& selected) {
    // The map points into report.items instead of copying, which holds as long as the report is
    // neither changed nor destroyed during this call.
    std::map<std::string, const Quillon::ReportItem*> items;
    for (const Quillon::ReportItem& item : report.items) {
        // Items without an entry name concern no single entry and are passed over. When several
        // items carry the same name, the first one decides the outcome shown.
        if (!item.entry_name.empty() && !items.contains(item.entry_name)) items[item.entry_name] = &item;
    }
    // Names go through json_string and not shown_text, so a script that parses the JSON gets the
    // real name back, not one escaped for display.
    std::string out = "{\n  \"archive\": " + json_string(to_utf8(options.operands[0])) +
                      ",\n  \"destination\": " + json_string(to_utf8(options.destination)) + ",\n  \"entries\": [";
    for (std::size_t i = 0; i < selected.size(); ++i) {
        const auto found = items.find(selected[i].name);
        const Quillon::ReportItem* item = found == items.end() ? nullptr : found->second;
        // Kept and renamed entries have an item but still count as ok; an item with any other
        // result makes ok false and the outcome "failed".
        const bool failed = item != nullptr && item->result != QUILLON_KEPT && item->result != QUILLON_RENAMED;
        const std::string message =
            item == nullptr
                ? ""
                : with_password_hint(item->message, item->result, (item->entry_flags & QUILLON_ENTRY_ENCRYPTED) != 0);
        const char* outcome = item == nullptr                   ? "unpacked"
                              : item->result == QUILLON_KEPT    ? "kept"
                              : item->result == QUILLON_RENAMED ? "renamed"
                                                                : "failed";
        // The separator is written before each object, so no comma follows the last one, which
        // JSON would not allow.
        out += std::string(i == 0 ? "\n" : ",\n") + "    {\"name\": " + json_string(selected[i].name) +
               ", \"folder\": " + (selected[i].folder ? "true" : "false") + ", \"result\": \"" + outcome + "\"" +
               ", \"ok\": " + (failed ? "false" : "true") +
               ", \"path\": " + json_string(item != nullptr ? item->path : "") +
               ", \"message\": " + json_string(message) + "}";
    }
    // With no entries the bracket closes at once, giving "entries": []; otherwise it goes on a
    // line of its own.
    out += std::string(selected.empty() ? "" : "\n  ") + "],\n  \"unpacked\": " + std::to_string(report.entries_done) +
           ",\n  \"top_level_name\": " + json_string(report.top_level_name) + "\n}\n";
    write_out(out);
}

// Everything said about an unpack that ran, and its exit code. names_kept: kept files are named
// and make the exit code 1; entries_total: the entries selected.
int report_unpack(const Options& options, const Quillon::Report& report, bool names_kept, std::uint64_t entries_total) {
    const std::u16string& archive_path = options.operands[0];
    const std::string archive = shown_text(archive_path);
    if (report.result == QUILLON_CANNOT_OPEN) {
        // The system error is taken from the last item, and 0 stands in when there are no items,
        // since back() on an empty list is undefined.
        report_unreadable(archive_path, report.items.empty() ? 0 : report.items.back().system_error);
        // The hint is left out when --salvage was already given, as it would suggest what has just
        // failed.
        if (!options.salvage) report_error(archive + ": if it was cut off, --salvage may recover its entries");
        return EXIT_BAD_ARCHIVE;
    }
    if (report.result == QUILLON_NOT_A_FOLDER) {
        report_error(shown_text(options.destination) + ": cannot create the destination folder" +
                     reason(report.items.empty() ? 0 : report.items.back().system_error));
        return EXIT_CANNOT_CREATE;
    }

    int exit_code = EXIT_OK;
    // Set by the salvage item and read by the items after it: a failure listed later is worded
    // "not recovered".
    bool salvaged = false;
    bool disk_full = false;
    std::uint64_t failed = 0;
    std::uint64_t kept = 0;
    // Each item takes one branch. Those that reach the end of the loop body merge item_exit into
    // exit_code; kept files leave early with continue, because their exit code depends on
    // names_kept and not on the result alone.
    for (const Quillon::ReportItem& item : report.items) {
        const bool encrypted = (item.entry_flags & QUILLON_ENTRY_ENCRYPTED) != 0;
        const int item_exit = exit_for(item.result, item.system_error, encrypted);
        if (item.result == QUILLON_SALVAGED) {
            salvaged = true;
            report_error(archive +
                         ": the central directory is missing or damaged; salvaging the entries from their "
                         "local headers");
        } else if (item.result == QUILLON_COMMENT_CUT) {
            report_comment_cut(archive_path);
        } else if (item.result == QUILLON_NO_MATCH) {
            report_error(archive + ": " + shown_text(item.entry_name) + ": " + item.message);
        } else if (item.result == QUILLON_LINK_OUTSIDE) {
            report_error(archive + ": " + shown_text(item.entry_name) +
                         ": link not made: its target leads out of the destination");
        } else if (item.result == QUILLON_RENAMED) {
            report_error("warning: " + archive + ": " + shown_text(item.entry_name) + ": " + item.message + " as " +
                         shown_text(item.path));
        } else if (item.result == QUILLON_NOT_TRIED) {
            // Counted among the entries not tried that the full disk's summary names.
            disk_full = true;
        } else if (item.result == QUILLON_KEPT) {
            // Counted even when not named, because the disk-full summary needs every entry that
            // was dealt with.
            ++kept;
            if (!names_kept) continue;
            report_error(archive + ": " + shown_text(item.entry_name) + ": exists already; kept (-o replaces it)");
            // The warning code is merged through worse_exit, so a more severe code found earlier
            // is not lowered by a kept file.
            exit_code = worse_exit(exit_code, EXIT_WARNING);
            continue;
        } else {
            ++failed;
            report_error(archive + ": " + shown_text(item.entry_name) + ": " + (salvaged ? "not recovered: " : "") +
                         with_password_hint(item.message, item.result, encrypted));
            // A write that failed for lack of space is seen through its exit code; it is counted
            // as a failure and also switches the closing summary to the disk-full one.
            disk_full = disk_full || item_exit == EXIT_DISK_FULL;
        }
        exit_code = worse_exit(exit_code, item_exit);
    }
    // With --json standard output is to hold the JSON object alone, which carries this name as
    // "top_level_name".
    if (!report.top_level_name.empty() && !options.json) write_out(shown_text(report.top_level_name) + "\n");
    if (report.result == QUILLON_CANCELLED) {
        report_error("cancelled after " + std::to_string(report.entries_done) +
                     (report.entries_done == 1 ? " entry" : " entries") +
                     "; every file unpacked is complete, and no other file was changed");
        // Replaces whatever exit code the items had added up to, and skips the summaries below.
        // The messages about single items have been written by then.
        return EXIT_CANCELLED;
    }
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
        // Entries dealt with are those done, failed and kept; the rest of the selection was not
        // reached. With 100 selected, 60 done, 1 failed and 4 kept, tried is 65 and the message
        // says 35.
        const std::uint64_t tried = report.entries_done + failed + kept;
        report_error("unpacking stopped: the disk is full (" + std::to_string(entries_total - tried) +
                     " entries after it were not tried)");
    } else if (failed > 0) {
        report_error(std::to_string(failed) + (failed == 1 ? " entry was" : " entries were") +
                     (salvaged ? " not recovered" : " not unpacked"));
    }
    return exit_code;
}

// Converts the texts from index first onwards. When first is at or past the end, as for an archive
// given without members, the loop does not run and the result is empty.
std::vector<std::string> utf8_members_from(const std::vector<std::u16string>& texts, std::size_t first = 0) {
    std::vector<std::string> members;
    for (std::size_t i = first; i < texts.size(); ++i) members.push_back(to_utf8(texts[i]));
    return members;
}

// The members and patterns after the archive.
std::vector<std::string> utf8_members(const std::vector<std::u16string>& operands) {
    return utf8_members_from(operands, 1);
}

}  // namespace

// Checks the archive and destination, fills in the unpack options, runs the library's unpack and
// reports on it. The callbacks stored in the options refer to locals of this function, so those
// must stay alive until Quillon::unpack has returned.
int run_unpack(const Options& options) {
    const std::u16string& archive = options.operands[0];
    const std::u16string& destination = options.destination;
    int exit_code = EXIT_OK;
    if (!archive_exists(archive, &exit_code)) return exit_code;
    // The limit itself is still allowed. size() counts UTF-16 units, so a character outside the
    // basic plane counts as two.
    if (const std::uint32_t longest = quillon_max_destination_length(); destination.size() > longest) {
        report_error(shown_text(destination) + ": the destination path is too long (at most " +
                     std::to_string(longest) + " characters)");
        return EXIT_USAGE;
    }
    Quillon::UnpackOptions unpack;
    unpack.include = utf8_members(options.operands);
    const std::vector<std::string> excludes = utf8_members_from(options.excludes);
    const auto selected = [&unpack, &excludes](const Quillon::Entry& entry) {
        for (const std::string& pattern : excludes) {
            if (Quillon::path_matches(pattern, entry.name)) return false;
        }
        if (unpack.include.empty()) return true;
        for (const std::string& pattern : unpack.include) {
            if (Quillon::path_matches(pattern, entry.name)) return true;
        }
        return false;
    };
    std::vector<SelectedEntry> chosen;
    // The callback is needed for exclusions, or to record the selection for --json. Without
    // either, include alone carries the choice.
    if (!excludes.empty() || options.json) {
        unpack.select = [&](const Quillon::Entry& entry) {
            const bool take = selected(entry);
            if (take && options.json) chosen.push_back({entry.name, entry.folder});
            return take;
        };
    }
    unpack.junk_paths = options.junk_paths;
    unpack.links = true;
    unpack.exact_modes = options.exact_modes;
    unpack.special_modes = options.keep_special_modes;
    // Comes after include and the excludes are set, because selected is passed along and depends
    // on both. A false return ends the command before anything is unpacked.
    if (!password_for(options, archive, &unpack.password, selected)) return EXIT_USAGE;
    unpack.salvage = options.salvage;
    unpack.threads = options.threads != 0 ? options.threads : platform::available_processors();

    ProgressLine progress(!options.quiet && is_terminal(STANDARD_ERROR), "unpacking");
    // Filled by the progress callback and read after the unpack for the count of entries not
    // tried; it stays 0 if the callback does not run.
    std::uint64_t entries_total = 0;
    // Also with -q: the answer is how Ctrl-C and termination signals cancel.
    unpack.progress = [&](const Quillon::Progress& state) {
        entries_total = state.entries_total;
        progress.update(state.entries_done, state.entries_total, state.bytes_done);
        // Returning false asks the library to cancel, so the callback must stay set even when no
        // progress line is drawn.
        return !cancel_requested();
    };
    // As Info-ZIP's unzip: -o replaces, -n keeps, and otherwise a person at a terminal is asked;
    // with nobody to ask, existing files are kept and named.
    OverwriteQuestions questions(progress);
    bool names_kept = false;
    // The order decides: -o is tested before -n, so replacing wins if both are set, and either one
    // prevents any question.
    if (options.overwrite) {
        unpack.overwrite = Quillon::Overwrite::Replace;
    } else if (options.no_overwrite) {
        unpack.overwrite = Quillon::Overwrite::Keep;
    } else if (is_terminal(STANDARD_INPUT)) {
        unpack.overwrite = Quillon::Overwrite::Ask;
        unpack.ask_overwrite = [&questions](std::string_view, const Quillon::Entry& entry) {
            return questions.ask(entry);
        };
    } else {
        unpack.overwrite = Quillon::Overwrite::Keep;
        // Set in this branch alone: with -n, or after an answer at the terminal, the user chose to
        // keep the files, so report_unpack neither names them nor warns through the exit code.
        names_kept = true;
    }

    const Quillon::Report report = Quillon::unpack(path_of(archive), path_of(destination), unpack);
    // Takes the progress line off the terminal before the report's messages are written to the
    // same stream.
    progress.clear();
    const int code = report_unpack(options, report, names_kept, entries_total);
    // For these two results report_unpack returned early and there are no entries to describe, so
    // standard output stays empty and a script has to go by the exit code.
    if (options.json && report.result != QUILLON_CANNOT_OPEN && report.result != QUILLON_NOT_A_FOLDER) {
        print_json(options, report, chosen);
    }
    return code;
}

}  // namespace quillon::cli

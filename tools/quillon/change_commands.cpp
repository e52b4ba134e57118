// quillon delete and quillon comment: an archive rewritten without some entries or with another
// comment, every other entry's bytes kept, the old archive replaced only once the new one is
// complete; and the comment shown.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "archive_access.h"
#include "commands.h"
#include "console.h"
#include "exit_codes.h"
#include "messages.h"
#include "platform/platform.h"
#include "text.h"

namespace quillon::cli {
namespace {

// What every message about an archive that was not changed adds.
constexpr const char* LEFT_AS_IT_WAS = "; it is as it was";
// The longest comment an end record holds (a 16-bit length).
constexpr std::size_t MAX_COMMENT = 0xFFFF;

// The message and exit code of a rewrite that failed; the archive was there.
int report_unchanged(const std::string& archive, const Quillon::Report& report) {
    const std::uint32_t error = report.items.empty() ? 0 : report.items.back().system_error;
    switch (report.result) {
        case QUILLON_CANNOT_OPEN:
            if (error == 0) {
                report_error(archive + ": not a ZIP archive, or its central directory cannot be read");
                return EXIT_BAD_ARCHIVE;
            }
            report_error(archive + ": cannot be changed" + reason(error) + LEFT_AS_IT_WAS);
            return EXIT_CANNOT_CREATE;
        case QUILLON_BAD_ENTRY:
            report_error(archive + ": the archive is damaged (" + result_message(report.result) + ")" + LEFT_AS_IT_WAS);
            return EXIT_BAD_ARCHIVE;
        default:
            report_error(archive + ": writing the archive failed" + reason(error) + LEFT_AS_IT_WAS);
            return exit_for(report.result, error) == EXIT_DISK_FULL ? EXIT_DISK_FULL : EXIT_CANNOT_CREATE;
    }
}

// Standard input whole, less one line end at its end (what echo or a here-document adds).
std::string comment_from_standard_input() {
    std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (!text.empty() && text.back() == '\r') text.pop_back();
    return text;
}

}  // namespace

int run_delete(const Options& options) {
    const std::u16string& archive_path = options.operands[0];
    const std::string archive = shown_text(archive_path);
    int exit_code = EXIT_OK;
    if (!archive_exists(archive_path, &exit_code)) return exit_code;
    std::vector<std::string> patterns;
    for (std::size_t i = 1; i < options.operands.size(); ++i) patterns.push_back(to_utf8(options.operands[i]));
    const Quillon::Report report = Quillon::delete_entries(path_of(archive_path), patterns);
    if (report.result != QUILLON_OK && report.result != QUILLON_INCOMPLETE) return report_unchanged(archive, report);
    for (const Quillon::ReportItem& item : report.items) {
        report_error(archive + ": " + shown_text(item.entry_name) + ": no entry matches this name or pattern");
        exit_code = EXIT_NO_MATCH;
    }
    if (!options.quiet) {
        report_error("deleted " + std::to_string(report.entries_done) +
                     (report.entries_done == 1 ? " entry" : " entries") + " from " + archive);
    }
    return exit_code;
}

int run_comment(const Options& options) {
    const std::u16string& archive_path = options.operands[0];
    const std::string archive = shown_text(archive_path);
    int exit_code = EXIT_OK;
    if (!archive_exists(archive_path, &exit_code)) return exit_code;
    if (options.operands.size() == 1) {
        const std::optional<Quillon::Archive> opened = open_for_reading(archive_path, {}, &exit_code);
        if (!opened) return exit_code;
        const std::string comment = opened->comment();
        if (comment.empty()) return exit_code;
        set_binary_output();
        const bool written = write_bytes_out(comment.data(), comment.size()) &&
                             (comment.back() == '\n' || write_bytes_out("\n", 1)) && std::fflush(stdout) == 0;
        if (!written) report_error(archive + ": writing to standard output failed");
        return written ? exit_code : EXIT_WARNING;
    }
    const std::string comment =
        options.operands[1] == u"-" ? comment_from_standard_input() : to_utf8(options.operands[1]);
    if (comment.size() > MAX_COMMENT) {
        report_error(archive + ": a comment holds at most " + std::to_string(MAX_COMMENT) + " bytes, this one " +
                     std::to_string(comment.size()));
        return EXIT_USAGE;
    }
    const Quillon::Report report = Quillon::set_comment(path_of(archive_path), comment);
    if (report.result != QUILLON_OK) return report_unchanged(archive, report);
    return EXIT_OK;
}

}  // namespace quillon::cli

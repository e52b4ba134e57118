// quillon pack: the folder argument made absolute, excludes and SOURCE_DATE_EPOCH applied, empty
// folders kept, one message per file that could not be added and per folder passed over, a
// progress line on a terminal, and Ctrl-C or a termination signal taken as a cancel that leaves
// no archive behind.
#include <iterator>
#include <string>
#include <vector>

#include "commands.h"
#include "console.h"
#include "entry_facts.h"
#include "exit_codes.h"
#include "messages.h"
#include "platform/folder_paths.h"
#include "platform/item_kind.h"
#include "platform/platform.h"
#include "progress_line.h"
#include "source_date_epoch.h"
#include "text.h"

namespace quillon::cli {
namespace {

// Files stored without a deflate run, beside those --store names: the library's own stored endings
// (archives of the old DOS tools, gzip), and the formats of today that are compressed already
// (archives, images, audio, video, fonts), whose deflated form would only come out as large.
// Files that deflate does not shrink are stored in any case, once tried.
constexpr const char* STORED_BY_DEFAULT[] = {
    "*.Z",    "*.zip",  "*.zoo", "*.arc",  "*.lzh",  "*.arj",  "*.gz",   "*.tgz",  "*.bz2",   "*.tbz2",
    "*.xz",   "*.txz",  "*.zst", "*.lz",   "*.lzma", "*.7z",   "*.rar",  "*.jar",  "*.apk",   "*.png",
    "*.jpg",  "*.jpeg", "*.gif", "*.webp", "*.avif", "*.heic", "*.mp3",  "*.m4a",  "*.aac",   "*.ogg",
    "*.opus", "*.flac", "*.mp4", "*.m4v",  "*.mov",  "*.mkv",  "*.webm", "*.woff", "*.woff2",
};

// What every message about an archive that was not written adds.
constexpr const char* LEFT_AS_IT_WAS = " (an earlier file of that name is as it was)";

std::string plural(std::uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + (count == 1 ? one : many);
}

// The kind of a report item of a pack, in --json's words.
const char* problem_kind(const Quillon::ReportItem& item, const std::string& whole_folder) {
    switch (item.result) {
        case QUILLON_NOT_A_FOLDER: return item.path == whole_folder ? "folder not searched" : "passed over";
        case QUILLON_LINK_OUTSIDE:
        case QUILLON_LINK_DANGLING:
        case QUILLON_LINK_LOOP: return "link not followed";
        case QUILLON_NOT_REUSED: return "not reused";
        default: return "not added";
    }
}

// --json: the entries of the archive as written, what was not packed and why, and the counts
// (reused and compressed files as the report counts them; stored: file entries without
// compression).
void print_json(const Quillon::Report& report, const std::u16string& folder, const std::u16string& archive_path) {
    const std::string whole_folder = to_utf8(folder);
    std::string out = "{\n  \"folder\": " + json_string(whole_folder) +
                      ",\n  \"archive\": " + json_string(to_utf8(archive_path)) + ",\n  \"entries\": [";
    std::uint64_t stored = 0;
    std::vector<Quillon::Entry> entries;
    try {
        entries = Quillon::Archive::open(path_of(archive_path)).entries();
    } catch (const Quillon::Error&) {
        // Gone already (another process replaced it): its entries are not known.
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Quillon::Entry& entry = entries[i];
        if (!entry.folder && entry.method == 0) ++stored;
        out += std::string(i == 0 ? "\n" : ",\n") + "    {\"name\": " + json_string(entry.name) +
               ", \"folder\": " + (entry.folder ? "true" : "false") +
               ", \"method\": " + json_string(method_text(entry.method)) +
               ", \"size\": " + std::to_string(entry.uncompressed_size) +
               ", \"compressed_size\": " + std::to_string(entry.compressed_size) + "}";
    }
    out += std::string(entries.empty() ? "" : "\n  ") + "],\n  \"problems\": [";
    for (std::size_t i = 0; i < report.items.size(); ++i) {
        const Quillon::ReportItem& item = report.items[i];
        out += std::string(i == 0 ? "\n" : ",\n") + "    {\"path\": " + json_string(item.path) +
               ", \"kind\": " + json_string(problem_kind(item, whole_folder)) +
               ", \"message\": " + json_string(item.message) + "}";
    }
    out += std::string(report.items.empty() ? "" : "\n  ") +
           "],\n  \"packed\": " + std::to_string(report.entries_done) +
           ",\n  \"reused\": " + std::to_string(report.entries_reused) +
           ",\n  \"compressed\": " + std::to_string(report.entries_compressed) +
           ",\n  \"stored\": " + std::to_string(stored) + ",\n  \"left_out\": " + std::to_string(report.left_out) +
           "\n}\n";
    write_out(out);
}

// Everything said about a pack that ran, and its exit code. folder: absolute, as the library
// names it in the report.
int report_pack(const Options& options, const Quillon::Report& report, const std::u16string& folder,
                const std::u16string& archive_path) {
    const std::string archive = shown_text(archive_path);
    const std::uint32_t last_error = report.items.empty() ? 0 : report.items.back().system_error;
    switch (report.result) {
        case QUILLON_OK:
        case QUILLON_INCOMPLETE: break;
        case QUILLON_CANCELLED:
            report_error("cancelled: " + archive + " was not written" + LEFT_AS_IT_WAS);
            return EXIT_CANCELLED;
        case QUILLON_CANNOT_OPEN:
            report_error(archive + ": cannot create the archive" + reason(last_error));
            return EXIT_CANNOT_CREATE;
        case QUILLON_NOT_A_PROJECT:
            report_error(shown_text(options.operands[0]) + ": " + result_message(report.result));
            return EXIT_CANNOT_READ;
        case QUILLON_NOT_A_FOLDER:
            report_error(shown_text(options.operands[0]) + ": " + report.items.back().message);
            return EXIT_CANNOT_READ;
        default:
            report_error(archive + ": writing the archive failed" + reason(last_error) + "; it was not written" +
                         LEFT_AS_IT_WAS);
            return exit_for(report.result, last_error) == EXIT_DISK_FULL ? EXIT_DISK_FULL : EXIT_CANNOT_CREATE;
    }

    int exit_code = EXIT_OK;
    const std::string whole_folder = to_utf8(folder);
    std::uint64_t passed_over = 0;
    std::uint64_t failed = 0;
    std::uint64_t links_left_out = 0;
    for (const Quillon::ReportItem& item : report.items) {
        if (item.result == QUILLON_NOT_A_FOLDER && item.path == whole_folder) {
            report_error(shown_text(folder) + ": the folder cannot be searched; no file was added");
            exit_code = worse_exit(exit_code, EXIT_CANNOT_READ);
        } else if (item.result == QUILLON_LINK_OUTSIDE || item.result == QUILLON_LINK_DANGLING ||
                   item.result == QUILLON_LINK_LOOP) {
            ++links_left_out;
            report_error(shown_text(item.path) + ": " + item.message);
            exit_code = worse_exit(exit_code, EXIT_WARNING);
        } else if (item.result == QUILLON_NOT_A_FOLDER) {
            ++passed_over;
            report_error(shown_text(item.path) + ": passed over: the folder cannot be searched" +
                         reason(item.system_error));
            exit_code = worse_exit(exit_code, EXIT_WARNING);
        } else if (item.result == QUILLON_NOT_REUSED) {
            report_error(archive + ": " + item.message);
        } else {
            ++failed;
            report_error(shown_text(item.path) + ": not added: " + item.message);
            exit_code = worse_exit(exit_code, exit_for(item.result, item.system_error));
        }
    }
    if (!options.quiet) {
        std::string summary = "packed " + plural(report.entries_done, " file", " files") + " into " + archive;
        if (!options.no_reuse) {
            summary += " (" + std::to_string(report.entries_reused) + " reused, " +
                       std::to_string(report.entries_compressed) + " compressed)";
        }
        if (report.left_out > 0) summary += ", " + std::to_string(report.left_out) + " left out by --exclude";
        report_error(summary);
    }
    if (passed_over > 0) report_error(plural(passed_over, " folder was", " folders were") + " passed over");
    if (const std::uint64_t unnameable = report.names_left_out; unnameable > 0) {
        report_error(shown_text(folder) + ": " + plural(unnameable, " name", " names") +
                     " cannot be named in an archive (not valid UTF-8, holding \"\\\", or too long) and " +
                     (unnameable == 1 ? "was" : "were") + " left out");
        exit_code = worse_exit(exit_code, EXIT_WARNING);
    }
    if (links_left_out > 0) {
        report_error(plural(links_left_out, " link was", " links were") + " not followed" +
                     (options.follow_links ? "" : " (--follow-links follows those leading outside the folder)"));
    }
    if (failed > 0) report_error(plural(failed, " file was", " files were") + " not added");
    if (options.json) print_json(report, folder, archive_path);
    return exit_code;
}

std::vector<std::string> utf8_all(const std::vector<std::u16string>& texts) {
    std::vector<std::string> result;
    for (const std::u16string& text : texts) result.push_back(to_utf8(text));
    return result;
}

}  // namespace

int run_pack(const Options& options) {
    const std::u16string folder = platform::absolute_path(options.operands[0]);
    const std::string shown = shown_text(options.operands[0]);
    if (folder.empty()) {
        report_error("cannot read the current folder to find " + shown);
        return EXIT_CANNOT_READ;
    }
    if (platform::last_part(folder).empty()) {
        report_error(shown + ": a root folder has no name to give the entries; pack a folder below it");
        return EXIT_USAGE;
    }
    if (const platform::ItemKind kind = platform::item_kind(folder.c_str()); kind != platform::ItemKind::Folder) {
        report_error(shown + (kind == platform::ItemKind::Missing ? ": no such folder" : ": is not a folder"));
        return EXIT_CANNOT_READ;
    }

    Quillon::PackOptions pack;
    std::int64_t fixed_time = 0;
    std::string problem;
    const EpochSetting epoch = source_date_epoch(&fixed_time, &problem);
    if (epoch == EpochSetting::Invalid) {
        report_error(problem);
        return EXIT_USAGE;
    }
    if (epoch == EpochSetting::Valid) pack.fixed_time = fixed_time;
    pack.exclude = utf8_all(options.excludes);
    pack.empty_folders = true;
    pack.follow_links = options.follow_links;
    pack.require_project = options.project;
    pack.level = static_cast<std::uint32_t>(options.level);
    pack.unix_modes = true;  // the library keeps Unix modes where the system has them
    pack.store_when_larger = true;
    pack.store.assign(std::begin(STORED_BY_DEFAULT), std::end(STORED_BY_DEFAULT));
    for (const std::string& pattern : utf8_all(options.stored)) pack.store.push_back(pattern);
    pack.contents = options.contents;
    pack.sorted = true;
    pack.store_links = options.store_links;
    if (!options.first.empty()) {
        const std::u16string first = folder + u"/" + options.first;
        if (!platform::is_file(first.c_str())) {
            report_error("--first " + shown_text(options.first) + ": no such file in " + shown);
            return EXIT_USAGE;
        }
        pack.first_file = to_utf8(options.first);
    }
    pack.reuse = !options.no_reuse;
    pack.checksum = options.checksum;
    pack.threads = options.threads != 0 ? options.threads : platform::available_processors();
    ProgressLine progress(!options.quiet && is_terminal(STANDARD_ERROR), "packing");
    // Also with -q: the answer is how Ctrl-C and termination signals cancel.
    pack.progress = [&progress](const Quillon::Progress& state) {
        progress.update(state.entries_done, state.entries_total, state.bytes_done);
        return !cancel_requested();
    };

    // Default: FOLDER-name.zip beside the folder.
    const std::u16string archive = options.operands.size() > 1 ? options.operands[1] : folder + u".zip";
    if (options.json && archive == u"-") {
        report_error("--json prints to standard output, where - writes the archive: name an archive file");
        return EXIT_USAGE;
    }
    const Quillon::Report report = Quillon::pack(path_of(folder), path_of(archive), pack);
    progress.clear();
    return report_pack(options, report, folder, archive);
}

}  // namespace quillon::cli

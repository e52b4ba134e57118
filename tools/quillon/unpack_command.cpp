// quillon unpack: the destination made ready, one message per entry that could not be written,
// a progress line on a terminal, and the archive's top-level name on stdout.
#include <cstdio>
#include <string>

#include "api/unpack_archive.h"
#include "api/unpack_observer.h"
#include "archive_access.h"
#include "commands.h"
#include "exit_codes.h"
#include "messages.h"
#include "platform/platform.h"
#include "progress_line.h"
#include "text.h"

namespace quillon::cli {
namespace {

// The longest destination the reader's base folder holds: MAX_PATH units less the separator
// it may append and the terminator.
constexpr std::size_t MAX_DESTINATION = platform::MAX_PATH - 2;

// What the user answered about one existing file.
enum class Answer { Yes, No, All, None, Unclear };

Answer answer_of(const std::string& line) {
    if (line == "y" || line == "Y" || line == "yes") return Answer::Yes;
    if (line == "n" || line == "no") return Answer::No;
    if (line == "A" || line == "All") return Answer::All;
    if (line == "N" || line == "None") return Answer::None;
    return Answer::Unclear;
}

// One line from standard input without its line end; false at its end.
bool read_answer(std::string* line) {
    line->clear();
    int c = 0;
    while ((c = std::getchar()) != EOF && c != '\n') line->push_back(static_cast<char>(c));
    if (!line->empty() && line->back() == '\r') line->pop_back();
    return c != EOF || !line->empty();
}

class UnpackWatcher final : public UnpackObserver {
public:
    UnpackWatcher(const Options& options, std::string archive)
        : archive_(std::move(archive)),
          progress_(!options.quiet && platform::is_terminal(platform::STANDARD_ERROR), "unpacking") {
        // As Info-ZIP's unzip: -o replaces, -n keeps, and otherwise a person at a terminal is
        // asked; with nobody to ask, existing files are kept and named.
        if (options.overwrite) {
            existing_files_ = Existing::Replace;
        } else if (options.no_overwrite) {
            existing_files_ = Existing::Keep;
        } else if (platform::is_terminal(platform::STANDARD_INPUT)) {
            existing_files_ = Existing::Ask;
        } else {
            existing_files_ = Existing::Keep;
            name_kept_ = true;
        }
    }

    bool replace_existing(const std::u16string&, std::int32_t, const EntryInfo& info) override {
        Existing decision = existing_files_;
        if (decision == Existing::Ask) {
            decision = ask(info);
            // All and None hold for the files after this one too.
            if (decision == Existing::Replace || decision == Existing::Keep) existing_files_ = decision;
        }
        const bool replace = decision == Existing::Replace || decision == Existing::ReplaceThisOne;
        if (!replace) kept(info);
        return replace;
    }

    void directory_salvaged() override {
        salvaged_ = true;
        report_error(archive_ + ": the central directory is missing or damaged; salvaging the entries from their "
                     "local headers");
        exit_code_ = worse_exit(exit_code_, EXIT_DAMAGED);
    }

    void archive_opened(std::int32_t count) override {
        opened_ = true;
        total_ = count;
        progress_.update(0, static_cast<std::uint64_t>(total_), 0);
    }

    void entry_extracted(std::int32_t index, const EntryInfo& info, bool, ResultCode info_result,
                         ResultCode extract_result) override {
        const std::uint32_t system_error = platform::last_error();
        ++done_;
        const ResultCode result = info_result != RC_OK ? info_result : extract_result;
        if (result == RC_OK) {
            ++extracted_;
            bytes_ += info.uncompressed_size;
        } else {
            ++failed_;
            progress_.clear();
            const std::string name = info_result == RC_OK ? shown_text(info.name) : "entry " + std::to_string(index + 1);
            const EntryInfo* described = info_result == RC_OK ? &info : nullptr;
            report_error(archive_ + ": " + name + ": " + (salvaged_ ? "not recovered: " : "") +
                         failure_message(result, system_error, described));
            exit_code_ = worse_exit(exit_code_, exit_for_entry(result, system_error, described));
            disk_full_ = disk_full_ || exit_for_entry(result, system_error, described) == EXIT_DISK_FULL;
        }
        progress_.update(static_cast<std::uint64_t>(done_), static_cast<std::uint64_t>(total_), bytes_);
    }

    bool opened() const { return opened_; }
    bool salvaged() const { return salvaged_; }
    std::int32_t extracted() const { return extracted_; }
    std::int32_t failed() const { return failed_; }
    std::int32_t kept() const { return kept_; }
    std::int32_t not_tried() const { return total_ - done_; }
    bool disk_full() const { return disk_full_; }
    bool names_kept() const { return name_kept_; }
    int exit_code() const { return exit_code_; }
    void end_progress() { progress_.clear(); }

private:
    // What happens to an existing file; the ...ThisOne answers hold for one file.
    enum class Existing { Replace, Keep, Ask, ReplaceThisOne, KeepThisOne };

    // Asks at the terminal what happens to the existing file of info.
    Existing ask(const EntryInfo& info) {
        progress_.clear();
        for (;;) {
            write_error("quillon: replace " + shown_text(info.name) + "? [y]es, [n]o, [A]ll, [N]one: ");
            std::string line;
            if (!read_answer(&line)) {
                write_error("\n");
                return Existing::Keep;
            }
            switch (answer_of(line)) {
                case Answer::Yes: return Existing::ReplaceThisOne;
                case Answer::No: return Existing::KeepThisOne;
                case Answer::All: return Existing::Replace;
                case Answer::None: return Existing::Keep;
                case Answer::Unclear: break;
            }
        }
    }

    // The existing file of info stays; entry_extracted does not hear of the entry.
    void kept(const EntryInfo& info) {
        ++kept_;
        ++done_;
        if (!name_kept_) return;
        progress_.clear();
        report_error(archive_ + ": " + shown_text(info.name) + ": exists already; kept (-o replaces it)");
        exit_code_ = worse_exit(exit_code_, EXIT_WARNING);
    }

    const std::string archive_;
    ProgressLine progress_;
    bool opened_ = false;
    bool salvaged_ = false;
    std::int32_t total_ = 0;
    std::int32_t done_ = 0;
    std::int32_t extracted_ = 0;
    std::int32_t failed_ = 0;
    std::uint64_t bytes_ = 0;
    Existing existing_files_ = Existing::Replace;
    std::int32_t kept_ = 0;
    bool name_kept_ = false;  // kept files are reported, and make the exit code 1
    bool disk_full_ = false;
    int exit_code_ = EXIT_OK;
};

}  // namespace

int run_unpack(const Options& options) {
    const std::u16string& archive = options.operands[0];
    const std::u16string& destination = options.destination;
    int exit_code = EXIT_OK;
    if (!archive_exists(archive, &exit_code)) return exit_code;
    if (destination.size() > MAX_DESTINATION) {
        report_error(shown_text(destination) + ": the destination path is too long (at most " +
                     std::to_string(MAX_DESTINATION) + " characters)");
        return EXIT_USAGE;
    }
    if (!destination.empty() && !make_destination_folder(destination.c_str())) {
        report_error(shown_text(destination) + ": cannot create the destination folder" +
                     (system_message(platform::last_error()).empty() ? "" : ": " + system_message(platform::last_error())));
        return EXIT_CANNOT_CREATE;
    }
    std::string password;
    if (options.password_stdin && !read_password(&password)) return EXIT_USAGE;

    UnpackWatcher watcher(options, shown_text(archive));
    if (options.password_stdin) watcher.password = password.c_str();
    if (options.salvage) watcher.salvage = Salvage::FromLocalHeaders;
    watcher.threads = options.threads != 0 ? options.threads : platform::available_processors();
    platform::set_last_error(platform::ERROR_SUCCESS);
    const std::u16string top_level = unpack_archive(archive.c_str(), destination.c_str(), &watcher);
    watcher.end_progress();
    if (!watcher.opened()) {
        report_unreadable(archive);
        if (!options.salvage) report_error(shown_text(archive) + ": if it was cut off, --salvage may recover its entries");
        return EXIT_BAD_ARCHIVE;
    }
    if (!top_level.empty()) write_out(shown_text(top_level) + "\n");
    if (!options.quiet) {
        const std::string where = destination.empty() ? "the current folder" : shown_text(destination);
        report_error("unpacked " + std::to_string(watcher.extracted()) +
                     (watcher.extracted() == 1 ? " entry" : " entries") + " into " + where);
    }
    if (watcher.kept() > 0 && watcher.names_kept()) {
        report_error(std::to_string(watcher.kept()) + (watcher.kept() == 1 ? " existing file was" : " existing files were") +
                     " kept; -o replaces existing files, -n keeps them without a word");
    }
    if (watcher.disk_full()) {
        report_error("unpacking stopped: the disk is full (" + std::to_string(watcher.not_tried()) +
                     " entries after it were not tried)");
    } else if (watcher.failed() > 0) {
        report_error(std::to_string(watcher.failed()) + (watcher.failed() == 1 ? " entry was" : " entries were") +
                     (watcher.salvaged() ? " not recovered" : " not unpacked"));
    }
    return watcher.exit_code();
}

}  // namespace quillon::cli

// quillon pack: the folder argument made absolute, excludes and SOURCE_DATE_EPOCH applied, one
// message per file that could not be added and per folder passed over, a progress line on a
// terminal, and Ctrl-C or a termination signal taken as a cancel that leaves no archive behind.
#include <algorithm>
#include <string>
#include <vector>

#include "api/folder_paths.h"
#include "api/pack_folder.h"
#include "api/pack_observer.h"
#include "api/path_pattern.h"
#include "commands.h"
#include "exit_codes.h"
#include "messages.h"
#include "platform/file_size.h"
#include "platform/platform.h"
#include "progress_line.h"
#include "source_date_epoch.h"
#include "text.h"

namespace quillon::cli {
namespace {

// What every message about an archive that was not written adds.
constexpr const char* LEFT_AS_IT_WAS = " (an earlier file of that name is as it was)";

// Stops the add in hand within its file as soon as a cancel signal arrives.
class CancelWatch final : public ByteProgress {
public:
    bool bytes_passed(std::uint32_t) override { return !platform::cancel_requested(); }
};

class PackWatcher final : public PackObserver {
public:
    PackWatcher(const Options& options, std::u16string folder, std::u16string archive)
        : options_(options),
          folder_(std::move(folder)),
          archive_(std::move(archive)),
          progress_(!options.quiet && platform::is_terminal(platform::STANDARD_ERROR), "packing") {
        byte_progress = &cancel_watch_;
    }

    void archive_created(bool created) override {
        created_ = created;
        if (!created) create_error_ = platform::last_error();
    }

    void files_listed(std::size_t count, bool complete) override {
        total_ = count;
        walk_complete_ = complete;
        progress_.update(0, total_, 0);
    }

    void folder_passed_over(const std::u16string& path, std::uint32_t error) override {
        ++passed_over_;
        report_error(shown_text(with_slashes(path)) + ": passed over: the folder cannot be searched" + reason(error));
        exit_code_ = worse_exit(exit_code_, EXIT_WARNING);
    }

    bool include_file(const std::u16string& path, const std::u16string&) override {
        const std::u16string full = with_slashes(path);
        const std::u16string inside = full.substr(std::min(full.size(), folder_.size() + 1));
        if (path_matches_any(inside, options_.excludes)) {
            ++excluded_;
            --total_;
            return false;
        }
        return true;
    }

    void entry_added(const std::u16string& path, const std::u16string&, ResultCode result) override {
        const std::uint32_t system_error = platform::last_error();
        // Without an archive every add fails alike; finish() says why once.
        if (!created_) return;
        if (path.empty()) {
            if (result != RC_OK) fail(shown_text(folder_), result, system_error);
            return;
        }
        ++done_;
        if (result == RC_OK) {
            ++added_;
            if (progress_enabled()) bytes_ += platform::file_size_at(path);
        } else {
            fail(shown_text(with_slashes(path)), result, system_error);
        }
        progress_.update(done_, total_, bytes_);
    }

    bool stop_requested() override { return platform::cancel_requested(); }

    void archive_closed(ResultCode result) override {
        close_result_ = result;
        close_error_ = platform::last_error();
    }

    // Everything said and the exit code, once pack_folder returned; unnameable: the names the
    // folder search had to leave out.
    int finish(std::uint64_t unnameable) {
        progress_.clear();
        const std::string archive = shown_text(archive_);
        if (!created_) {
            report_error(archive + ": cannot create the archive" + reason(create_error_));
            return EXIT_CANNOT_CREATE;
        }
        if (close_result_ == RC_CANCELLED) {
            report_error("cancelled: " + archive + " was not written" + LEFT_AS_IT_WAS);
            return EXIT_CANCELLED;
        }
        if (close_result_ != RC_OK) {
            report_error(archive + ": writing the archive failed" + reason(close_error_) + "; it was not written" +
                         LEFT_AS_IT_WAS);
            return exit_for_entry(close_result_, close_error_) == EXIT_DISK_FULL ? EXIT_DISK_FULL : EXIT_CANNOT_CREATE;
        }
        if (!walk_complete_) {
            report_error(shown_text(folder_) + ": the folder cannot be searched; no file was added");
            exit_code_ = worse_exit(exit_code_, EXIT_CANNOT_READ);
        }
        if (!options_.quiet) {
            std::string summary = "packed " + std::to_string(added_) + (added_ == 1 ? " file" : " files") + " into " +
                                  archive;
            if (excluded_ > 0) summary += ", " + std::to_string(excluded_) + " left out by --exclude";
            report_error(summary);
        }
        if (passed_over_ > 0) {
            report_error(std::to_string(passed_over_) + (passed_over_ == 1 ? " folder was" : " folders were") +
                         " passed over");
        }
        if (unnameable > 0) {
            report_error(shown_text(folder_) + ": " + std::to_string(unnameable) +
                         (unnameable == 1 ? " name" : " names") +
                         " cannot be named in an archive (not valid UTF-8, holding \"\\\", or too long) and " +
                         (unnameable == 1 ? "was" : "were") + " left out");
            exit_code_ = worse_exit(exit_code_, EXIT_WARNING);
        }
        if (failed_ > 0) {
            report_error(std::to_string(failed_) + (failed_ == 1 ? " file was" : " files were") + " not added");
        }
        return exit_code_;
    }

private:
    bool progress_enabled() const { return !options_.quiet && platform::is_terminal(platform::STANDARD_ERROR); }

    static std::string reason(std::uint32_t system_error) {
        const std::string text = system_message(system_error);
        return text.empty() ? std::string() : ": " + text;
    }

    void fail(const std::string& what, ResultCode result, std::uint32_t system_error) {
        ++failed_;
        progress_.clear();
        report_error(what + ": not added: " + failure_message(result, system_error));
        exit_code_ = worse_exit(exit_code_, exit_for_entry(result, system_error));
    }

    const Options& options_;
    const std::u16string folder_;
    const std::u16string archive_;
    ProgressLine progress_;
    CancelWatch cancel_watch_;
    bool created_ = false;
    std::uint32_t create_error_ = 0;
    bool walk_complete_ = true;
    ResultCode close_result_ = RC_OK;
    std::uint32_t close_error_ = 0;
    std::size_t total_ = 0;
    std::size_t done_ = 0;
    std::size_t added_ = 0;
    std::size_t failed_ = 0;
    std::size_t excluded_ = 0;
    std::size_t passed_over_ = 0;
    std::uint64_t bytes_ = 0;
    int exit_code_ = EXIT_OK;
};

}  // namespace

int run_pack(const Options& options) {
    const std::u16string folder = absolute_path(options.operands[0]);
    const std::string shown = shown_text(options.operands[0]);
    if (folder.empty()) {
        report_error("cannot read the current folder to find " + shown);
        return EXIT_CANNOT_READ;
    }
    if (last_part(folder).empty()) {
        report_error(shown + ": a root folder has no name to give the entries; pack a folder below it");
        return EXIT_USAGE;
    }
    const std::uint32_t attributes = platform::file_attributes(folder.c_str());
    if (attributes == platform::INVALID_FILE_ATTRIBUTES || (attributes & platform::FILE_ATTRIBUTE_DIRECTORY) == 0) {
        report_error(shown + (attributes == platform::INVALID_FILE_ATTRIBUTES ? ": no such folder" : ": is not a folder"));
        return EXIT_CANNOT_READ;
    }

    platform::FileTime fixed_time{};
    std::string problem;
    const EpochSetting epoch = source_date_epoch(&fixed_time, &problem);
    if (epoch == EpochSetting::Invalid) {
        report_error(problem);
        return EXIT_USAGE;
    }

    // Default: FOLDER-name.zip beside the folder.
    const std::u16string archive = options.operands.size() > 1 ? options.operands[1] : folder + u".zip";
    PackWatcher watcher(options, folder, archive);
    if (epoch == EpochSetting::Valid) watcher.fixed_time = &fixed_time;
    watcher.threads = options.threads != 0 ? options.threads : platform::available_processors();
    const std::uint64_t left_out_before = platform::names_left_out();
    // Ctrl-C and termination signals become a cancel, which removes the temporary archive.
    platform::catch_cancel_signals();
    if (pack_folder(folder.c_str(), archive.c_str(), &watcher) == PACK_NOT_A_PROJECT) {
        report_error(shown + ": not a project folder: it holds no readable project.json");
        return EXIT_CANNOT_READ;
    }
    return watcher.finish(platform::names_left_out() - left_out_before);
}

}  // namespace quillon::cli

// quillon unpack: the destination made ready, one message per entry that could not be written,
// a progress line on a terminal, and the archive's top-level name on stdout.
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

bool is_separator(char16_t c) { return c == u'/' || c == u'\\'; }

bool is_folder(const std::u16string& path) {
    const std::uint32_t attributes = platform::file_attributes(path.c_str());
    return attributes != platform::INVALID_FILE_ATTRIBUTES && (attributes & platform::FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Creates the destination and every missing folder above it, outermost first.
bool make_destination(const std::u16string& destination) {
    for (std::size_t i = 1; i <= destination.size(); ++i) {
        if (i < destination.size() && !is_separator(destination[i])) continue;
        const std::u16string prefix = destination.substr(0, i);
        if (!is_folder(prefix)) platform::create_directory(prefix.c_str());
    }
    return is_folder(destination);
}

class UnpackWatcher final : public UnpackObserver {
public:
    UnpackWatcher(const Options& options, std::string archive)
        : archive_(std::move(archive)),
          progress_(!options.quiet && platform::is_terminal(platform::STANDARD_ERROR), "unpacking") {}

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
        }
        progress_.update(static_cast<std::uint64_t>(done_), static_cast<std::uint64_t>(total_), bytes_);
    }

    bool opened() const { return opened_; }
    bool salvaged() const { return salvaged_; }
    std::int32_t extracted() const { return extracted_; }
    std::int32_t failed() const { return failed_; }
    int exit_code() const { return exit_code_; }
    void end_progress() { progress_.clear(); }

private:
    const std::string archive_;
    ProgressLine progress_;
    bool opened_ = false;
    bool salvaged_ = false;
    std::int32_t total_ = 0;
    std::int32_t done_ = 0;
    std::int32_t extracted_ = 0;
    std::int32_t failed_ = 0;
    std::uint64_t bytes_ = 0;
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
    if (!destination.empty() && !make_destination(destination)) {
        report_error(shown_text(destination) + ": cannot create the destination folder" +
                     (system_message(platform::last_error()).empty() ? "" : ": " + system_message(platform::last_error())));
        return EXIT_CANNOT_CREATE;
    }
    std::string password;
    if (options.password_stdin && !read_password(&password)) return EXIT_USAGE;

    UnpackWatcher watcher(options, shown_text(archive));
    if (options.password_stdin) watcher.password = password.c_str();
    if (options.salvage) watcher.salvage = Salvage::FromLocalHeaders;
    platform::set_last_error(platform::ERROR_SUCCESS);
    const std::u16string top_level = unpack_archive(archive.c_str(), destination.c_str(), &watcher);
    watcher.end_progress();
    if (!watcher.opened()) {
        report_unreadable(archive);
        if (!options.salvage) report_error(to_utf8(archive) + ": if it was cut off, --salvage may recover its entries");
        return EXIT_BAD_ARCHIVE;
    }
    if (!top_level.empty()) write_out(shown_text(top_level) + "\n");
    if (!options.quiet) {
        const std::string where = destination.empty() ? "the current folder" : shown_text(destination);
        report_error("unpacked " + std::to_string(watcher.extracted()) +
                     (watcher.extracted() == 1 ? " entry" : " entries") + " into " + where);
    }
    if (watcher.failed() > 0) {
        report_error(std::to_string(watcher.failed()) + (watcher.failed() == 1 ? " entry was" : " entries were") +
                     (watcher.salvaged() ? " not recovered" : " not unpacked"));
    }
    return watcher.exit_code();
}

}  // namespace quillon::cli

// quillon_pack: the options checked and applied through the pack caller, progress fed from
// the walk and the writer's reads, and every file that was not packed put into the report.
#include <algorithm>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "platform/folder_paths.h"
#include "api/pack_folder.h"
#include "api/pack_caller.h"
#include "api/path_pattern.h"
#include "capi/boundary.h"
#include "capi/options.h"
#include "capi/progress.h"
#include "capi/report.h"
#include "platform/item_kind.h"
#include "platform/platform.h"
#include "platform/utf8_strings.h"

namespace quillon::capi {
namespace {

// The report item of a link the walk did not follow.
quillon_result link_item_result(LinkLeftOut why) {
    switch (why) {
        case LinkLeftOut::Outside: return QUILLON_LINK_OUTSIDE;
        case LinkLeftOut::Dangling: return QUILLON_LINK_DANGLING;
        case LinkLeftOut::Loop: break;
    }
    return QUILLON_LINK_LOOP;
}

class PackWatcher final : public PackCaller {
public:
    PackWatcher(std::u16string folder, std::u16string archive, std::vector<std::u16string> excludes,
                quillon_report& report, Progress& progress)
        : folder_(std::move(folder)),
          archive_(std::move(archive)),
          excludes_(std::move(excludes)),
          report_(report),
          progress_(progress) {
        byte_progress = &progress_;
    }

    void archive_created(bool created) override {
        packed_ = true;
        created_ = created;
        if (!created) create_error_ = platform::last_error();
    }

    void earlier_archive_unusable() override {
        add_item(report_, QUILLON_NOT_REUSED, platform::last_error(), platform::to_utf8(archive_), "");
    }

    void entries_reused(std::uint64_t count) override {
        report_.entries_reused = count;
        report_.counts_compressed = true;
    }

    void folder_passed_over(const std::u16string& path, std::uint32_t error) override {
        add_item(report_, QUILLON_NOT_A_FOLDER, error, platform::to_utf8(platform::with_slashes(path)), "");
    }

    // A link below an excluded folder, or excluded itself, would have been left out anyway.
    void link_left_out(const std::u16string& path, LinkLeftOut why, std::uint32_t error) override {
        const std::u16string full = platform::with_slashes(path);
        if (path_matches_any(full.substr(std::min(full.size(), folder_.size() + 1)), excludes_)) return;
        add_item(report_, link_item_result(why), error, platform::to_utf8(full), "");
    }

    void files_listed(std::size_t count, bool complete) override {
        total_ = count;
        progress_.set_entries_total(total_);
        if (!complete) {
            add_item(report_, QUILLON_NOT_A_FOLDER, platform::last_error(), platform::to_utf8(folder_), "");
        }
        progress_.start();
    }

    bool include_file(const std::u16string& path, const std::u16string&) override {
        // Without excludes only the archive's own path is left out (with_slashes keeps lengths).
        if (excludes_.empty() && path.size() != archive_.size()) return true;
        const std::u16string full = platform::with_slashes(path);
        const std::u16string inside = full.substr(std::min(full.size(), folder_.size() + 1));
        // The archive is held open without sharing: it could only fail, so it is left out.
        if (full == archive_ || path_matches_any(inside, excludes_)) {
            if (full != archive_) ++report_.left_out;
            progress_.set_entries_total(--total_);
            return false;
        }
        return true;
    }

    // A stop asked here is seen by stop_requested after this add, which a stopped byte progress
    // ends at its first bytes.
    void entry_begins(const std::u16string& path, const std::u16string& name, std::uint64_t size) override {
        // Entry names have "/" separators already.
        progress_.begin_entry(platform::to_utf8(name), size);
        current_path_ = path;
    }

    bool include_folder(const std::u16string& path, const std::u16string&) override {
        const std::u16string full = platform::with_slashes(path) + u"/";
        const bool excluded = path_matches_any(full.substr(std::min(full.size(), folder_.size() + 1)), excludes_);
        if (excluded) ++report_.left_out;
        return !excluded;
    }

    void entry_added(const std::u16string& path, const std::u16string& name, ResultCode result) override {
        const std::uint32_t system_error = platform::last_error();
        // Without an archive every add fails alike; the archive's own item says why.
        if (!created_) return;
        // Files are counted; the folder's own entry and those of empty folders are not.
        const bool file = !path.empty() && path == current_path_;
        if (result == RC_OK) {
            if (file) ++report_.entries_done;
        } else {
            add_item(report_, result, system_error,
                     platform::to_utf8(platform::with_slashes(path.empty() ? folder_ : path)),
                     platform::to_utf8(platform::with_slashes(name)) + (file ? "" : "/"));
        }
        if (file) progress_.end_entry();
    }

    // A stop from the progress callback discards the archive; an earlier one stays as it was.
    bool stop_requested() override { return progress_.stopped(); }

    void archive_closed(ResultCode result) override {
        close_result_ = result;
        close_error_ = platform::last_error();
    }

    // False when pack_folder found no project folder and went no further.
    bool packed() const { return packed_; }

    // The operation's result, once pack_folder returned; the archive's own failures added. A
    // stop answered once the last file was added comes too late: the archive is complete.
    quillon_result finish() {
        const std::string archive = platform::to_utf8(archive_);
        if (!created_) {
            add_item(report_, QUILLON_CANNOT_OPEN, create_error_, archive, "");
            return QUILLON_CANNOT_OPEN;
        }
        if (close_result_ == RC_CANCELLED) return QUILLON_CANCELLED;
        if (close_result_ != RC_OK) {
            add_item(report_, close_result_, close_error_, archive, "");
            return close_result_;
        }
        const bool failed =
            std::any_of(report_.items.begin(), report_.items.end(),
                        [](const quillon_report::Item& item) { return item.result != QUILLON_NOT_REUSED; });
        return failed ? QUILLON_INCOMPLETE : QUILLON_OK;
    }

private:
    const std::u16string folder_;
    const std::u16string archive_;
    const std::vector<std::u16string> excludes_;
    quillon_report& report_;
    Progress& progress_;
    std::size_t total_ = 0;
    std::u16string current_path_;  // the file whose add began last
    bool packed_ = false;          // past the project check: the archive was to be created
    bool created_ = false;
    std::uint32_t create_error_ = 0;
    ResultCode close_result_ = RC_OK;
    std::uint32_t close_error_ = 0;
};

// The archive path that stands for standard output.
constexpr std::string_view STANDARD_OUTPUT_PATH = "-";

constexpr std::uint32_t KNOWN_PACK_FLAGS =
    QUILLON_PACK_ANY_FOLDER | QUILLON_PACK_EMPTY_FOLDERS | QUILLON_PACK_FIXED_TIME | QUILLON_PACK_FOLLOW_LINKS |
    QUILLON_PACK_UNIX_MODES | QUILLON_PACK_STORE_LARGER | QUILLON_PACK_CONTENTS | QUILLON_PACK_SORTED |
    QUILLON_PACK_REUSE | QUILLON_PACK_CHECKSUM | QUILLON_PACK_STORE_LINKS;

// The first file's path inside the folder with "/" separators, when it names a file there.
std::optional<std::u16string> first_file_of(const std::u16string& folder, const char* first_file) {
    if (first_file == nullptr) return std::u16string();
    const std::u16string inside = platform::with_slashes(platform::to_utf16(first_file));
    if (inside.empty()) return std::nullopt;
    const std::u16string path = folder + u"/" + inside;
    if (!platform::is_file(path.c_str())) return std::nullopt;
    return inside;
}

quillon_result pack(const char* folder_path, const char* archive_path, const quillon_pack_options* given,
                    quillon_report** out) {
    if (out != nullptr) *out = nullptr;
    Report report(new quillon_report);
    quillon_pack_options options;
    if (folder_path == nullptr || archive_path == nullptr || !read_options(given, &options) ||
        (options.flags & ~KNOWN_PACK_FLAGS) != 0) {
        return hand_out(std::move(report), QUILLON_INVALID_ARGUMENT, out);
    }
    for (const char* path : {folder_path, archive_path}) {
        if (!platform::is_valid_utf8(path)) {
            refuse_invalid_utf8(*report, path);
            return hand_out(std::move(report), QUILLON_INVALID_ARGUMENT, out);
        }
    }
    const auto excludes = patterns_of(options.exclude_patterns, options.exclude_count);
    const auto stored = patterns_of(options.stored_patterns, options.stored_count);
    const auto fixed_time = fixed_time_of(options.fixed_time);
    if (!excludes || !stored || ((options.flags & QUILLON_PACK_FIXED_TIME) != 0 && !fixed_time) ||
        options.level > QUILLON_LEVEL_MAX) {
        return hand_out(std::move(report), QUILLON_INVALID_ARGUMENT, out);
    }

    // Absolute, so that the entries are named after the folder itself whatever the caller wrote.
    const std::u16string folder = platform::absolute_path(platform::to_utf16(folder_path));
    const bool to_standard_output = std::string_view(archive_path) == STANDARD_OUTPUT_PATH;
    const std::u16string archive = to_standard_output ? platform::to_utf16(archive_path)
                                                      : platform::absolute_path(platform::to_utf16(archive_path));
    if (folder.empty() || archive.empty() || platform::last_part(folder).empty()) {
        return hand_out(std::move(report), QUILLON_INVALID_ARGUMENT, out);
    }
    if (const platform::ItemKind kind = platform::item_kind(folder.c_str()); kind != platform::ItemKind::Folder) {
        // What the walk would meet there: no folder, or a file in the way.
        std::uint32_t error = platform::ERROR_ALREADY_EXISTS;
        if (kind == platform::ItemKind::Missing) {
            error = platform::last_error() == platform::ERROR_FILE_NOT_FOUND ? platform::ERROR_PATH_NOT_FOUND
                                                                             : platform::last_error();
        }
        add_item(*report, QUILLON_NOT_A_FOLDER, error, folder_path, "");
        return hand_out(std::move(report), QUILLON_NOT_A_FOLDER, out);
    }

    // A folder where the archive is to go: the system would only say permission denied, and only
    // once the temporary file beside it was written.
    if (!to_standard_output && platform::is_folder(archive.c_str())) {
        add_item(*report, QUILLON_CANNOT_OPEN, platform::ERROR_DIRECTORY_NOT_SUPPORTED, platform::to_utf8(archive), "");
        return hand_out(std::move(report), QUILLON_CANNOT_OPEN, out);
    }

    const auto first_file = first_file_of(folder, options.first_file);
    if (!first_file) {
        add_item(*report, QUILLON_INVALID_ARGUMENT, platform::ERROR_FILE_NOT_FOUND,
                 platform::to_utf8(folder) + "/" + options.first_file, options.first_file);
        return hand_out(std::move(report), QUILLON_INVALID_ARGUMENT, out);
    }

    Progress progress(options.progress, options.progress_context);
    PackWatcher watcher(folder, archive, *excludes, *report, progress);
    watcher.require_project = (options.flags & QUILLON_PACK_ANY_FOLDER) == 0;
    watcher.empty_folder_entries = (options.flags & QUILLON_PACK_EMPTY_FOLDERS) != 0;
    watcher.threads = thread_count(options.threads);
    watcher.to_standard_output = to_standard_output;
    if ((options.flags & QUILLON_PACK_FOLLOW_LINKS) != 0) watcher.links = LinkRule::FollowAll;
    watcher.choices.level = static_cast<int>(options.level);
    watcher.choices.unix_modes = (options.flags & QUILLON_PACK_UNIX_MODES) != 0;
    watcher.choices.store_when_larger = (options.flags & QUILLON_PACK_STORE_LARGER) != 0;
    watcher.stored_patterns = *stored;
    watcher.contents_only = (options.flags & QUILLON_PACK_CONTENTS) != 0;
    watcher.first_file = *first_file;
    watcher.sorted = (options.flags & QUILLON_PACK_SORTED) != 0;
    watcher.reuse = (options.flags & QUILLON_PACK_REUSE) != 0;
    watcher.checksum = (options.flags & QUILLON_PACK_CHECKSUM) != 0;
    // Windows keeps no links as links: its links are followed as before.
    if ((options.flags & QUILLON_PACK_STORE_LINKS) != 0 && platform::keeps_unix_modes()) {
        watcher.links = LinkRule::StoreLinks;
        watcher.choices.store_links = true;
    }
    if (fixed_time && (options.flags & QUILLON_PACK_FIXED_TIME) != 0) watcher.fixed_time = &*fixed_time;
    // The folder walk runs on this thread, which counts the names it leaves out.
    const std::uint64_t names_left_out_before = platform::names_left_out();
    pack_folder(folder.c_str(), archive.c_str(), &watcher);
    report->names_left_out = platform::names_left_out() - names_left_out_before;
    if (!watcher.packed()) return hand_out(std::move(report), QUILLON_NOT_A_PROJECT, out);
    return hand_out(std::move(report), watcher.finish(), out);
}

}  // namespace
}  // namespace quillon::capi

extern "C" quillon_result quillon_pack(const char* folder_path, const char* archive_path,
                                       const quillon_pack_options* options, quillon_report** report) {
    return quillon::capi::guarded([&] { return quillon::capi::pack(folder_path, archive_path, options, report); });
}

// quillon_unpack and quillon_unpack_memory: the destination made ready, the entries selected
// in a first pass (which also gives the totals for progress), then unpacking through the unpack
// observer, which applies the overwrite policy, feeds progress and fills the report.
#include <algorithm>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "api/path_pattern.h"
#include "api/reader_facade.h"
#include "api/unpack_archive.h"
#include "api/unpack_caller.h"
#include "capi/entry_view.h"
#include "capi/boundary.h"
#include "capi/options.h"
#include "capi/progress.h"
#include "capi/report.h"
#include "platform/platform.h"
#include "platform/utf8_strings.h"

namespace quillon::capi {
namespace {

// The longest destination the reader's base folder takes: the system's longest path less the
// separator it may append.
std::uint32_t longest_destination() { return platform::longest_path() - 1; }

// Where the archive's bytes come from.
struct ArchiveSource {
    const char16_t* path;  // null for memory
    const std::uint8_t* bytes;
    std::uint32_t size;
};

Salvage salvage_of(const quillon_unpack_options& options) {
    return (options.flags & QUILLON_UNPACK_SALVAGE) != 0 ? Salvage::FromLocalHeaders : Salvage::No;
}

std::unique_ptr<ReaderHandle> open_source(const ArchiveSource& source, const quillon_unpack_options& options) {
    return source.path != nullptr
               ? ReaderHandle::open_file(source.path, options.password, salvage_of(options))
               : ReaderHandle::open_memory(source.bytes, source.size, options.password, salvage_of(options));
}

// The first pass: which entries the patterns and the select callback pass, the totals, and
// which patterns matched nothing.
struct Selection {
    std::vector<bool> selected;
    std::uint64_t entries = 0;
    std::uint64_t bytes = 0;
    std::vector<bool> pattern_matched;
};

// Whether any pattern matches name, each one that does marked in *matched.
bool mark_matches(const std::u16string& name, const std::vector<std::u16string>& patterns, std::vector<bool>* matched) {
    bool any = false;
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        if (path_matches(name, patterns[i])) {
            (*matched)[i] = true;
            any = true;
        }
    }
    return any;
}

void select_entries(ReaderHandle& archive, const quillon_unpack_options& options,
                    const std::vector<std::u16string>& patterns, Selection* selection) {
    EntryInfo info;
    const std::int32_t count = archive.entry_count();
    selection->selected.assign(static_cast<std::size_t>(count), true);
    selection->pattern_matched.assign(patterns.size(), false);
    // With nothing to choose by, every entry is in and the totals need only the sizes the
    // central directory records (a folder's is 0): the local headers are left to the unpack,
    // so the archive is read once.
    if (patterns.empty() && options.select == nullptr) {
        selection->entries = static_cast<std::uint64_t>(count);
        for (std::int32_t i = 0; i < count; ++i) {
            std::uint64_t size = 0;
            if (archive.recorded_size(i, &size) == RC_OK) selection->bytes += size;
        }
        return;
    }
    std::string name;
    for (std::int32_t i = 0; i < count; ++i) {
        // An entry that cannot be described stays in, so that the report names it.
        if (archive.entry_info(i, &info) == RC_OK) {
            bool chosen = mark_matches(info.name, patterns, &selection->pattern_matched) || patterns.empty();
            if (chosen && options.select != nullptr) {
                quillon_entry entry{};
                entry.size = sizeof entry;
                describe_entry(info, name, &entry);
                chosen = options.select(options.select_context, &entry) != 0;
            }
            selection->selected[static_cast<std::size_t>(i)] = chosen;
            if (chosen && !info.folder) selection->bytes += info.uncompressed_size;
        }
        if (selection->selected[static_cast<std::size_t>(i)]) ++selection->entries;
    }
}

// Bytes of an entry passed: counted, and a "stop" kept for the end of the entry.
class ToEntryEnd final : public ByteProgress {
public:
    explicit ToEntryEnd(Progress& progress) : progress_(progress) {}
    bool bytes_passed(std::uint32_t count) override {
        progress_.bytes_passed(count);
        return true;
    }

private:
    Progress& progress_;
};

class UnpackWatcher final : public UnpackCaller {
public:
    UnpackWatcher(const quillon_unpack_options& options, std::string archive, std::string destination,
                  const Selection& selection, quillon_report& report, Progress& progress)
        : options_(options),
          archive_(std::move(archive)),
          destination_(std::move(destination)),
          selection_(selection),
          report_(report),
          progress_(progress),
          to_entry_end_(progress) {
        password = options.password;
        salvage = salvage_of(options);
        byte_progress = &to_entry_end_;
    }

    void directory_salvaged() override { add_item(report_, QUILLON_SALVAGED, platform::ERROR_SUCCESS, archive_, ""); }
    void comment_cut() override { add_item(report_, QUILLON_COMMENT_CUT, platform::ERROR_SUCCESS, archive_, ""); }

    void archive_opened(std::int32_t) override {
        opened_ = true;
        progress_.set_totals(selection_.entries, selection_.bytes);
        progress_.start();
    }

    bool include_entry(std::int32_t index, const EntryInfo& info) override {
        const auto at = static_cast<std::size_t>(index);
        if (at >= selection_.selected.size() || !selection_.selected[at]) {
            ++report_.left_out;
            return false;
        }
        progress_.begin_entry(platform::to_utf8(info.name), info.folder ? 0 : info.uncompressed_size);
        return true;
    }

    bool replace_existing(const std::u16string&, std::int32_t, const EntryInfo& info) override {
        std::int32_t answer = QUILLON_REPLACE;
        if (options_.overwrite == QUILLON_OVERWRITE_KEEP) answer = QUILLON_KEEP;
        if (options_.overwrite == QUILLON_OVERWRITE_ASK) {
            quillon_entry entry{};
            entry.size = sizeof entry;
            std::string name;
            describe_entry(info, name, &entry);
            answer = options_.ask_overwrite(options_.ask_overwrite_context, shown(info.name).c_str(), &entry);
        }
        if (answer == QUILLON_REPLACE) return true;
        if (answer == QUILLON_KEEP_AND_STOP) stop_ = true;
        add_item(report_, QUILLON_KEPT, platform::ERROR_SUCCESS, shown(info.name), platform::to_utf8(info.name), &info);
        progress_.end_entry();
        return false;
    }

    void entry_extracted(std::int32_t index, const EntryInfo& info, bool, ResultCode info_result,
                         ResultCode extract_result, const char* damage) override {
        const std::uint32_t system_error = platform::last_error();
        const ResultCode result = info_result != RC_OK ? info_result : extract_result;
        if (result == RC_OK) {
            ++report_.entries_done;
            if (info.name_changed)
                add_item(report_, QUILLON_RENAMED, platform::ERROR_SUCCESS, shown(info.name),
                         platform::to_utf8(info.name));
        } else if (info_result != RC_OK) {
            add_item(report_, result, system_error, "", "entry " + std::to_string(index + 1));
        } else {
            add_item(report_, result, system_error, shown(info.name), platform::to_utf8(info.name), &info, damage);
        }
        progress_.end_entry();
    }

    void link_refused(std::int32_t, const EntryInfo& info) override {
        add_item(report_, QUILLON_LINK_OUTSIDE, platform::ERROR_SUCCESS, shown(info.name), platform::to_utf8(info.name),
                 &info);
        progress_.end_entry();
    }

    bool stop_requested() override { return stop_ || progress_.stopped(); }

    bool opened() const { return opened_; }
    bool stopped() const { return stop_ || progress_.stopped(); }

private:
    // The path of an entry's file below the destination, for the report.
    std::string shown(std::u16string_view name) const {
        const std::string entry = platform::to_utf8(name);
        if (destination_.empty()) return entry;
        return platform::is_path_separator(static_cast<char16_t>(destination_.back())) ? destination_ + entry
                                                                                       : destination_ + "/" + entry;
    }

    const quillon_unpack_options& options_;
    const std::string archive_;
    const std::string destination_;
    const Selection& selection_;
    quillon_report& report_;
    Progress& progress_;
    ToEntryEnd to_entry_end_;
    bool opened_ = false;
    bool stop_ = false;
};

constexpr std::uint32_t LAST_OVERWRITE_POLICY = QUILLON_OVERWRITE_ASK;
constexpr std::uint32_t KNOWN_UNPACK_FLAGS = QUILLON_UNPACK_SALVAGE | QUILLON_UNPACK_EXACT_MODES |
                                             QUILLON_UNPACK_SPECIAL_MODES | QUILLON_UNPACK_JUNK_PATHS |
                                             QUILLON_UNPACK_LINKS;

quillon_result unpack(const ArchiveSource& source, const std::string& shown_archive, const char* destination_path,
                      const quillon_unpack_options* given, quillon_report** out) {
    Report report(new quillon_report);
    quillon_unpack_options options;
    if (destination_path == nullptr || !read_options(given, &options) || options.overwrite > LAST_OVERWRITE_POLICY ||
        (options.flags & ~KNOWN_UNPACK_FLAGS) != 0 ||
        (options.overwrite == QUILLON_OVERWRITE_ASK && options.ask_overwrite == nullptr)) {
        return hand_out(std::move(report), QUILLON_INVALID_ARGUMENT, out);
    }
    for (const char* path : {shown_archive.c_str(), destination_path}) {
        if (!platform::is_valid_utf8(path)) {
            refuse_invalid_utf8(*report, path);
            return hand_out(std::move(report), QUILLON_INVALID_ARGUMENT, out);
        }
    }
    const auto patterns = patterns_of(options.include_patterns, options.include_count);
    const std::u16string destination = platform::to_utf16(destination_path);
    if (!patterns || destination.size() > longest_destination()) {
        return hand_out(std::move(report), QUILLON_INVALID_ARGUMENT, out);
    }

    // One open serves the selection and the unpack, the workers' reads too.
    platform::set_last_error(platform::ERROR_SUCCESS);
    const std::unique_ptr<ReaderHandle> archive = open_source(source, options);
    if (!archive) {
        add_item(*report, QUILLON_CANNOT_OPEN, platform::last_error(), shown_archive, "");
        return hand_out(std::move(report), QUILLON_CANNOT_OPEN, out);
    }
    Selection selection;
    select_entries(*archive, options, *patterns, &selection);
    if (!make_destination_folder(destination.c_str())) {
        add_item(*report, QUILLON_NOT_A_FOLDER, platform::last_error(), destination_path, "");
        return hand_out(std::move(report), QUILLON_NOT_A_FOLDER, out);
    }

    Progress progress(options.progress, options.progress_context);
    UnpackWatcher watcher(options, shown_archive, destination_path, selection, *report, progress);
    watcher.threads = thread_count(options.threads);
    watcher.modes.exact = (options.flags & QUILLON_UNPACK_EXACT_MODES) != 0;
    watcher.modes.keep_special = (options.flags & QUILLON_UNPACK_SPECIAL_MODES) != 0;
    watcher.junk_paths = (options.flags & QUILLON_UNPACK_JUNK_PATHS) != 0;
    watcher.make_links = (options.flags & QUILLON_UNPACK_LINKS) != 0;
    const std::u16string top_level = unpack_opened_archive(archive.get(), destination.c_str(), &watcher);
    report->top_level_name = platform::to_utf8(top_level);
    if (!watcher.opened()) {
        add_item(*report, QUILLON_CANNOT_OPEN, platform::last_error(), shown_archive, "");
        return hand_out(std::move(report), QUILLON_CANNOT_OPEN, out);
    }
    for (std::size_t i = 0; i < selection.pattern_matched.size(); ++i) {
        if (!selection.pattern_matched[i]) {
            add_item(*report, QUILLON_NO_MATCH, platform::ERROR_SUCCESS, "", options.include_patterns[i]);
        }
    }
    if (watcher.stopped()) return hand_out(std::move(report), QUILLON_CANCELLED, out);
    return hand_out(std::move(report), report->items.empty() ? QUILLON_OK : QUILLON_INCOMPLETE, out);
}

}  // namespace
}  // namespace quillon::capi

extern "C" std::uint32_t quillon_max_destination_length() { return quillon::capi::longest_destination(); }

extern "C" quillon_result quillon_unpack(const char* archive_path, const char* destination,
                                         const quillon_unpack_options* options, quillon_report** report) {
    if (report != nullptr) *report = nullptr;
    if (archive_path == nullptr) return QUILLON_INVALID_ARGUMENT;
    return quillon::capi::guarded([&] {
        const std::u16string path = quillon::platform::to_utf16(archive_path);
        return quillon::capi::unpack({path.c_str(), nullptr, 0}, archive_path, destination, options, report);
    });
}

extern "C" quillon_result quillon_unpack_memory(const void* bytes, std::uint64_t size, const char* destination,
                                                const quillon_unpack_options* options, quillon_report** report) {
    if (report != nullptr) *report = nullptr;
    if ((bytes == nullptr && size > 0) || size > std::numeric_limits<std::uint32_t>::max()) {
        return QUILLON_INVALID_ARGUMENT;
    }
    return quillon::capi::guarded([&] {
        return quillon::capi::unpack(
            {nullptr, static_cast<const std::uint8_t*>(bytes), static_cast<std::uint32_t>(size)}, "", destination,
            options, report);
    });
}

// What an unpack tells the C interface, turned into report items and progress.
#include "capi/unpack_watcher.h"

#include <utility>

#include "capi/entry_view.h"
#include "capi/options.h"
#include "platform/platform.h"
#include "platform/utf8_strings.h"

namespace quillon::capi {

// The options are translated here into the inherited fields, so the watcher must be built before
// unpack_opened_archive receives it. byte_progress points at this object's own member, whose
// bytes_passed returns true even after a stop; the stop is reported through stop_requested
// instead.
UnpackWatcher::UnpackWatcher(const quillon_unpack_options& options, std::string archive, std::string destination,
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
    threads = thread_count(options.threads);
    modes.exact = (options.flags & QUILLON_UNPACK_EXACT_MODES) != 0;
    modes.keep_special = (options.flags & QUILLON_UNPACK_SPECIAL_MODES) != 0;
    junk_paths = (options.flags & QUILLON_UNPACK_JUNK_PATHS) != 0;
    make_links = (options.flags & QUILLON_UNPACK_LINKS) != 0;
}

void UnpackWatcher::directory_salvaged() { add_item(report_, QUILLON_SALVAGED, platform::ERROR_SUCCESS, archive_, ""); }

void UnpackWatcher::comment_cut() { add_item(report_, QUILLON_COMMENT_CUT, platform::ERROR_SUCCESS, archive_, ""); }

void UnpackWatcher::archive_opened(std::int32_t) {
    // unpack tests this flag afterwards: if it is still false, the result is QUILLON_CANNOT_OPEN.
    opened_ = true;
    progress_.set_totals(selection_.entries, selection_.bytes);
    progress_.start();
}

bool UnpackWatcher::include_entry(std::int32_t index, const EntryInfo& info) {
    const auto at = static_cast<std::size_t>(index);
    // An index beyond the flags counts as left out. No progress entry has begun at this point, so
    // none is ended.
    if (at >= selection_.selected.size() || !selection_.selected[at]) {
        ++report_.left_out;
        return false;
    }
    // Begins the progress entry that replace_existing, entry_extracted or link_refused ends. A
    // folder passes 0, as select_entries adds no bytes for chosen folders.
    progress_.begin_entry(platform::to_utf8(info.name), info.folder ? 0 : info.uncompressed_size);
    return true;
}

bool UnpackWatcher::replace_existing(const std::u16string&, std::int32_t, const EntryInfo& info) {
    std::int32_t answer = QUILLON_REPLACE;
    if (options_.overwrite == QUILLON_OVERWRITE_KEEP) answer = QUILLON_KEEP;
    if (options_.overwrite == QUILLON_OVERWRITE_ASK) {
        quillon_entry entry{};
        entry.size = sizeof entry;
        std::string name;
        describe_entry(info, name, &entry);
        // take_request refuses the ask policy without a callback, so the pointer is not null here.
        answer = options_.ask_overwrite(options_.ask_overwrite_context, shown(info.name).c_str(), &entry);
    }
    // Any answer but QUILLON_REPLACE keeps the file, unknown values included.
    // QUILLON_KEEP_AND_STOP also sets stop_, which stopped() reads, yet this entry still gets its
    // item and its end_entry.
    if (answer == QUILLON_REPLACE) return true;
    if (answer == QUILLON_KEEP_AND_STOP) stop_ = true;
    add_item(report_, QUILLON_KEPT, platform::ERROR_SUCCESS, shown(info.name), platform::to_utf8(info.name), &info);
    progress_.end_entry();
    return false;
}

void UnpackWatcher::entry_extracted(std::int32_t index, const EntryInfo& info, bool, ResultCode info_result,
                                    ResultCode extract_result, const char* damage) {
    // Read first, before the calls below can change the system's last error.
    const std::uint32_t system_error = platform::last_error();
    const ResultCode result = info_result != RC_OK ? info_result : extract_result;
    if (result == RC_OK) {
        ++report_.entries_done;
        // A renamed entry counts as done, but its item still makes an unstopped run end as
        // QUILLON_INCOMPLETE.
        if (info.name_changed)
            add_item(report_, QUILLON_RENAMED, platform::ERROR_SUCCESS, shown(info.name), platform::to_utf8(info.name));
    } else if (info_result != RC_OK) {
        // Without valid info there is no name to show, so the entry is named by its position from
        // 1: index 4 gives "entry 5".
        add_item(report_, result, system_error, "", "entry " + std::to_string(index + 1));
    } else {
        add_item(report_, result, system_error, shown(info.name), platform::to_utf8(info.name), &info, damage);
    }
    progress_.end_entry();
}

void UnpackWatcher::link_refused(std::int32_t, const EntryInfo& info) {
    add_item(report_, QUILLON_LINK_OUTSIDE, platform::ERROR_SUCCESS, shown(info.name), platform::to_utf8(info.name),
             &info);
    progress_.end_entry();
}

std::string UnpackWatcher::shown(std::u16string_view name) const {
    const std::string entry = platform::to_utf8(name);
    // Must come before back(), which is undefined on an empty string. Destination "out" with entry
    // "a.txt" gives "out/a.txt", and "out/" gives the same without a second separator.
    if (destination_.empty()) return entry;
    return platform::is_path_separator(static_cast<char16_t>(destination_.back())) ? destination_ + entry
                                                                                   : destination_ + "/" + entry;
}

}  // namespace quillon::capi

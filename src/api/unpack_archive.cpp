// UnzipFile's steps: open, set the base folder, extract each entry, take the top-level name.
#include "api/unpack_archive.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "api/reader_facade.h"
#include "platform/folder_paths.h"
#include "platform/item_kind.h"
#include "platform/utf8_strings.h"
#include "platform/platform.h"
#include "reader/archive_reader.h"
#include "reader/destination_links.h"
#include "reader/extraction_pool.h"

namespace quillon {
namespace {

// The top-level name an entry name gives: up to its first separator, "/" or "\", where
// extraction splits the name too. "." and ".." give none, so that a caller who joins the result
// to the destination stays inside it.
std::u16string top_level_name(const char16_t* name) {
    std::u16string top(name);
    top = top.substr(0, top.find_first_of(platform::PATH_SEPARATORS));
    if (top == u"." || top == u"..") return {};
    return top;
}

const char* password_of(const UnpackCaller* caller) { return caller != nullptr ? caller->password : nullptr; }

Salvage salvage_of(const UnpackCaller* caller) { return caller != nullptr ? caller->salvage : Salvage::No; }

// The caller's say over files that exist at an entry's target, as the reader asks it.
class CallerDecision final : public ExistingFileDecision {
public:
    explicit CallerDecision(UnpackCaller& caller) : caller_(caller) {}
    void set_index(std::int32_t index) { index_ = index; }
    bool replace_existing(const EntryInfo& info, const char16_t* target) override {
        return caller_.replace_existing(target, index_, info);
    }

private:
    UnpackCaller& caller_;
    std::int32_t index_ = 0;
};

}  // namespace

bool make_destination_folder(const char16_t* folder) {
    const std::u16string destination(folder);
    if (destination.empty() || platform::is_folder(folder)) return true;
    std::uint32_t first_error = platform::ERROR_SUCCESS;
    for (std::size_t i = 1; i <= destination.size(); ++i) {
        if (i < destination.size() && !platform::is_path_separator(destination[i])) continue;
        const std::u16string prefix = destination.substr(0, i);
        if (!platform::is_folder(prefix.c_str()) && !platform::create_directory(prefix.c_str()) &&
            first_error == platform::ERROR_SUCCESS) {
            first_error = platform::last_error();
        }
    }
    if (platform::is_folder(folder)) return true;
    platform::set_last_error(first_error != platform::ERROR_SUCCESS ? first_error : platform::ERROR_ALREADY_EXISTS);
    return false;
}

namespace {

// The name an entry is extracted under: its own, or with junk_paths its last part.
const char16_t* target_name(const EntryInfo& info, bool junk_paths) {
    if (!junk_paths) return info.name.c_str();
    const char16_t* last = info.name.c_str();
    for (const char16_t* unit = last; *unit != u'\0'; ++unit) {
        if (platform::is_path_separator(*unit)) last = unit + 1;
    }
    return last;
}

// Whether a link at name (a path inside the destination, "/" or "\\" between parts) whose
// target is target stays inside the destination, read from the names alone: a relative target
// whose leading ".." parts climb no higher than name's own folders, and no ".." after any other
// part (through which another link could lead anywhere).
bool link_stays_inside(std::u16string_view name, std::u16string_view target) {
    if (target.empty() || platform::is_absolute(target)) return false;
    std::size_t depth = 0;  // name's folders
    for (const char16_t unit : name) depth += platform::is_path_separator(unit) ? 1 : 0;
    bool climbing = true;
    while (!target.empty()) {
        std::size_t end = 0;
        while (end < target.size() && !platform::is_path_separator(target[end])) ++end;
        const std::u16string_view part = target.substr(0, end);
        target.remove_prefix(std::min(target.size(), end + 1));
        if (part.empty() || part == u".") continue;
        if (part != u"..") {
            climbing = false;
            continue;
        }
        if (!climbing || depth == 0) return false;
        --depth;
    }
    return true;
}

// Reads a link entry's data: its target.
class LinkTarget final : public EntrySink {
public:
    bool write(const std::uint8_t* bytes, std::uint32_t size) override {
        if (text_.size() + size > platform::LONGEST_PATH_BYTES) return false;
        text_.append(reinterpret_cast<const char*>(bytes), size);
        return true;
    }
    std::u16string target() const { return platform::to_utf16(text_); }

private:
    std::string text_;
};

// The parts of a name below the destination: its separators, a trailing one included.
std::size_t depth_of(const char16_t* name) {
    std::size_t depth = 0;
    for (const char16_t* unit = name; *unit != u'\0'; ++unit) depth += platform::is_path_separator(*unit) ? 1 : 0;
    return depth;
}

// Gives the folders that folder entries made their modes' permissions, innermost first: a
// folder that may not be written to or searched is already filled, and its own folders are
// done before it. (Folder entries are skipped with junk_paths, so each is at its own name.)
void give_folder_permissions(ReaderHandle& archive, std::vector<EntryInfo>& folders) {
    std::stable_sort(folders.begin(), folders.end(), [](const EntryInfo& one, const EntryInfo& other) {
        return depth_of(one.name.c_str()) > depth_of(other.name.c_str());
    });
    for (const EntryInfo& folder : folders) archive.give_folder_permissions(folder.name.c_str(), folder);
}

// What unpacking tells and asks when no caller is given: nothing, every default taken.
class DefaultCaller final : public UnpackCaller {
public:
    void archive_opened(std::int32_t) override {}
    void entry_extracted(std::int32_t, const EntryInfo&, bool, ResultCode, ResultCode, const char*) override {}
};

// Whether name lies below one of folders (names with "/" between their parts).
bool lies_below_any(const std::u16string& name, const std::vector<std::u16string>& folders) {
    return std::any_of(folders.begin(), folders.end(), [&](const std::u16string& folder) {
        return name.size() > folder.size() && name.compare(0, folder.size(), folder) == 0 &&
               name[folder.size()] == u'/';
    });
}

// The entries of one opened archive unpacked in archive order, then its links, then the
// folders' permissions. With more than one thread, entries are extracted by workers, each after
// the entries before it that share its place; entries whose targets exist (which the caller
// has a say over) come back to this thread, as do entries that cannot be described, and every
// report is made here in archive order.
class ArchiveUnpack {
public:
    ArchiveUnpack(ReaderHandle& archive, UnpackCaller& caller, CallerDecision& decision)
        : archive_(archive),
          caller_(caller),
          decision_(decision),
          junk_paths_(caller.junk_paths),
          make_links_(caller.make_links && platform::keeps_unix_modes()) {}

    // The top-level name (see unpack_archive). May throw std::bad_alloc.
    std::u16string run() {
        start_workers();
        unpack_entries();
        make_links();
        give_folder_permissions(archive_, moded_folders_);
        // A name says where the entries went; with none of them there, there is nothing to name.
        return any_unpacked_ ? top_level_ : std::u16string();
    }

private:
    void start_workers() {
        if (caller_.threads <= 1) return;
        pool_ = archive_.start_workers(caller_.password, caller_.threads);
        if (pool_->worker_count() == 0) pool_.reset();  // the system started none
    }

    // Every entry but the links, each on this thread or handed to the workers.
    void unpack_entries() {
        FolderLinkWatch folder_links(archive_.base_folder());
        EntryInfo info;
        const std::int32_t count = archive_.entry_count();
        for (std::int32_t i = 0; i < count && !disk_full_; ++i) {
            if (caller_.stop_requested()) break;
            const ResultCode info_result = archive_.entry_info(i, &info);
            if (info_result == RC_OK && !caller_.include_entry(i, info)) continue;
            if (junk_paths_ && info_result == RC_OK && info.folder) continue;
            if (make_links_ && info_result == RC_OK && info.link) {
                links_.push_back(info);
                continue;
            }
            const char16_t* target = target_name(info, junk_paths_);
            // Two names may be one place through a folder link in the destination, which the
            // workers' order by name cannot see: from the first such entry on, one thread.
            if (pool_ && info_result == RC_OK && folder_links.passes_a_link(target)) {
                report_all_handed();
                pool_.reset();
            }
            if (pool_ && info_result == RC_OK) {
                hand_over(i, info, target);
                continue;
            }
            report_all_handed();
            if (disk_full_) break;
            extract_here(i, info, target, info_result);
        }
        report_all_handed();
    }

    // Extracts entry index (described as entry, info_result) on this thread and tells of it.
    void extract_here(std::int32_t index, const EntryInfo& entry, const char16_t* target, ResultCode info_result) {
        decision_.set_index(index);
        bool kept = false;
        const ResultCode result = archive_.extract_entry(index, target, &kept);
        const std::uint32_t system_error = platform::last_error();
        if (!kept) {
            platform::set_last_error(system_error);
            caller_.entry_extracted(index, entry, info_result == RC_OK && entry.encrypted, info_result, result,
                                    archive_.damage_of(index));
        }
        note_done(entry, result, system_error);
    }

    // Queues entry index for the workers once they have room; its report follows later.
    void hand_over(std::int32_t index, const EntryInfo& entry, const char16_t* target) {
        while (!disk_full_ && !pool_->has_room()) report_handed(true);
        if (disk_full_) return;
        pool_->extract(index, target);
        handed_.push_back(entry);
        // Reports follow the workers as entries are handed over to them.
        if (handed_.size() % HANDED_OVER_AT_ONCE == 0) report_handed(false);
    }

    // Tells of the oldest handed entries that are done; with wait, waits for some first.
    void report_handed(bool wait) {
        pool_->take_done(done_now_, wait);
        for (const ExtractionPool::Done& done : done_now_) {
            const EntryInfo entry = std::move(handed_.front());
            handed_.pop_front();
            if (!done.deferred) {
                // Entries after one that found the disk full are not told of: one thread stops there.
                if (!disk_full_) report_worker_entry(done, entry);
                continue;
            }
            // Once a stop is asked for, an entry whose target exists is left alone: no question,
            // nothing written, no report. Workers' entries already written are still told of.
            if (!disk_full_ && !caller_.stop_requested()) {
                extract_here(done.index, entry, target_name(entry, junk_paths_), RC_OK);
            }
            pool_->release_deferred();
        }
    }

    void report_all_handed() {
        while (pool_ && pool_->has_queued()) report_handed(true);
    }

    // A worker's entry is told of, and told to progress, once it is done.
    void report_worker_entry(const ExtractionPool::Done& done, const EntryInfo& entry) {
        if (done.result == RC_OK && caller_.byte_progress != nullptr) {
            tell_bytes_passed(*caller_.byte_progress, entry.uncompressed_size);
        }
        platform::set_last_error(done.system_error);
        caller_.entry_extracted(done.index, entry, entry.encrypted, RC_OK, done.result, done.damage);
        note_done(entry, done.result, done.system_error);
    }

    // What an entry's extraction leaves for the end, on either path.
    void note_done(const EntryInfo& entry, ResultCode result, std::uint32_t system_error) {
        any_unpacked_ = any_unpacked_ || result == RC_OK;
        if (result == RC_OK && entry.folder && entry.unix_mode != 0 && platform::keeps_unix_modes()) {
            moded_folders_.push_back(entry);
        }
        if (top_level_.empty() && result == RC_OK) top_level_ = top_level_name(target_name(entry, junk_paths_));
        // What did not fit leaves no room for the entries after it either.
        if (fills_the_disk(result, system_error)) disk_full_ = true;
    }

    // Links last, so that no entry is written through one; nor a link through another.
    void make_links() {
        std::vector<std::u16string> made;
        for (const EntryInfo& link : links_) {
            if (disk_full_ || caller_.stop_requested()) break;
            make_link(link, made);
        }
    }

    void make_link(const EntryInfo& link, std::vector<std::u16string>& made) {
        const char16_t* target = target_name(link, junk_paths_);
        const std::u16string name = platform::with_slashes(target);
        LinkTarget leads_to;
        ResultCode result = archive_.read_entry(link.index, leads_to);
        if (result == RC_OK && (lies_below_any(name, made) || !link_stays_inside(name, leads_to.target()))) {
            caller_.link_refused(link.index, link);
            return;
        }
        bool kept = false;
        decision_.set_index(link.index);
        if (result == RC_OK) result = archive_.make_link_entry(link.index, target, leads_to.target(), &kept);
        if (result == RC_OK) made.push_back(name);
        any_unpacked_ = any_unpacked_ || result == RC_OK;
        if (top_level_.empty() && result == RC_OK) top_level_ = top_level_name(target);
        if (!kept) caller_.entry_extracted(link.index, link, false, RC_OK, result, archive_.damage_of(link.index));
    }

    ReaderHandle& archive_;
    UnpackCaller& caller_;
    CallerDecision& decision_;
    const bool junk_paths_;
    const bool make_links_;
    std::unique_ptr<ExtractionPool> pool_;  // null: every entry on this thread
    std::deque<EntryInfo> handed_;          // the pool's entries, oldest first, for their reports
    std::vector<ExtractionPool::Done> done_now_;
    std::vector<EntryInfo> links_;  // link entries, made after every other entry
    // Folder entries made that carry a Unix mode, given their permissions at the very end.
    std::vector<EntryInfo> moded_folders_;
    std::u16string top_level_;
    bool any_unpacked_ = false;  // or kept
    bool disk_full_ = false;
};

}  // namespace

std::u16string unpack_opened_archive(ReaderHandle* archive, const char16_t* destination_folder, UnpackCaller* caller) {
    if (archive == nullptr) return {};
    // A destination that cannot be the base folder must not send the entries anywhere else.
    if (archive->set_base_folder(destination_folder) != RC_OK) return {};
    make_destination_folder(destination_folder);
    DefaultCaller defaults;
    UnpackCaller& told = caller != nullptr ? *caller : defaults;
    CallerDecision decision(told);
    // Without a caller every existing file is replaced unasked, and the reader keeps its own
    // choices.
    if (caller != nullptr) {
        archive->set_existing_file_decision(&decision);
        archive->set_mode_choices(caller->modes);
        archive->set_byte_progress(caller->byte_progress);
        if (archive->salvaged()) caller->directory_salvaged();
        if (archive->comment_cut()) caller->comment_cut();
        caller->archive_opened(archive->entry_count());
    }
    try {
        ArchiveUnpack unpack(*archive, told, decision);
        return unpack.run();
    } catch (const std::bad_alloc&) {
        return {};
    }
}

std::u16string unpack_archive(const char16_t* archive_path, const char16_t* destination_folder, UnpackCaller* caller) {
    const std::unique_ptr<ReaderHandle> handle =
        ReaderHandle::open_file(archive_path, password_of(caller), salvage_of(caller));
    return unpack_opened_archive(handle.get(), destination_folder, caller);
}

std::u16string unpack_archive_in_memory(const std::uint8_t* bytes, std::uint32_t size,
                                        const char16_t* destination_folder, UnpackCaller* caller) {
    const std::unique_ptr<ReaderHandle> handle =
        ReaderHandle::open_memory(bytes, size, password_of(caller), salvage_of(caller));
    return unpack_opened_archive(handle.get(), destination_folder, caller);
}

}  // namespace quillon

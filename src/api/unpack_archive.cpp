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
    top = top.substr(0, top.find_first_of(u"/\\"));
    if (top == u"." || top == u"..") return {};
    return top;
}

const char* password_of(const UnpackCaller* observer) { return observer != nullptr ? observer->password : nullptr; }

Salvage salvage_of(const UnpackCaller* observer) { return observer != nullptr ? observer->salvage : Salvage::No; }

bool is_disk_full(std::uint32_t error) {
    return error == platform::ERROR_DISK_FULL || error == platform::ERROR_HANDLE_DISK_FULL;
}

// The observer's say over files that exist at an entry's target, as the reader asks it.
class ObserverDecision final : public ExistingFileDecision {
public:
    explicit ObserverDecision(UnpackCaller* observer) : observer_(observer) {}
    void set_index(std::int32_t index) { index_ = index; }
    bool replace_existing(const EntryInfo& info, const char16_t* target) override {
        return observer_->replace_existing(target, index_, info);
    }

private:
    UnpackCaller* observer_;
    std::int32_t index_ = 0;
};

bool is_folder(const std::u16string& path) {
    const std::uint32_t attributes = platform::file_attributes(path.c_str());
    return attributes != platform::INVALID_FILE_ATTRIBUTES && (attributes & platform::FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

bool make_destination_folder(const char16_t* folder) {
    const std::u16string destination(folder);
    if (destination.empty() || is_folder(destination)) return true;
    std::uint32_t first_error = platform::ERROR_SUCCESS;
    for (std::size_t i = 1; i <= destination.size(); ++i) {
        if (i < destination.size() && !platform::is_path_separator(destination[i])) continue;
        const std::u16string prefix = destination.substr(0, i);
        if (!is_folder(prefix) && !platform::create_directory(prefix.c_str()) &&
            first_error == platform::ERROR_SUCCESS) {
            first_error = platform::last_error();
        }
    }
    if (is_folder(destination)) return true;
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
    if (target.empty() || platform::is_path_separator(target[0]) || (target.size() > 1 && target[1] == u':')) {
        return false;
    }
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

}  // namespace

std::u16string unpack_opened_archive(ReaderHandle* archive, const char16_t* destination_folder,
                                     UnpackCaller* observer) {
    if (archive == nullptr) return {};
    // A destination that cannot be the base folder must not send the entries anywhere else.
    if (archive->set_base_folder(destination_folder) != RC_OK) return {};
    make_destination_folder(destination_folder);
    ObserverDecision decision(observer);
    if (observer != nullptr) {
        archive->set_existing_file_decision(&decision);
        archive->set_mode_choices(observer->modes);
    }
    const bool junk_paths = observer != nullptr && observer->junk_paths;
    const bool make_links = observer != nullptr && observer->make_links && platform::keeps_unix_modes();
    std::vector<EntryInfo> links;  // link entries, made after every other entry
    // Folder entries made that carry a Unix mode, given their permissions at the very end.
    std::vector<EntryInfo> moded_folders;
    const auto note_folder = [&](const EntryInfo& entry, ResultCode extract_result) {
        if (extract_result == RC_OK && entry.folder && entry.unix_mode != 0 && platform::keeps_unix_modes()) {
            moded_folders.push_back(entry);
        }
    };

    EntryInfo info;
    const std::int32_t count = archive->entry_count();
    if (observer != nullptr) {
        archive->set_byte_progress(observer->byte_progress);
        if (archive->salvaged()) observer->directory_salvaged();
        if (archive->comment_cut()) observer->comment_cut();
        observer->archive_opened(count);
    }
    try {
        // With more than one thread, entries are extracted by workers, each after the entries
        // before it that share its place; entries whose targets exist (which the observer has a
        // say over) come back to this thread, as do entries that cannot be described, and every
        // report is made here in archive order.
        const unsigned threads = observer != nullptr ? observer->threads : 1;
        std::unique_ptr<ExtractionPool> pool;
        if (threads > 1) {
            pool = archive->start_workers(password_of(observer), threads);
            if (pool->worker_count() == 0) pool.reset();  // the system started none
        }
        FolderLinkWatch folder_links(archive->base_folder());
        std::u16string result;
        bool any_unpacked = false;  // or kept
        bool disk_full = false;
        // Extracts entry i on this thread and tells the observer, as one thread does.
        const auto extract_here = [&](std::int32_t i, const EntryInfo& entry, const char16_t* target,
                                      ResultCode info_result) {
            decision.set_index(i);
            bool kept = false;
            const ResultCode extract_result = archive->extract_entry(i, target, &kept);
            const std::uint32_t system_error = platform::last_error();
            if (observer != nullptr && !kept) {
                platform::set_last_error(system_error);
                observer->entry_extracted(i, entry, info_result == RC_OK && entry.encrypted, info_result,
                                          extract_result, archive->damage_of(i));
            }
            any_unpacked = any_unpacked || extract_result == RC_OK;
            note_folder(entry, extract_result);
            if (result.empty() && extract_result == RC_OK) result = top_level_name(target);
            // What did not fit leaves no room for the entries after it either.
            disk_full =
                (extract_result == RC_WRITE_FAILED || extract_result == RC_CANNOT_OPEN) && is_disk_full(system_error);
        };
        std::deque<EntryInfo> dispatched;  // the pool's entries, oldest first, for their reports
        std::vector<ExtractionPool::Done> done_now;
        const auto report_done = [&](bool wait) {
            pool->take_done(done_now, wait);
            for (const ExtractionPool::Done& done : done_now) {
                const EntryInfo done_info = std::move(dispatched.front());
                dispatched.pop_front();
                // Entries after one that found the disk full are not told of: one thread stops there.
                if (disk_full) {
                    if (done.deferred) pool->release_deferred();
                    continue;
                }
                if (done.deferred) {
                    // Once a stop is asked for, an entry whose target exists is left alone: no
                    // question, nothing written, no report. Workers' entries already written are
                    // still told of.
                    if (!observer->stop_requested()) {
                        extract_here(done.index, done_info, target_name(done_info, junk_paths), RC_OK);
                    }
                    pool->release_deferred();
                    continue;
                }
                // A worker's entry is told to progress once it is done.
                if (done.result == RC_OK && observer->byte_progress != nullptr) {
                    tell_bytes_passed(*observer->byte_progress, done_info.uncompressed_size);
                }
                platform::set_last_error(done.system_error);
                observer->entry_extracted(done.index, done_info, done_info.encrypted, RC_OK, done.result, done.damage);
                any_unpacked = any_unpacked || done.result == RC_OK;
                note_folder(done_info, done.result);
                if (result.empty() && done.result == RC_OK) result = top_level_name(target_name(done_info, junk_paths));
                disk_full = fills_the_disk(done.result, done.system_error);
            }
        };
        const auto report_all = [&] {
            while (pool && pool->has_queued()) report_done(true);
        };

        for (std::int32_t i = 0; i < count && !disk_full; ++i) {
            if (observer != nullptr && observer->stop_requested()) break;
            const ResultCode info_result = archive->entry_info(i, &info);
            if (observer != nullptr && info_result == RC_OK && !observer->include_entry(i, info)) continue;
            if (junk_paths && info_result == RC_OK && info.folder) continue;
            if (make_links && info_result == RC_OK && info.link) {
                links.push_back(info);
                continue;
            }
            const char16_t* target = target_name(info, junk_paths);
            // Two names may be one place through a folder link in the destination, which the
            // workers' order by name cannot see: from the first such entry on, one thread.
            if (pool && info_result == RC_OK && folder_links.passes_a_link(target)) {
                report_all();
                pool.reset();
            }
            if (pool && info_result == RC_OK) {
                while (!disk_full && !pool->has_room()) report_done(true);
                if (disk_full) break;
                pool->extract(i, target);
                dispatched.push_back(info);
                // Reports follow the workers as entries are handed over to them.
                if (dispatched.size() % HANDED_OVER_AT_ONCE == 0) report_done(false);
                continue;
            }
            report_all();
            if (disk_full) break;
            extract_here(i, info, target, info_result);
        }
        report_all();
        // Links last, so that no entry is written through one; nor a link through another.
        std::vector<std::u16string> made;
        for (const EntryInfo& link : links) {
            if (disk_full || observer->stop_requested()) break;
            const char16_t* target_name_of_link = target_name(link, junk_paths);
            const std::u16string name = platform::with_slashes(target_name_of_link);
            const bool through_made = std::any_of(made.begin(), made.end(), [&](const std::u16string& earlier) {
                return name.size() > earlier.size() && name.compare(0, earlier.size(), earlier) == 0 &&
                       name[earlier.size()] == u'/';
            });
            LinkTarget target;
            ResultCode link_result = archive->read_entry(link.index, target);
            if (link_result == RC_OK && (through_made || !link_stays_inside(name, target.target()))) {
                observer->link_refused(link.index, link);
                continue;
            }
            bool kept = false;
            decision.set_index(link.index);
            if (link_result == RC_OK) {
                link_result = archive->make_link_entry(link.index, target_name_of_link, target.target(), &kept);
            }
            if (link_result == RC_OK) made.push_back(name);
            any_unpacked = any_unpacked || link_result == RC_OK;
            if (result.empty() && link_result == RC_OK) result = top_level_name(target_name_of_link);
            if (!kept) {
                observer->entry_extracted(link.index, link, false, RC_OK, link_result, archive->damage_of(link.index));
            }
        }
        give_folder_permissions(*archive, moded_folders);
        // A name says where the entries went; with none of them there, there is nothing to name.
        return any_unpacked ? result : std::u16string();
    } catch (const std::bad_alloc&) {
        return {};
    }
}

std::u16string unpack_archive(const char16_t* archive_path, const char16_t* destination_folder,
                              UnpackCaller* observer) {
    const std::unique_ptr<ReaderHandle> handle =
        ReaderHandle::open_file(archive_path, password_of(observer), salvage_of(observer));
    return unpack_opened_archive(handle.get(), destination_folder, observer);
}

std::u16string unpack_archive_in_memory(const std::uint8_t* bytes, std::uint32_t size,
                                        const char16_t* destination_folder, UnpackCaller* observer) {
    const std::unique_ptr<ReaderHandle> handle =
        ReaderHandle::open_memory(bytes, size, password_of(observer), salvage_of(observer));
    return unpack_opened_archive(handle.get(), destination_folder, observer);
}

}  // namespace quillon

// One folder's search as the walk reads it, and helpers that search the folders below ahead of
// the walk, so that a large tree's searches (most of them time in the system) run side by side.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/fault_injection.h"
#include "platform/platform.h"

namespace quillon {

// What joins a folder's path and an item's name in the walk's paths.
inline constexpr char16_t WALK_SEPARATOR = u'\\';

// What searching one folder gave: its identity, then what the search yielded in order ("." and
// ".." left out), each item's path being the folder's, "\" and its name.
struct FolderListing {
    bool identified = false;  // identity could be read
    platform::FileIdentity identity{};
    bool searched = false;    // the search ran (not when the folder was found to be a loop first)
    bool opened = false;      // the search began: find_first found something
    std::uint32_t error = 0;  // the last error where the search ended: find_first's when it did
                              // not begin, else the one after the last item (ERROR_NO_MORE_FILES
                              // at its end)
    struct Item {
        std::u16string path;
        std::uint32_t attributes;
    };
    std::vector<Item> items;
    // Names a search on another thread left out (platform::names_left_out), for the walk's
    // thread to count; 0 for a search on the walk's own thread, which counted them already.
    std::uint64_t names_left_out = 0;
};

// Reads folder's identity, then, unless loops answers true for the listing so far, searches
// folder + "\" + pattern through the platform's folder search.
template <typename Loops>
FolderListing search_folder(const std::u16string& folder, const std::u16string& pattern, Loops loops) {
    FolderListing listing;
    listing.identified = platform::file_identity(folder.c_str(), &listing.identity);
    if (loops(listing)) return listing;
    listing.searched = true;
    const std::u16string spec = folder + WALK_SEPARATOR + pattern;
    platform::FindData item{};
    const platform::SearchHandle search = platform::find_first(spec.c_str(), &item, platform::FindDetail::KindOnly);
    if (search == nullptr) {
        listing.error = platform::last_error();
        return listing;
    }
    listing.opened = true;
    do {
        const std::u16string_view name(item.name);
        if (name == u"." || name == u"..") continue;
        listing.items.push_back({folder + WALK_SEPARATOR + item.name, item.attributes});
    } while (platform::find_next(search, &item));
    listing.error = platform::last_error();
    platform::find_close(search);
    return listing;
}

// Searches the folders below start ahead of the walk on helper threads (under the calling
// thread's fault schedule): start, and every folder a search finds that is no link, unless it
// is one of its own ancestors by identity. The walk takes each listing as it needs it; one no
// helper took yet it searches itself.
class FolderSearchAhead {
public:
    // helpers: threads to start (fewer when the system refuses them; with none, take always
    // answers nullptr).
    FolderSearchAhead(const std::u16string& start, std::u16string pattern, unsigned helpers);
    // Stops the helpers and waits for them.
    ~FolderSearchAhead();
    FolderSearchAhead(const FolderSearchAhead&) = delete;
    FolderSearchAhead& operator=(const FolderSearchAhead&) = delete;

    // The listing of folder (start, or a folder path as a listing gave it), waiting while a
    // helper searches it; nullptr for a folder not searched ahead (below a link the walk
    // followed, or where a helper ran out of memory). Each folder is taken once. May throw
    // std::bad_alloc, as the walk's own search of a folder may.
    std::unique_ptr<FolderListing> take(const std::u16string& folder);

private:
    struct Folder;
    // Searches folder, with the lock let go, and queues the folders it finds; on_helper: on a
    // helper's thread.
    void search(const std::shared_ptr<Folder>& folder, bool on_helper);
    void help(platform::FaultSchedule* schedule);

    std::u16string pattern_;
    std::mutex mutex_;                    // guards the fields below and every Folder's state
    std::condition_variable work_ready_;  // helpers wait here for a folder to search
    std::condition_variable searched_;    // take waits here for a helper's search to end
    std::unordered_map<std::u16string, std::shared_ptr<Folder>> folders_;  // found, not taken
    std::vector<std::shared_ptr<Folder>> waiting_;                         // found, not searched: the last found first
    bool stopping_ = false;
    std::vector<std::thread> threads_;  // the constructing thread's alone
};

}  // namespace quillon

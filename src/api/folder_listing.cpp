// The helpers that search folders ahead of the walk.
#include "api/folder_listing.h"

#include <new>
#include <system_error>
#include <utility>

namespace quillon {

// A folder found by a search ahead. path and parent are set before it is queued, then only read.
// state and listing are under the lock; identified and identity are set under the lock with
// state Searched, before any folder below it is queued, and are only read afterwards (by the
// searches below it, to find loops), so they need no lock then.
struct FolderSearchAhead::Folder {
    // Failed: a helper ran out of memory while it searched; the walk searches it again.
    enum class State { Waiting, Searching, Searched, Failed };
    std::u16string path;
    std::shared_ptr<Folder> parent;  // the folder it was found in; null for start
    State state = State::Waiting;
    FolderListing listing;  // once Searched, until taken
    bool identified = false;
    platform::FileIdentity identity{};
};

FolderSearchAhead::FolderSearchAhead(const std::u16string& start, std::u16string pattern, unsigned helpers)
    : pattern_(std::move(pattern)) {
    if (helpers == 0) return;
    auto top = std::make_shared<Folder>();
    top->path = start;
    folders_.emplace(start, top);
    waiting_.push_back(std::move(top));
    platform::FaultSchedule* schedule = platform::active_fault_schedule;
    try {
        for (unsigned i = 0; i < helpers; ++i) threads_.emplace_back([this, schedule] { help(schedule); });
    } catch (const std::system_error&) {
        // No more threads: the ones started help, and take searches what they do not.
    }
}

FolderSearchAhead::~FolderSearchAhead() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_ready_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

std::unique_ptr<FolderListing> FolderSearchAhead::take(const std::u16string& folder) {
    std::unique_lock lock(mutex_);
    const auto found = folders_.find(folder);
    if (found == folders_.end()) return nullptr;
    const std::shared_ptr<Folder> taken = found->second;
    folders_.erase(found);
    if (taken->state == Folder::State::Waiting) {
        // Not taken by a helper yet: searched here, rather than waiting for one to come.
        std::erase(waiting_, taken);
        taken->state = Folder::State::Searching;
        lock.unlock();
        search(taken, false);
        lock.lock();
    }
    searched_.wait(lock, [&] { return taken->state != Folder::State::Searching; });
    if (taken->state == Folder::State::Failed) return nullptr;
    return std::make_unique<FolderListing>(std::move(taken->listing));
}

void FolderSearchAhead::search(const std::shared_ptr<Folder>& folder, bool on_helper) {
    // Its ancestors' identities were settled before it was found, and stay as they are.
    const auto loops = [&](const FolderListing& listing) {
        if (!listing.identified) return false;
        for (const Folder* above = folder->parent.get(); above != nullptr; above = above->parent.get()) {
            if (above->identified && above->identity == listing.identity) return true;
        }
        return false;
    };
    const std::uint64_t left_out_before = platform::names_left_out();
    FolderListing listing = search_folder(folder->path, pattern_, loops);
    if (on_helper) listing.names_left_out = platform::names_left_out() - left_out_before;
    std::vector<std::shared_ptr<Folder>> found;
    for (const FolderListing::Item& item : listing.items) {
        const bool real_folder = (item.attributes & platform::FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                                 (item.attributes & platform::FILE_ATTRIBUTE_REPARSE_POINT) == 0;
        if (!real_folder) continue;
        auto below = std::make_shared<Folder>();
        below->path = item.path;
        below->parent = folder;
        found.push_back(std::move(below));
    }
    {
        std::lock_guard lock(mutex_);
        folder->identified = listing.identified;
        folder->identity = listing.identity;
        folder->listing = std::move(listing);
        folder->state = Folder::State::Searched;
        for (std::shared_ptr<Folder>& below : found) {
            folders_.emplace(below->path, below);
            waiting_.push_back(std::move(below));
        }
    }
    searched_.notify_all();
    work_ready_.notify_all();
}

void FolderSearchAhead::help(platform::FaultSchedule* schedule) {
    platform::set_fault_schedule(schedule);
    std::unique_lock lock(mutex_);
    for (;;) {
        work_ready_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
        if (stopping_) return;
        std::shared_ptr<Folder> folder = std::move(waiting_.back());
        waiting_.pop_back();
        folder->state = Folder::State::Searching;
        lock.unlock();
        try {
            search(folder, true);
            lock.lock();
        } catch (const std::bad_alloc&) {
            // What was queued of the folders below stays; the walk searches this one itself.
            lock.lock();
            folder->state = Folder::State::Failed;
            searched_.notify_all();
        }
    }
}

}  // namespace quillon

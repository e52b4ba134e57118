// Extracting entries with workers: each worker has an ArchiveReader of its own on the same
// archive and base folder, and the entries queued here are extracted side by side, except that
// an entry waits for every entry queued before it that touches the same place on disk: the same
// target, or a target that is a folder on the other's path. So the files and folders left are
// those that extracting in queue order on one thread leaves.
//
// Places are compared loosely, so that names that may be the same file on some system count as
// one: letters without regard to ASCII case, every other non-ASCII unit alike, the dots and
// spaces that end a part dropped, "." parts and runs of separators ignored. Comparing too
// loosely only makes more entries wait.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <unordered_map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/fault_injection.h"
#include "reader/archive_reader.h"

namespace quillon {

inline constexpr std::size_t QUEUED_PER_EXTRACTOR = 64;

// Whether an extraction failed because the disk is full: then no entry after it is tried.
bool fills_the_disk(ResultCode result, std::uint32_t system_error);

class ExtractionPool {
public:
    // Starts workers, each opening the archive at location (as ArchiveReader::open: size, kind
    // and salvage) with password, below base_folder. Workers run under the calling thread's fault
    // schedule. Check ok() before use.
    ExtractionPool(const void* location, std::uint32_t size, LocationKind kind, const char* password,
                   Salvage salvage, const char16_t* base_folder, unsigned workers);
    // Waits for the queued entries to be extracted and for the workers to end.
    ~ExtractionPool();
    ExtractionPool(const ExtractionPool&) = delete;
    ExtractionPool& operator=(const ExtractionPool&) = delete;

    // Whether every worker's reader opened the archive.
    bool ok() const { return ok_; }

    // Whether another entry may be queued before the oldest one is taken out.
    bool has_room() const { return queue_.size() < QUEUED_PER_EXTRACTOR * workers_.size(); }
    // Queues entry index for extraction under name (as ArchiveReader::extract_entry).
    void extract(std::int32_t index, const char16_t* name);
    // Waits until no entry queued and not yet extracted touches the place of name.
    void wait_for_place(const char16_t* name);

    // Whether any entry is queued that was not taken out.
    bool has_queued() const { return !queue_.empty(); }
    // Whether the oldest queued entry is done.
    bool oldest_done() const;
    // An entry not tried because an earlier one found the disk full has result RC_NOT_READY.
    struct Done {
        std::int32_t index;
        ResultCode result;
        std::uint32_t system_error;  // the worker's last error after the extraction
    };
    // Takes out the oldest queued entry, waiting until it is done.
    Done take_oldest();

private:
    struct Job {
        std::int32_t index = 0;
        std::u16string name;
        std::u16string place;                       // the loosely compared target
        std::vector<std::shared_ptr<Job>> waiting;  // later jobs that wait for this one
        std::size_t blockers = 0;                   // earlier jobs this one waits for
        std::size_t lane = 0;                       // the worker that extracts it
        bool done = false;
        ResultCode result = RC_OK;
        std::uint32_t system_error = 0;
    };

    // One worker's jobs that no earlier job blocks, in queue order.
    struct Lane {
        std::deque<std::shared_ptr<Job>> ready;
        std::condition_variable work_ready;
    };

    void work(ArchiveReader& reader, Lane& lane, platform::FaultSchedule* schedule);
    void make_ready(const std::shared_ptr<Job>& job);
    bool touches_unfinished(const std::u16string& place) const;
    // Under the lock: the calling thread waits until ready holds.
    template <typename Ready>
    void wait_for_done(std::unique_lock<std::mutex>& lock, Ready ready) {
        caller_waiting_ = true;
        job_done_.wait(lock, ready);
        caller_waiting_ = false;
    }
    void forget_place(const std::shared_ptr<Job>& job);

    std::deque<std::shared_ptr<Job>> queue_;  // oldest first, until taken out
    // The last unfinished job of each place, and how many unfinished jobs lie below each folder.
    std::unordered_map<std::u16string, std::shared_ptr<Job>> targets_;
    std::unordered_map<std::u16string, std::size_t> folders_;

    mutable std::mutex mutex_;
    std::condition_variable job_done_;
    bool caller_waiting_ = false;
    std::atomic<bool> halted_ = false;  // an extraction found the disk full
    bool stopping_ = false;
    bool ok_ = true;
    std::vector<std::unique_ptr<ArchiveReader>> readers_;
    std::vector<Lane> lanes_;
    std::vector<std::thread> workers_;
};

}  // namespace quillon

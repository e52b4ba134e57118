// Extracting entries with workers: each worker has an ArchiveReader of its own on the same
// archive and base folder, and the entries queued here are extracted side by side, except that
// an entry waits for every entry queued before it that touches the same place on disk: the same
// target, or a target that is a folder on the other's path. So the files and folders left are
// those that extracting in queue order on one thread leaves.
//
// Places are compared loosely, so that names that may be the same file on some system count as
// one: letters without regard to ASCII case, every other non-ASCII unit alike, the dots and
// spaces that end a part dropped, "." parts and runs of separators ignored; and by a 64-bit
// hash of that form, so that two places whose hashes agree count as one too. Comparing too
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
// Entries are handed to the workers this many at a time, so that a worker is woken once for
// several entries, not once for each.
inline constexpr std::size_t HANDED_OVER_AT_ONCE = 32;

// Whether an extraction failed because the disk is full: then no entry after it is tried.
bool fills_the_disk(ResultCode result, std::uint32_t system_error);

class ExtractionPool {
public:
    // Starts workers; each opens the archive that model has open, reading it through model's
    // handle (ArchiveReader::open_like), with password, below model's base folder, when it
    // starts. model must stay open while the pool lives. Workers run under the calling
    // thread's fault schedule. When the system refuses a thread, the pool goes on with those it
    // started (worker_count; with none, the caller extracts on its own thread).
    ExtractionPool(const ArchiveReader& model, const char* password, unsigned workers);
    // Waits for the queued entries to be extracted and for the workers to end.
    ~ExtractionPool();
    ExtractionPool(const ExtractionPool&) = delete;
    ExtractionPool& operator=(const ExtractionPool&) = delete;

    // The workers that run.
    std::size_t worker_count() const { return workers_.size(); }

    // Whether another entry may be queued before the oldest one is taken out.
    bool has_room() const { return queue_.size() + handed_.size() < QUEUED_PER_EXTRACTOR * lanes_.size(); }
    // Queues entry index for extraction under name (as ArchiveReader::extract_entry); the
    // workers see it with the ones queued after it, or once entries are taken out.
    void extract(std::int32_t index, const char16_t* name);

    // Whether any entry is queued that was not taken out.
    bool has_queued() const { return !queue_.empty() || !handed_.empty(); }
    // An entry not tried because an earlier one found the disk full has result RC_NOT_READY.
    // A deferred entry was left for the caller to extract: its target exists already (what
    // becomes of an existing file is the caller's decision), or its worker could not open the
    // archive. Until release_deferred(), the entries after it that share its place wait.
    struct Done {
        std::int32_t index;
        ResultCode result;
        std::uint32_t system_error;  // the worker's last error after the extraction
        bool deferred;
    };
    // Takes out the oldest queued entries that are done, in queue order, into done (emptied
    // first); with wait, waits until the oldest HANDED_OVER_AT_ONCE (or all, when fewer), or
    // those up to a deferred one, are. A deferred entry ends the
    // run: the caller extracts it and calls release_deferred() before taking more.
    void take_done(std::vector<Done>& done, bool wait);
    // The deferred entry taken out last is extracted: the entries that wait for it may run.
    void release_deferred();

private:
    struct Job {
        std::int32_t index = 0;
        std::u16string name;
        std::uint64_t place = 0;                    // the loosely compared target, hashed
        std::vector<std::uint64_t> folders;         // each folder along it, hashed likewise
        std::vector<std::shared_ptr<Job>> waiting;  // later jobs that wait for this one
        std::size_t blockers = 0;                   // earlier jobs this one waits for
        std::size_t lane = 0;                       // the worker that extracts it
        bool done = false;
        bool deferred = false;
        ResultCode result = RC_OK;
        std::uint32_t system_error = 0;
    };

    // One worker's reader and its jobs that no earlier job blocks, in queue order.
    struct Lane {
        explicit Lane(const char* password) : reader(password) {}
        ArchiveReader reader;
        std::deque<std::shared_ptr<Job>> ready;
        std::condition_variable work_ready;
    };

    void work(Lane& lane, platform::FaultSchedule* schedule);
    // Hands the entries queued since the last time to the workers.
    void hand_over();
    // Opens lane's reader on the archive; false when it cannot be used.
    bool open_reader(Lane& lane) const;
    // Under the lock: job goes to its lane; its worker is woken now, or, when woken is given,
    // marked there to be woken once the lock is let go.
    void make_ready(const std::shared_ptr<Job>& job, std::vector<bool>* woken = nullptr);
    // Under the lock: job is finished; the jobs that wait for it alone become ready.
    void finish(const std::shared_ptr<Job>& job);
    void forget_place(const std::shared_ptr<Job>& job);
    // Under the lock: whether the oldest HANDED_OVER_AT_ONCE jobs (or all, when fewer), or those
    // up to a deferred one, are done.
    bool oldest_done() const;

    // The archive's reader, whose input the workers read through.
    const ArchiveReader& model_;

    std::vector<std::shared_ptr<Job>> handed_;  // queued, not yet handed over (the caller's alone)
    std::deque<std::shared_ptr<Job>> queue_;    // handed over, oldest first, until taken out
    std::shared_ptr<Job> deferred_;           // taken out, not yet released
    // The last unfinished job of each place, and how many unfinished jobs lie below each folder.
    std::unordered_map<std::uint64_t, std::shared_ptr<Job>> targets_;
    std::unordered_map<std::uint64_t, std::size_t> folders_;

    mutable std::mutex mutex_;
    std::condition_variable job_done_;
    bool caller_waiting_ = false;
    std::atomic<bool> halted_ = false;  // an extraction found the disk full
    bool stopping_ = false;
    std::vector<std::unique_ptr<Lane>> lanes_;
    std::vector<std::thread> workers_;
};

}  // namespace quillon

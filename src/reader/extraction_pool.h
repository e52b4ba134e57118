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
//
// Locking: one mutex, mutex_, guards the jobs' order and waits (what is marked "lock" below and
// in Job). The calling thread alone changes queue_ (under the lock) and handed_ (without it, as
// no worker sees it), so it may read either without the lock (has_room, has_queued). A worker
// extracts the jobs it took with the lock let go, writing their results meanwhile; the calling
// thread reads those only after it saw done, which the worker sets under the lock after the
// writes, so the mutex orders them.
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
    // An entry not tried because an earlier one found the disk full has result RC_NOT_TRIED.
    // A deferred entry was left for the caller to extract: its target exists already (what
    // becomes of an existing file is the caller's decision), or its worker could not open the
    // archive. Until release_deferred(), the entries after it that share its place wait.
    struct Done {
        std::int32_t index;
        ResultCode result;
        std::uint32_t system_error;  // the worker's last error after the extraction
        const char* damage;          // its reader's damage_of the entry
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
    // One queued entry. Its references: handed_, then queue_ until take_done takes it out (and
    // deferred_ until it is released); targets_ while it is its place's last unfinished job;
    // the waiting lists of the jobs it waits for; its lane's ready list, then its worker's
    // batch while it is extracted. All of them are let go under the lock, so whoever lets go of
    // the last (the calling thread in take_done or release_deferred, or the worker that
    // finished it) frees it under the lock.
    struct Job {
        // Set by the calling thread before hand_over publishes the job under the lock, then only
        // read: no lock needed.
        std::int32_t index = 0;
        std::u16string name;
        std::uint64_t place = 0;             // the loosely compared target, hashed
        std::vector<std::uint64_t> folders;  // each folder along it, hashed likewise
        std::size_t lane = 0;                // the worker that extracts it
        // Lock.
        std::vector<std::shared_ptr<Job>> waiting;  // later jobs that wait for this one
        std::size_t blockers = 0;                   // earlier jobs this one waits for
        bool done = false;                          // the results below are final
        // Written by the job's worker without the lock, before it sets done under the lock;
        // read by others only once they saw done under the lock.
        bool deferred = false;
        ResultCode result = RC_OK;
        std::uint32_t system_error = 0;
        const char* damage = "";
    };

    // One worker's reader and its jobs that no earlier job blocks, in queue order.
    struct Lane {
        explicit Lane(const char* password) : reader(password) {}
        ArchiveReader reader;                    // the lane's worker's alone
        std::deque<std::shared_ptr<Job>> ready;  // lock
        std::condition_variable work_ready;      // with mutex_: the lane's worker waits here for ready jobs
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

    // The archive's reader, whose input the workers read through (share_input). Set before the
    // workers start, then only read (by each worker as it opens its reader). The calling thread
    // goes on using it meanwhile; what a worker copies of it (the directory's place and counts,
    // the salvaged list, which is shared read-only, the base folder and mode choices) was
    // settled when it opened and stays as it is while the pool lives.
    const ArchiveReader& model_;

    // The calling thread's alone: queued, not yet handed over.
    std::vector<std::shared_ptr<Job>> handed_;
    // Handed over, oldest first, until taken out. Changed by the calling thread alone, under the
    // lock; read by workers under the lock, by the calling thread with or without it.
    std::deque<std::shared_ptr<Job>> queue_;
    std::shared_ptr<Job> deferred_;  // lock: taken out, not yet released
    // Lock: the last unfinished job of each place, and how many unfinished jobs lie below each
    // folder.
    std::unordered_map<std::uint64_t, std::shared_ptr<Job>> targets_;
    std::unordered_map<std::uint64_t, std::size_t> folders_;

    mutable std::mutex mutex_;          // guards what is marked "lock" here, in Job and in Lane
    std::condition_variable job_done_;  // the calling thread waits here for the oldest jobs
    bool caller_waiting_ = false;       // lock: the calling thread waits on job_done_
    // Read and set by the workers without the lock: a full disk seen late only lets one more
    // entry fail the same way.
    std::atomic<bool> halted_ = false;  // an extraction found the disk full
    bool stopping_ = false;             // lock: the workers are to end
    // Settled by the constructor, then fixed: read without the lock. The constructor drops the
    // lanes of threads that could not start while the started workers run; they touch only
    // their own lane until a job is handed over, after the constructor returned.
    std::vector<std::unique_ptr<Lane>> lanes_;
    std::vector<std::thread> workers_;  // the calling thread's alone
};

}  // namespace quillon

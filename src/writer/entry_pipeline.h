// Adding file entries with workers: each worker reads and compresses the entries it takes with
// an encoder of its own (its own compressor state and buffers), and the calling thread appends
// them to the archive strictly in the order they were queued, so that the archive holds exactly
// the bytes that adding them one after the other on one thread gives.
//
// Memory stays bounded: an entry holds at most MAX_HELD_PER_ENTRY of compressed output while it
// waits for its turn (a larger one makes its worker wait, then goes straight on to the archive
// when its turn comes), all waiting entries together at most held_budget, and at most
// QUEUED_PER_WORKER entries per worker are queued ahead of the archive.
//
// A large entry spreads over the workers: its worker compresses it with the idle ones as
// helpers (spread_compressor.h), and an idle worker helps such an entry before it takes a file.
//
// Locking: one mutex, mutex_, guards the queue's shared state (what is marked "lock" below and
// in Job). Two threads change jobs_: the calling thread alone pushes and pops it, under the
// lock, and workers only read it under the lock; so the calling thread may read jobs_ without
// the lock (has_room, has_queued, the front in open_oldest and append_oldest), since no other
// thread writes it. A worker encodes its job with the lock let go; what it writes into the job
// meanwhile (Job::entry) the calling thread reads only after it saw, under the lock, the flag
// the worker set under the lock after those writes (started for the facts of the open, done for
// the rest): the mutex orders them, no other barrier is needed.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "deflate/spread_compressor.h"
#include "platform/fault_injection.h"
#include "writer/archive_writer.h"
#include "writer/entry_encoder.h"

namespace quillon {

inline constexpr std::uint64_t MAX_HELD_PER_ENTRY = 4u << 20;
inline constexpr std::uint64_t MAX_HELD_IN_ALL = 40u << 20;
inline constexpr std::size_t QUEUED_PER_WORKER = 64;
// Files queued and not yet taken per awake worker before one more idle worker is woken: waking
// one costs the packing thread a system call, more than reading and compressing a small file
// takes, so a woken worker should find a run of files to take.
inline constexpr std::size_t WAKE_BACKLOG = 16;

class EntryPipeline {
public:
    // workers: threads that read and compress; with 1 (or 0) each entry is added by add_entry on
    // the calling thread when it is appended, and no thread is started. When the system refuses a
    // thread, the pipeline goes on with those it started (with fewer than two, on the calling
    // thread alone). Workers run under the calling thread's fault schedule, which then sees
    // calls from several threads at once.
    EntryPipeline(ArchiveWriter& writer, unsigned workers);
    // Abandons the entries that were not appended and waits for the workers to end.
    ~EntryPipeline();
    EntryPipeline(const EntryPipeline&) = delete;
    EntryPipeline& operator=(const EntryPipeline&) = delete;

    // Whether another entry may be queued before the oldest one is appended.
    bool has_room() const;
    // Queues the file at location under name, for a worker to encode at once.
    void queue(std::u16string name, std::u16string location);
    // Whether an entry is queued that was not appended yet.
    bool has_queued() const { return !jobs_.empty(); }
    // Opens the oldest queued entry's source (with workers: waits until its worker opened it)
    // and gives its size as opened (0 when unknown or when it could not be opened). Only when
    // has_queued, once before each append_oldest.
    std::uint64_t open_oldest();
    // Appends the oldest queued entry, which open_oldest opened, waiting for its worker as long
    // as it must, and gives the result add_entry gives for it.
    ResultCode append_oldest();

private:
    struct Job;
    class JobSink;
    class AppenderPieces;
    class Helpers;
    // A spread run that takes help, and how many workers are inside it. Every field under the
    // lock. The board belongs to the run's worker; a helper uses it with the lock let go while
    // it counts itself inside, and that worker takes the run off helped_runs_ only once none is
    // (Helpers::withdraw), so the board outlives its helpers.
    struct HelpedRun {
        SpreadBoard* board;
        unsigned inside = 0;
    };
    // Under the lock: a spread run whose work waits for a thread, or nullptr.
    HelpedRun* run_wanting_help();

    void work(platform::FaultSchedule* schedule, EntryEncoder& encoder);
    // Tells the workers to end and waits for them.
    void stop_workers();
    bool must_wait(const Job& job) const;
    // Under the lock: bytes held by jobs were taken out; wakes whoever waits for that room.
    void release(std::uint64_t bytes);
    // Under the lock: the calling thread waits until ready holds. Meanwhile every idle worker
    // is woken while files wait untaken: the wait shows that the awake ones fall behind.
    template <typename Ready>
    void wait_for_job(std::unique_lock<std::mutex>& lock, Ready ready) {
        if (ready()) return;
        if (idle_ > woken_ && next_to_take_ < jobs_.size()) {
            woken_ = idle_;
            work_ready_.notify_all();
        }
        appender_waiting_ = true;
        job_progress_.wait(lock, ready);
        appender_waiting_ = false;
    }

    // The calling thread's alone: the workers' encoders got its settings before they started.
    ArchiveWriter& writer_;
    // Settled by the constructor (the threads it could start, or 1), under the lock where
    // started workers may look, and read without it afterwards: it never changes again.
    unsigned workers_;
    std::uint64_t held_budget_;  // lock while the constructor runs; fixed afterwards, like workers_
    // Queued and not yet appended, oldest first. Changed by the calling thread alone, under the
    // lock; read by workers under the lock, by the calling thread with or without it.
    std::deque<std::shared_ptr<Job>> jobs_;
    std::size_t next_to_take_ = 0;  // lock: index into jobs_ of the first job no worker took

    mutable std::mutex mutex_;              // guards the fields below down to stopping_, and every Job's flags
    std::condition_variable work_ready_;    // idle workers wait here for a job or a run to help
    std::condition_variable room_;          // workers whose job holds too much wait here for room
    std::condition_variable job_progress_;  // the calling thread waits here for the oldest job
    std::condition_variable helpers_out_;   // a spread run's worker waits here for its helpers to leave
    std::list<HelpedRun> helped_runs_;      // spread runs of the workers' entries
    std::size_t waiting_for_room_ = 0;      // workers waiting on room_
    std::size_t idle_ = 0;                  // workers waiting on work_ready_, woken ones included
    std::size_t woken_ = 0;                 // of those, the ones told to go on
    bool appender_waiting_ = false;         // the calling thread waits on job_progress_
    std::uint64_t held_ = 0;                // compressed bytes held by all jobs
    bool stopping_ = false;                 // the workers are to end
    // Set before the workers start, never changed until they ended: read without the lock.
    std::unique_ptr<Helpers> helpers_;                     // what each worker's encoder spreads large entries with
    std::vector<std::unique_ptr<EntryEncoder>> encoders_;  // one for each worker, its alone
    std::vector<std::thread> threads_;                     // the calling thread's alone
    // The calling thread's alone. The oldest entry between open_oldest and append_oldest: with
    // one thread the open's result, with workers the hand-over of its output.
    ResultCode oldest_opened_ = RC_NOT_READY;
    std::unique_ptr<AppenderPieces> oldest_pieces_;
};

}  // namespace quillon

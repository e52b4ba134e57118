// The workers' loop, the hand-over of each entry's data from its worker to the calling thread,
// and the waits that keep memory bounded.
#include "writer/entry_pipeline.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace quillon {

// One queued file. Three owners hold it: jobs_ from queue() until append_oldest pops it, the
// worker that took it while it encodes, and append_oldest for the append. The last of them
// frees it: append_oldest when the worker was done first, the worker when the calling thread
// gave the job up before its end (a failed append, the pipeline's end), ~EntryPipeline for jobs
// no worker took.
struct EntryPipeline::Job {
    // Set by the calling thread before queue() publishes the job under the lock, then only read
    // (by the worker after it took the job under the lock): no lock needed.
    std::u16string name;
    std::u16string location;
    // Written by the worker without the lock while it encodes. The facts of the open (opened,
    // the name, attributes, times, source size, reused) and the method are written before the
    // worker first hands output over, which sets started under the lock; the rest (data, crc32,
    // bytes read, flags) before it sets done under the lock. The calling thread reads each group
    // only after it saw that flag under the lock, so the mutex orders the writes before the reads.
    EncodedEntry entry;
    // Lock: handed over by the worker, taken out by the calling thread.
    std::vector<std::uint8_t> held;  // output not yet taken by the calling thread
    std::uint64_t source_bytes = 0;  // source bytes read to make the output so far
    bool started = false;            // entry's facts of the open are set (output began, or done)
    bool done = false;               // entry is complete: entry holds its final facts
    bool abandoned = false;          // the calling thread wants no more of its output
};

// Output a worker gathers on its own before it hands it to the job under the lock: a small
// entry's output is handed over once, together with its end.
constexpr std::size_t HAND_OVER_SIZE = 65536;

// The worker's end: output gathered, handed to the job, waiting while the job holds more than
// it may. Used by the job's worker alone; gathered_ and source_bytes_ are its own, the job's
// shared fields are touched under the lock only.
class EntryPipeline::JobSink final : public EncodedSink {
public:
    JobSink(EntryPipeline& pipeline, Job& job, const EntryEncoder& encoder)
        : pipeline_(pipeline), job_(job), encoder_(encoder) {}

    bool take(const std::uint8_t* bytes, std::uint32_t count) override {
        gathered_.insert(gathered_.end(), bytes, bytes + count);
        source_bytes_ = encoder_.source_bytes_read();
        if (gathered_.size() < HAND_OVER_SIZE) return true;
        std::unique_lock lock(pipeline_.mutex_);
        if (!hand_over()) return false;
        if (pipeline_.must_wait(job_)) {
            ++pipeline_.waiting_for_room_;
            pipeline_.room_.wait(lock,
                                 [&] { return job_.abandoned || pipeline_.stopping_ || !pipeline_.must_wait(job_); });
            --pipeline_.waiting_for_room_;
        }
        return !job_.abandoned && !pipeline_.stopping_;
    }

    // Under the lock: gives the job the output gathered so far; false when it wants no more.
    bool hand_over() {
        if (job_.abandoned || pipeline_.stopping_) return false;
        if (gathered_.empty()) return true;
        const std::size_t count = gathered_.size();
        if (job_.held.empty()) {
            std::swap(job_.held, gathered_);
        } else {
            job_.held.insert(job_.held.end(), gathered_.begin(), gathered_.end());
        }
        gathered_.clear();
        job_.source_bytes = source_bytes_;
        job_.started = true;
        pipeline_.held_ += count;
        if (pipeline_.appender_waiting_) pipeline_.job_progress_.notify_one();
        return true;
    }

private:
    EntryPipeline& pipeline_;
    Job& job_;
    const EntryEncoder& encoder_;
    std::vector<std::uint8_t> gathered_;
    std::uint64_t source_bytes_ = 0;
};

// The appender's end, on the calling thread: the job's output as it comes, until the job is
// done, for append_oldest. Used by the calling thread alone; the job's shared fields are
// touched under the lock only.
class EntryPipeline::AppenderPieces final : public EncodedPieces {
public:
    explicit AppenderPieces(EntryPipeline& pipeline) : pipeline_(pipeline) {}

    // Under the lock: begins with job, taking what it holds now, to be handed out by next.
    void begin(Job& job) {
        job_ = &job;
        take_held();
    }

    bool next(const std::uint8_t** bytes, std::uint32_t* count, std::uint64_t* source_bytes) override {
        if (!has_piece_) {
            // Once the job was seen done, all of its output was taken with that look.
            if (finished_) return false;
            std::unique_lock lock(pipeline_.mutex_);
            pipeline_.wait_for_job(lock, [&] { return job_->done || !job_->held.empty(); });
            take_held();
            if (!has_piece_) return false;
        }
        has_piece_ = false;
        *bytes = piece_.data();
        *count = static_cast<std::uint32_t>(piece_.size());
        *source_bytes = source_bytes_;
        return true;
    }

private:
    // Under the lock: takes what the job holds now.
    void take_held() {
        piece_.clear();
        std::swap(piece_, job_->held);
        pipeline_.release(piece_.size());
        source_bytes_ = job_->source_bytes;
        finished_ = job_->done;
        has_piece_ = !piece_.empty();
    }

    EntryPipeline& pipeline_;
    Job* job_ = nullptr;
    std::vector<std::uint8_t> piece_;
    std::uint64_t source_bytes_ = 0;
    bool has_piece_ = false;
    bool finished_ = false;
};

// The helpers of the workers' spread runs: the other workers, whenever they are idle.
class EntryPipeline::Helpers final : public SpreadHelpers {
public:
    explicit Helpers(EntryPipeline& pipeline) : pipeline_(pipeline) {}

    void offer(SpreadBoard& board) override {
        {
            std::lock_guard lock(pipeline_.mutex_);
            pipeline_.helped_runs_.push_back({&board});
        }
        pipeline_.work_ready_.notify_all();
    }
    void wake() override {
        // Under the lock, so that a worker that just found no work is already waiting.
        std::lock_guard lock(pipeline_.mutex_);
        pipeline_.work_ready_.notify_all();
    }
    void withdraw(SpreadBoard& board) override {
        std::unique_lock lock(pipeline_.mutex_);
        auto run = std::find_if(pipeline_.helped_runs_.begin(), pipeline_.helped_runs_.end(),
                                [&](const HelpedRun& helped) { return helped.board == &board; });
        pipeline_.helpers_out_.wait(lock, [&] { return run->inside == 0; });
        pipeline_.helped_runs_.erase(run);
    }
    unsigned helper_count() const override { return pipeline_.workers_ - 1; }

private:
    EntryPipeline& pipeline_;
};

EntryPipeline::HelpedRun* EntryPipeline::run_wanting_help() {
    for (HelpedRun& run : helped_runs_) {
        if (spread_run_wants_help(*run.board)) return &run;
    }
    return nullptr;
}

EntryPipeline::EntryPipeline(ArchiveWriter& writer, unsigned workers)
    : writer_(writer),
      workers_(std::max(workers, 1u)),
      held_budget_(std::min<std::uint64_t>(MAX_HELD_IN_ALL, workers_ * MAX_HELD_PER_ENTRY)) {
    if (workers_ == 1) return;
    oldest_pieces_ = std::make_unique<AppenderPieces>(*this);
    helpers_ = std::make_unique<Helpers>(*this);
    // Each worker's encoder is set here, so that no worker reads the archive's settings.
    for (unsigned i = 0; i < workers_; ++i) {
        auto encoder = std::make_unique<EntryEncoder>();
        encoder->set_settings(writer_.encoder_settings());
        encoder->set_spread_helpers(helpers_.get());
        encoders_.push_back(std::move(encoder));
    }
    platform::FaultSchedule* schedule = platform::active_fault_schedule;
    threads_.reserve(workers_);
    try {
        for (unsigned i = 0; i < workers_; ++i) {
            threads_.emplace_back([this, schedule, &encoder = *encoders_[i]] { work(schedule, encoder); });
        }
    } catch (const std::system_error&) {
        // No more threads (a process limit, no address space for a stack): the ones started
        // do the work; a single one would only add hand-overs to the calling thread's work.
        if (threads_.size() < 2) stop_workers();
        // The started workers read the budget under the lock as they wait for a job.
        std::lock_guard lock(mutex_);
        workers_ = threads_.empty() ? 1 : static_cast<unsigned>(threads_.size());
        held_budget_ = std::min<std::uint64_t>(MAX_HELD_IN_ALL, workers_ * MAX_HELD_PER_ENTRY);
    }
}

EntryPipeline::~EntryPipeline() { stop_workers(); }

void EntryPipeline::stop_workers() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_ready_.notify_all();
    room_.notify_all();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
}

bool EntryPipeline::has_room() const { return jobs_.size() < (workers_ == 1 ? 1 : workers_ * QUEUED_PER_WORKER); }

void EntryPipeline::queue(std::u16string name, std::u16string location) {
    auto job = std::make_shared<Job>();
    job->name = std::move(name);
    job->location = std::move(location);
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        // A worker that is awake takes the next file without waiting; an idle one is woken
        // only once more files wait than the awake ones take soon. The packing thread wakes
        // them all when it must wait for a file while others wait untaken.
        const std::size_t awake = workers_ - idle_ + woken_;
        wake = idle_ > woken_ && jobs_.size() - next_to_take_ >= WAKE_BACKLOG * (awake + 1);
        if (wake) ++woken_;
    }
    if (wake) work_ready_.notify_one();
}

void EntryPipeline::release(std::uint64_t bytes) {
    const bool was_over = held_ > held_budget_;
    held_ -= bytes;
    if (waiting_for_room_ > 0) room_.notify_all();
    if (was_over && held_ <= held_budget_) work_ready_.notify_all();
}

// A job that is not the oldest waits while its output is over its share or all jobs' output is
// over the budget; the oldest only while it holds more than its share, which the calling thread
// is taking. So the oldest job always moves, and the others follow as room comes.
bool EntryPipeline::must_wait(const Job& job) const {
    if (job.held.size() > MAX_HELD_PER_ENTRY) return true;
    return jobs_.front().get() != &job && held_ > held_budget_;
}

std::uint64_t EntryPipeline::open_oldest() {
    Job& job = *jobs_.front();
    std::int64_t size = -1;
    if (workers_ == 1) {
        oldest_opened_ = writer_.open_entry(job.name.c_str(), job.location.c_str(), LocationKind::FileName);
        if (oldest_opened_ == RC_OK) size = writer_.opened_source_size();
    } else {
        std::unique_lock lock(mutex_);
        // Jobs waiting for room may go on now that this one is the oldest.
        if (waiting_for_room_ > 0) room_.notify_all();
        wait_for_job(lock, [&] { return job.started; });
        // A small entry is done by now: all of it comes with this one look.
        oldest_pieces_->begin(job);
        if (job.entry.opened == RC_OK) size = job.entry.source_size;
    }
    return size > 0 ? static_cast<std::uint64_t>(size) : 0;
}

ResultCode EntryPipeline::append_oldest() {
    std::shared_ptr<Job> job = jobs_.front();
    if (workers_ == 1) {
        const ResultCode result = oldest_opened_ == RC_OK ? writer_.add_opened_entry() : oldest_opened_;
        oldest_opened_ = RC_NOT_READY;
        jobs_.pop_front();
        return result;
    }
    const ResultCode result = writer_.append_encoded(job->location.c_str(), job->entry, *oldest_pieces_);
    {
        std::lock_guard lock(mutex_);
        job->abandoned = true;
        jobs_.pop_front();
        --next_to_take_;
        release(job->held.size());
        // Its worker may wait for room it will never get.
        room_.notify_all();
    }
    return result;
}

void EntryPipeline::work(platform::FaultSchedule* schedule, EntryEncoder& encoder) {
    platform::set_fault_schedule(schedule);
    std::unique_lock lock(mutex_);
    for (;;) {
        // A new job only while there is room for its output, so that the waiting ones drain.
        while (!stopping_ && !(next_to_take_ < jobs_.size() && held_ <= held_budget_) &&
               run_wanting_help() == nullptr) {
            ++idle_;
            work_ready_.wait(lock);
            --idle_;
            if (woken_ > 0) --woken_;
        }
        if (stopping_) return;
        if (HelpedRun* run = run_wanting_help()) {
            run->inside += 1;
            lock.unlock();
            help_spread_run(*run->board);
            lock.lock();
            if (--run->inside == 0) helpers_out_.notify_all();
            continue;
        }
        // The wait may have ended for a run that wanted help and no longer does: its work was
        // taken (lock-free) by another thread meanwhile. Then there may be no job to take.
        if (!(next_to_take_ < jobs_.size() && held_ <= held_budget_)) continue;
        // This worker's reference keeps the job alive should the calling thread give it up.
        std::shared_ptr<Job> job = jobs_[next_to_take_++];
        lock.unlock();

        // Without the lock: job->entry is this worker's to write until it sets started (facts
        // of the open, in the sink's first hand-over) and done (the rest) under the lock; the
        // calling thread reads each part only after it saw that flag (see Job).
        JobSink sink(*this, *job, encoder);
        encoder.encode_entry(job->name.c_str(), job->location.c_str(), LocationKind::FileName, sink, job->entry);

        lock.lock();
        sink.hand_over();
        job->started = true;
        job->done = true;
        if (appender_waiting_) job_progress_.notify_one();
    }
}

}  // namespace quillon

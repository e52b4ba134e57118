// The places entries touch, the waits between entries that share one, and the workers' loop.
#include "reader/extraction_pool.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace quillon {
namespace {

constexpr char16_t PLACE_SEPARATOR = u'/';
constexpr char16_t ANY_NON_ASCII = 0x80;
// Spreads a folder's hash over the lanes (Fibonacci hashing: the golden ratio's 64-bit fraction).
constexpr std::uint64_t LANE_SPREAD = 0x9E3779B97F4A7C15;
constexpr int HALF_BITS = 32;

char16_t loosely(char16_t unit) {
    if (unit >= u'A' && unit <= u'Z') return static_cast<char16_t>(unit - u'A' + u'a');
    return unit >= ANY_NON_ASCII ? ANY_NON_ASCII : unit;
}

// FNV-1a, 64 bits, over UTF-16 units.
constexpr std::uint64_t FNV_OFFSET = 0xCBF29CE484222325;
constexpr std::uint64_t FNV_PRIME = 0x100000001B3;
std::uint64_t mixed(std::uint64_t hash, char16_t unit) { return (hash ^ unit) * FNV_PRIME; }

// The place of name, loosely compared: its parts joined by "/", hashed, and the hash of each
// folder along it (the place up to each separator), outermost first.
std::uint64_t place_of(const char16_t* name, std::vector<std::uint64_t>* folders) {
    std::uint64_t hash = FNV_OFFSET;
    bool any_part = false;
    const char16_t* part = name;
    for (const char16_t* at = name;; ++at) {
        if (*at != 0 && !platform::is_path_separator(*at)) continue;
        const char16_t* end = at;
        while (end > part && (end[-1] == u'.' || end[-1] == u' ')) --end;
        if (end > part) {
            if (any_part) {
                folders->push_back(hash);
                hash = mixed(hash, PLACE_SEPARATOR);
            }
            for (const char16_t* unit = part; unit < end; ++unit) hash = mixed(hash, loosely(*unit));
            any_part = true;
        }
        if (*at == 0) return hash;
        part = at + 1;
    }
}

// Keeps every file that exists at a target.
class KeepExisting final : public ExistingFileDecision {
public:
    bool replace_existing(const EntryInfo&, const char16_t*) override { return false; }
};

}  // namespace

bool fills_the_disk(ResultCode result, std::uint32_t system_error) {
    return (result == RC_WRITE_FAILED || result == RC_CANNOT_OPEN) &&
           (system_error == platform::ERROR_DISK_FULL || system_error == platform::ERROR_HANDLE_DISK_FULL);
}

ExtractionPool::ExtractionPool(const ArchiveReader& model, const char* password, unsigned workers) : model_(model) {
    for (unsigned i = 0; i < workers; ++i) lanes_.push_back(std::make_unique<Lane>(password));
    platform::FaultSchedule* schedule = platform::active_fault_schedule;
    try {
        for (const std::unique_ptr<Lane>& lane : lanes_) {
            workers_.emplace_back([this, &lane = *lane, schedule] { work(lane, schedule); });
        }
    } catch (const std::system_error&) {
        // No more threads: the lanes of the workers that run are the first ones.
        lanes_.resize(workers_.size());
    }
}

ExtractionPool::~ExtractionPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    for (const std::unique_ptr<Lane>& lane : lanes_) lane->work_ready.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

void ExtractionPool::extract(std::int32_t index, const char16_t* name) {
    auto job = std::make_shared<Job>();
    job->index = index;
    job->name = name;
    job->place = place_of(name, &job->folders);
    // The files of one folder go to one worker, so that workers do not queue for the lock the
    // system holds on a folder while it creates a file in it.
    const std::uint64_t folder = job->folders.empty() ? FNV_OFFSET : job->folders.back();
    job->lane = static_cast<std::size_t>((folder * LANE_SPREAD) >> HALF_BITS) % lanes_.size();
    handed_.push_back(std::move(job));
    if (handed_.size() >= HANDED_OVER_AT_ONCE) hand_over();
}

void ExtractionPool::hand_over() {
    if (handed_.empty()) return;
    std::vector<bool> woken(lanes_.size());
    {
        std::lock_guard lock(mutex_);
        for (std::shared_ptr<Job>& job : handed_) {
            // Every unfinished job was queued earlier. This one waits for the last one with its
            // place and for the last one at each folder along it (each waits in turn for the ones
            // before it with that place). Unfinished jobs below this place (a folder entry after
            // its files, a file where files were put in a folder of that name) are rare: then it
            // waits for all of them.
            const auto wait_for = [&](Job& earlier) {
                earlier.waiting.push_back(job);
                ++job->blockers;
            };
            if (folders_.count(job->place) != 0) {
                for (const std::shared_ptr<Job>& earlier : queue_) {
                    if (!earlier->done || earlier->deferred) wait_for(*earlier);
                }
                if (deferred_) wait_for(*deferred_);
            } else {
                if (const auto last = targets_.find(job->place); last != targets_.end()) wait_for(*last->second);
                for (const std::uint64_t folder : job->folders) {
                    if (const auto last = targets_.find(folder); last != targets_.end()) wait_for(*last->second);
                }
            }
            targets_[job->place] = job;
            for (const std::uint64_t folder : job->folders) ++folders_[folder];
            queue_.push_back(job);
            if (job->blockers == 0) make_ready(job, &woken);
        }
    }
    handed_.clear();
    for (std::size_t i = 0; i < lanes_.size(); ++i) {
        if (woken[i]) lanes_[i]->work_ready.notify_one();
    }
}

void ExtractionPool::take_done(std::vector<Done>& done, bool wait) {
    done.clear();
    hand_over();
    std::unique_lock lock(mutex_);
    if (wait && !oldest_done()) {
        caller_waiting_ = true;
        job_done_.wait(lock, [&] { return oldest_done(); });
        caller_waiting_ = false;
    }
    while (!queue_.empty() && queue_.front()->done) {
        std::shared_ptr<Job> job = std::move(queue_.front());
        queue_.pop_front();
        done.push_back({job->index, job->result, job->system_error, job->damage, job->deferred});
        if (job->deferred) {
            deferred_ = std::move(job);
            break;
        }
    }
}

bool ExtractionPool::oldest_done() const {
    const std::size_t count = std::min(queue_.size(), HANDED_OVER_AT_ONCE);
    for (std::size_t i = 0; i < count; ++i) {
        if (!queue_[i]->done) return false;
        // The jobs after a deferred one may wait for it: it is taken out first.
        if (queue_[i]->deferred) return true;
    }
    return true;
}

void ExtractionPool::release_deferred() {
    std::lock_guard lock(mutex_);
    finish(deferred_);
    deferred_.reset();
}

void ExtractionPool::forget_place(const std::shared_ptr<Job>& job) {
    if (const auto last = targets_.find(job->place); last != targets_.end() && last->second == job) {
        targets_.erase(last);
    }
    for (const std::uint64_t folder : job->folders) {
        const auto count = folders_.find(folder);
        if (--count->second == 0) folders_.erase(count);
    }
}

void ExtractionPool::finish(const std::shared_ptr<Job>& job) {
    forget_place(job);
    for (const std::shared_ptr<Job>& later : job->waiting) {
        if (--later->blockers == 0) make_ready(later);
    }
    job->waiting.clear();
}

void ExtractionPool::make_ready(const std::shared_ptr<Job>& job, std::vector<bool>* woken) {
    Lane& lane = *lanes_[job->lane];
    lane.ready.push_back(job);
    if (woken != nullptr) {
        (*woken)[job->lane] = true;
    } else {
        lane.work_ready.notify_one();
    }
}

bool ExtractionPool::open_reader(Lane& lane) const {
    // Existing files are kept, so that their entries come back to the caller, whose decision
    // they are.
    static KeepExisting keep_existing;
    lane.reader.set_existing_file_decision(&keep_existing);
    lane.reader.set_mode_choices(model_.mode_choices());
    return lane.reader.ok() && lane.reader.open_like(model_) == RC_OK &&
           lane.reader.set_base_folder(model_.base_folder()) == RC_OK;
}

void ExtractionPool::work(Lane& lane, platform::FaultSchedule* schedule) {
    platform::set_fault_schedule(schedule);
    // Each worker opens the archive itself, side by side with the others.
    const bool usable = open_reader(lane);
    std::vector<std::shared_ptr<Job>> jobs;
    std::unique_lock lock(mutex_);
    for (;;) {
        lane.work_ready.wait(lock, [&] { return stopping_ || !lane.ready.empty(); });
        if (stopping_) return;
        // The ready jobs are taken several at a time, and told done together.
        while (!lane.ready.empty() && jobs.size() < HANDED_OVER_AT_ONCE) {
            jobs.push_back(std::move(lane.ready.front()));
            lane.ready.pop_front();
        }
        lock.unlock();
        // Without the lock: these jobs' results are this worker's to write until it sets done.
        for (const std::shared_ptr<Job>& job : jobs) {
            // After a full disk no further entry is tried, as one thread stops there.
            job->result = RC_NOT_TRIED;
            job->system_error = 0;
            bool kept = false;
            if (!usable) {
                kept = true;
            } else if (!halted_.load()) {
                job->result = lane.reader.extract_entry(job->index, job->name.c_str(), &kept);
                job->system_error = platform::last_error();
                job->damage = lane.reader.damage_of(job->index);
                if (fills_the_disk(job->result, job->system_error)) halted_.store(true);
            }
            job->deferred = kept;
        }
        lock.lock();
        for (const std::shared_ptr<Job>& job : jobs) {
            job->done = true;
            if (!job->deferred) finish(job);
        }
        jobs.clear();
        if (caller_waiting_ && oldest_done()) job_done_.notify_one();
    }
}

}  // namespace quillon

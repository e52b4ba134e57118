// The places entries touch, the waits between entries that share one, and the workers' loop.
#include "reader/extraction_pool.h"

#include <utility>

namespace quillon {
namespace {

constexpr char16_t PLACE_SEPARATOR = u'/';
constexpr char16_t ANY_NON_ASCII = 0x80;

bool is_separator(char16_t unit) { return unit == u'/' || unit == u'\\'; }

char16_t loosely(char16_t unit) {
    if (unit >= u'A' && unit <= u'Z') return static_cast<char16_t>(unit - u'A' + u'a');
    return unit >= ANY_NON_ASCII ? ANY_NON_ASCII : unit;
}

// name's parts, loosely compared, joined by "/".
std::u16string place_of(const char16_t* name) {
    std::u16string place;
    std::u16string part;
    const auto end_part = [&] {
        while (!part.empty() && (part.back() == u'.' || part.back() == u' ')) part.pop_back();
        if (!part.empty()) {
            if (!place.empty()) place += PLACE_SEPARATOR;
            place += part;
        }
        part.clear();
    };
    for (const char16_t* at = name; *at != 0; ++at) {
        if (is_separator(*at)) {
            end_part();
        } else {
            part += loosely(*at);
        }
    }
    end_part();
    return place;
}

// Every folder along place: its proper prefixes that end before a separator.
template <typename Visit>
void for_each_folder(const std::u16string& place, Visit visit) {
    for (std::size_t i = 0; i < place.size(); ++i) {
        if (place[i] == PLACE_SEPARATOR) visit(place.substr(0, i));
    }
}

}  // namespace

bool fills_the_disk(ResultCode result, std::uint32_t system_error) {
    return (result == RC_WRITE_FAILED || result == RC_CANNOT_OPEN) &&
           (system_error == platform::ERROR_DISK_FULL || system_error == platform::ERROR_HANDLE_DISK_FULL);
}

ExtractionPool::ExtractionPool(const void* location, std::uint32_t size, LocationKind kind, const char* password,
                               Salvage salvage, const char16_t* base_folder, unsigned workers) {
    for (unsigned i = 0; i < workers && ok_; ++i) {
        auto reader = std::make_unique<ArchiveReader>(password);
        ok_ = reader->ok() && reader->open(location, size, kind, InputBuffering::Buffered, salvage) == RC_OK && reader->set_base_folder(base_folder) == RC_OK;
        readers_.push_back(std::move(reader));
    }
    if (!ok_) return;
    platform::FaultSchedule* schedule = platform::active_fault_schedule;
    lanes_ = std::vector<Lane>(readers_.size());
    for (std::size_t i = 0; i < readers_.size(); ++i) {
        workers_.emplace_back([this, &reader = *readers_[i], &lane = lanes_[i], schedule] { work(reader, lane, schedule); });
    }
}

ExtractionPool::~ExtractionPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    for (Lane& lane : lanes_) lane.work_ready.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

void ExtractionPool::extract(std::int32_t index, const char16_t* name) {
    auto job = std::make_shared<Job>();
    job->index = index;
    job->name = name;
    job->place = place_of(name);
    std::lock_guard lock(mutex_);
    // Every unfinished job was queued earlier. This one waits for the last one with its place and
    // for the last one at each folder along it (each waits in turn for the ones before it with
    // that place). Unfinished jobs below this place (a folder entry after its files, a file
    // where files were put in a folder of that name) are rare: then it waits for all of them.
    const auto wait_for = [&](Job& earlier) {
        earlier.waiting.push_back(job);
        ++job->blockers;
    };
    if (folders_.count(job->place) != 0) {
        for (const std::shared_ptr<Job>& earlier : queue_) {
            if (!earlier->done) wait_for(*earlier);
        }
    } else {
        if (const auto last = targets_.find(job->place); last != targets_.end()) wait_for(*last->second);
        for_each_folder(job->place, [&](const std::u16string& folder) {
            if (const auto last = targets_.find(folder); last != targets_.end()) wait_for(*last->second);
        });
    }
    targets_[job->place] = job;
    for_each_folder(job->place, [&](const std::u16string& folder) { ++folders_[folder]; });
    queue_.push_back(job);
    // The files of one folder go to one worker, so that workers do not queue for the lock the
    // system holds on a folder while it creates a file in it.
    const std::size_t folder_end = job->place.rfind(PLACE_SEPARATOR);
    const std::u16string_view folder(job->place.data(), folder_end == std::u16string::npos ? 0 : folder_end);
    job->lane = std::hash<std::u16string_view>{}(folder) % lanes_.size();
    if (job->blockers == 0) make_ready(job);
}

bool ExtractionPool::touches_unfinished(const std::u16string& place) const {
    bool touches = targets_.count(place) != 0 || folders_.count(place) != 0;
    for_each_folder(place, [&](const std::u16string& folder) { touches = touches || targets_.count(folder) != 0; });
    return touches;
}

void ExtractionPool::wait_for_place(const char16_t* name) {
    const std::u16string place = place_of(name);
    std::unique_lock lock(mutex_);
    wait_for_done(lock, [&] { return !touches_unfinished(place); });
}

bool ExtractionPool::oldest_done() const {
    std::lock_guard lock(mutex_);
    return !queue_.empty() && queue_.front()->done;
}

ExtractionPool::Done ExtractionPool::take_oldest() {
    std::unique_lock lock(mutex_);
    wait_for_done(lock, [&] { return queue_.front()->done; });
    const Done done{queue_.front()->index, queue_.front()->result, queue_.front()->system_error};
    queue_.pop_front();
    return done;
}

void ExtractionPool::forget_place(const std::shared_ptr<Job>& job) {
    if (const auto last = targets_.find(job->place); last != targets_.end() && last->second == job) {
        targets_.erase(last);
    }
    for_each_folder(job->place, [&](const std::u16string& folder) {
        const auto count = folders_.find(folder);
        if (--count->second == 0) folders_.erase(count);
    });
}

void ExtractionPool::make_ready(const std::shared_ptr<Job>& job) {
    Lane& lane = lanes_[job->lane];
    lane.ready.push_back(job);
    lane.work_ready.notify_one();
}

void ExtractionPool::work(ArchiveReader& reader, Lane& lane, platform::FaultSchedule* schedule) {
    platform::set_fault_schedule(schedule);
    std::unique_lock lock(mutex_);
    for (;;) {
        lane.work_ready.wait(lock, [&] { return stopping_ || !lane.ready.empty(); });
        if (stopping_) return;
        std::shared_ptr<Job> job = std::move(lane.ready.front());
        lane.ready.pop_front();
        lock.unlock();
        // After a full disk no further entry is tried, as one thread stops there.
        ResultCode result = RC_NOT_READY;
        std::uint32_t system_error = 0;
        if (!halted_.load()) {
            result = reader.extract_entry(job->index, job->name.c_str());
            system_error = platform::last_error();
            if (fills_the_disk(result, system_error)) halted_.store(true);
        }
        lock.lock();
        job->result = result;
        job->system_error = system_error;
        job->done = true;
        forget_place(job);
        for (const std::shared_ptr<Job>& later : job->waiting) {
            if (--later->blockers == 0) make_ready(later);
        }
        job->waiting.clear();
        if (caller_waiting_) job_done_.notify_one();
    }
}

}  // namespace quillon

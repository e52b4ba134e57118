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

ExtractionPool::ExtractionPool(const void* location, std::uint32_t size, LocationKind kind, const char* password,
                               Salvage salvage, const char16_t* base_folder, unsigned workers) {
    for (unsigned i = 0; i < workers && ok_; ++i) {
        auto reader = std::make_unique<ArchiveReader>(password);
        ok_ = reader->ok() && reader->open(location, size, kind, InputBuffering::Buffered, salvage) == RC_OK && reader->set_base_folder(base_folder) == RC_OK;
        readers_.push_back(std::move(reader));
    }
    if (!ok_) return;
    platform::FaultSchedule* schedule = platform::active_fault_schedule;
    for (const std::unique_ptr<ArchiveReader>& reader : readers_) {
        workers_.emplace_back([this, &reader = *reader, schedule] { work(reader, schedule); });
    }
}

ExtractionPool::~ExtractionPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_ready_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

void ExtractionPool::extract(std::int32_t index, const char16_t* name) {
    auto job = std::make_shared<Job>();
    job->index = index;
    job->name = name;
    job->place = place_of(name);
    std::lock_guard lock(mutex_);
    // Every unfinished job was queued earlier: those with this place, those with a folder here,
    // and those whose place is a folder along this one come first.
    const auto wait_for = [&](auto range) {
        for (auto it = range.first; it != range.second; ++it) {
            it->second->waiting.push_back(job);
            ++job->blockers;
        }
    };
    wait_for(targets_.equal_range(job->place));
    wait_for(folders_.equal_range(job->place));
    for_each_folder(job->place, [&](const std::u16string& folder) { wait_for(targets_.equal_range(folder)); });
    targets_.emplace(job->place, job);
    for_each_folder(job->place, [&](const std::u16string& folder) { folders_.emplace(folder, job); });
    queue_.push_back(job);
    if (job->blockers == 0) {
        ready_.push_back(job);
        work_ready_.notify_one();
    }
}

bool ExtractionPool::touches_unfinished(const std::u16string& place) const {
    bool touches = targets_.count(place) != 0 || folders_.count(place) != 0;
    for_each_folder(place, [&](const std::u16string& folder) { touches = touches || targets_.count(folder) != 0; });
    return touches;
}

void ExtractionPool::wait_for_place(const char16_t* name) {
    const std::u16string place = place_of(name);
    std::unique_lock lock(mutex_);
    job_done_.wait(lock, [&] { return !touches_unfinished(place); });
}

bool ExtractionPool::oldest_done() const {
    std::lock_guard lock(mutex_);
    return !queue_.empty() && queue_.front()->done;
}

ExtractionPool::Done ExtractionPool::take_oldest() {
    std::unique_lock lock(mutex_);
    job_done_.wait(lock, [&] { return queue_.front()->done; });
    const Done done{queue_.front()->index, queue_.front()->result, queue_.front()->system_error};
    queue_.pop_front();
    return done;
}

void ExtractionPool::forget_place(const std::shared_ptr<Job>& job) {
    const auto erase_from = [&](std::multimap<std::u16string, std::shared_ptr<Job>>& map, const std::u16string& key) {
        const auto range = map.equal_range(key);
        for (auto it = range.first; it != range.second; ++it) {
            if (it->second == job) {
                map.erase(it);
                return;
            }
        }
    };
    erase_from(targets_, job->place);
    for_each_folder(job->place, [&](const std::u16string& folder) { erase_from(folders_, folder); });
}

void ExtractionPool::work(ArchiveReader& reader, platform::FaultSchedule* schedule) {
    platform::set_fault_schedule(schedule);
    std::unique_lock lock(mutex_);
    for (;;) {
        work_ready_.wait(lock, [&] { return stopping_ || !ready_.empty(); });
        if (stopping_) return;
        std::shared_ptr<Job> job = std::move(ready_.front());
        ready_.pop_front();
        lock.unlock();
        const ResultCode result = reader.extract_entry(job->index, job->name.c_str());
        const std::uint32_t system_error = platform::last_error();
        lock.lock();
        job->result = result;
        job->system_error = system_error;
        job->done = true;
        forget_place(job);
        for (const std::shared_ptr<Job>& later : job->waiting) {
            if (--later->blockers == 0) ready_.push_back(later);
        }
        job->waiting.clear();
        job_done_.notify_all();
        work_ready_.notify_all();
    }
}

}  // namespace quillon

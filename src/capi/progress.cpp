// Counting progress and calling the host, often enough for a dialog and seldom enough to cost
// nothing: within an entry the clock is read once per chunk of bytes, and the host is called
// only after a MiB or 100 ms.
#include "capi/progress.h"

#include <utility>

namespace quillon::capi {
namespace {

constexpr std::uint64_t REPORT_BYTES = 1u << 20;
constexpr auto REPORT_INTERVAL = std::chrono::milliseconds(100);

}  // namespace

bool Progress::begin_entry(std::string name, std::uint64_t size) {
    name_ = std::move(name);
    state_.entry_bytes_done = 0;
    state_.entry_bytes_total = size;
    return report();
}

bool Progress::end_entry() {
    ++state_.entries_done;
    return report();
}

bool Progress::bytes_passed(std::uint32_t count) {
    state_.bytes_done += count;
    state_.entry_bytes_done += count;
    if (stopped_) return false;
    if (callback_ == nullptr) return true;
    if (state_.bytes_done - bytes_at_report_ >= REPORT_BYTES ||
        std::chrono::steady_clock::now() - reported_at_ >= REPORT_INTERVAL) {
        return report();
    }
    return true;
}

bool Progress::report() {
    if (stopped_) return false;
    if (callback_ == nullptr) return true;
    state_.current_name = name_.c_str();
    bytes_at_report_ = state_.bytes_done;
    reported_at_ = std::chrono::steady_clock::now();
    if (callback_(context_, &state_) != QUILLON_CONTINUE) stopped_ = true;
    return !stopped_;
}

}  // namespace quillon::capi

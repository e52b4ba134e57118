// The progress callback of one operation: entries and bytes counted, the callback called at
// each entry's start and end and, within an entry, after every MiB or 100 ms, and its "stop"
// remembered.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "quillon/quillon_c.h"
#include "zipformat/byte_progress.h"

namespace quillon::capi {

class Progress final : public ByteProgress {
public:
    // callback may be null: then nothing is called and nothing stops.
    Progress(quillon_progress_callback callback, void* context) : callback_(callback), context_(context) {}

    void set_totals(std::uint64_t entries, std::uint64_t bytes) {
        state_.entries_total = entries;
        state_.bytes_total = bytes;
    }
    void set_entries_total(std::uint64_t entries) { state_.entries_total = entries; }

    // The callback is told of the start (false: it asked to stop, now or before).
    bool start() { return report(); }
    // Entry name of size bytes begins.
    bool begin_entry(std::string name, std::uint64_t size);
    // The current entry ended, whatever its result.
    bool end_entry();
    // Bytes of the current entry passed (see ByteProgress).
    bool bytes_passed(std::uint32_t count) override;

    bool stopped() const { return stopped_; }

private:
    bool report();

    quillon_progress_callback callback_;
    void* context_;
    quillon_progress state_{sizeof(quillon_progress), 0, 0, 0, 0, 0, 0, 0, ""};
    std::string name_;
    std::uint64_t bytes_at_report_ = 0;
    std::chrono::steady_clock::time_point reported_at_{};
    bool stopped_ = false;
};

}  // namespace quillon::capi

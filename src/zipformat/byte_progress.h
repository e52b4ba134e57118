// Bytes of one entry as they pass: what the writer tells as it reads a source and the reader as
// it extracts, so that a caller can show progress within a large file and stop it.
#pragma once

#include <cstdint>

namespace quillon {

class ByteProgress {
public:
    virtual ~ByteProgress() = default;
    // count more bytes of the current entry passed. Answer false to stop: the writer then fails
    // the add as a failed read (RC_DATA_FAILED, the entry taken back), the reader the extraction.
    virtual bool bytes_passed(std::uint32_t count) = 0;
};

// Tells progress of count bytes that passed at once (work done elsewhere), in calls it can
// take; false as soon as it answers false.
inline bool tell_bytes_passed(ByteProgress& progress, std::uint64_t count) {
    constexpr std::uint64_t LARGEST_CALL = 0x40000000;
    while (count > 0) {
        const std::uint64_t part = count < LARGEST_CALL ? count : LARGEST_CALL;
        count -= part;
        if (!progress.bytes_passed(static_cast<std::uint32_t>(part))) return false;
    }
    return true;
}

}  // namespace quillon

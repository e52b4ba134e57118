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

}  // namespace quillon

// SOURCE_DATE_EPOCH: the instant that reproducible packing gives every entry.
#pragma once

#include <cstdint>
#include <string>

namespace quillon::cli {

enum class EpochSetting {
    Unset,    // the variable is absent or empty: entries keep their files' own times
    Valid,    // *instant holds it, in seconds since 1970
    Invalid,  // *problem says what is wrong with the value
};

// Reads SOURCE_DATE_EPOCH (decimal seconds since 1970-01-01 00:00:00 UTC). Valid values lie
// between 1980-01-01, the first instant an MS-DOS date can hold, and 2038-01-19 03:14:07,
// the last the extended timestamp's signed 32-bit seconds can.
EpochSetting source_date_epoch(std::int64_t* instant, std::string* problem);

}  // namespace quillon::cli

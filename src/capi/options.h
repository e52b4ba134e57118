// What the C option structs carry, checked and turned into the library's own types.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "quillon/quillon_c.h"

namespace quillon::capi {

// UTF-8 patterns as UTF-16; nullopt when count is above 0 and patterns or one of them is null.
std::optional<std::vector<std::u16string>> patterns_of(const char* const* patterns, std::uint32_t count);

// The instant of seconds since 1970 (UTC); nullopt outside what an entry can carry: from
// 1980-01-01, the first instant an MS-DOS date holds, to 2038-01-19 03:14:07, the last the
// extended timestamp's signed 32-bit seconds hold.
std::optional<platform::FileTime> fixed_time_of(std::int64_t seconds);

// True when options is null or its size covers the struct this library knows; the options it
// stands for are then copied into *copy (init's defaults for null).
template <typename Options>
bool read_options(const Options* options, Options* copy, quillon_result (*init)(Options*)) {
    if (options == nullptr) return init(copy) == QUILLON_OK;
    if (options->size < sizeof(Options)) return false;
    *copy = *options;
    return true;
}

inline bool read_options(const quillon_pack_options* options, quillon_pack_options* copy) {
    return read_options(options, copy, &quillon_pack_options_init);
}
inline bool read_options(const quillon_unpack_options* options, quillon_unpack_options* copy) {
    return read_options(options, copy, &quillon_unpack_options_init);
}
inline bool read_options(const quillon_open_options* options, quillon_open_options* copy) {
    return read_options(options, copy, &quillon_open_options_init);
}

}  // namespace quillon::capi

// What the C option structs carry, checked and turned into the library's own types.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "quillon/quillon_c.h"

namespace quillon::capi {

// UTF-8 patterns as UTF-16; nullopt when count is above 0 and patterns or one of them is null,
// or one is not valid UTF-8.
std::optional<std::vector<std::u16string>> patterns_of(const char* const* patterns, std::uint32_t count);

// The threads an operation starts for the count a caller asked (0 and 1: the calling thread
// only): at most two per processor the process may use, and at most MAX_THREADS, so that a
// wild count (40,000; -1 as unsigned) cannot exhaust the host.
inline constexpr unsigned MAX_THREADS = 256;
unsigned thread_count(std::uint32_t asked);

// The instant of seconds since 1970 (UTC); nullopt outside what an entry can carry: from
// 1980-01-01, the first instant an MS-DOS date holds, to 2038-01-19 03:14:07, the last the
// extended timestamp's signed 32-bit seconds hold.
std::optional<platform::FileTime> fixed_time_of(std::int64_t seconds);

// Each struct's size in the first released version (0.1.0): the end of its last field then. A
// caller built against that header or any later one gives at least this much; a struct that
// grows keeps its old end here, so those callers go on working.
constexpr std::size_t first_released_size(const quillon_pack_options*) {
    return offsetof(quillon_pack_options, progress_context) + sizeof(void*);
}
constexpr std::size_t first_released_size(const quillon_unpack_options*) {
    return offsetof(quillon_unpack_options, reserved) + sizeof(std::uint32_t);
}
constexpr std::size_t first_released_size(const quillon_open_options*) {
    return offsetof(quillon_open_options, password) + sizeof(const char*);
}
constexpr std::size_t first_released_size(const quillon_report_summary*) {
    return offsetof(quillon_report_summary, top_level_name) + sizeof(const char*);
}
constexpr std::size_t first_released_size(const quillon_report_item*) {
    return offsetof(quillon_report_item, message) + sizeof(const char*);
}
constexpr std::size_t first_released_size(const quillon_entry*) {
    return offsetof(quillon_entry, name) + sizeof(const char*);
}
constexpr std::size_t first_released_size(const quillon_archive_info*) {
    return offsetof(quillon_archive_info, reserved) + sizeof(std::uint32_t);
}

// Whether a struct's size is one some version of the header gives.
template <typename Sized>
bool size_is_known(const Sized* sized) {
    return sized->size >= first_released_size(sized);
}

// True when options is null or size_is_known; *copy then holds init's defaults, over which the
// fields the caller's size covers are copied (a caller built against an older header leaves
// the newer fields at their defaults; of a newer one, only the fields known here are read).
template <typename Options>
bool read_options(const Options* options, Options* copy, quillon_result (*init)(Options*)) {
    init(copy);
    if (options == nullptr) return true;
    if (!size_is_known(options)) return false;
    std::memcpy(copy, options, std::min<std::size_t>(options->size, sizeof(Options)));
    copy->size = sizeof(Options);
    return true;
}

// Copies filled into *out as far as out's size reaches (size_is_known(out) holds); out keeps its
// size, and nothing past it is touched.
template <typename Sized>
void write_sized(const Sized& filled, Sized* out) {
    const std::uint32_t size = out->size;
    std::memcpy(out, &filled, std::min<std::size_t>(size, sizeof(Sized)));
    out->size = size;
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

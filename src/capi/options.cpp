// Checking the option structs, the conversions of their fields, and the patterns' rules for
// callers.
#include "capi/options.h"

#include <algorithm>

#include "api/path_pattern.h"
#include "capi/boundary.h"
#include "platform/utf8_strings.h"
#include "zipformat/time_forms.h"

namespace quillon::capi {
namespace {

// Sets up the option structs for C callers and turns their patterns, thread counts and times into
// the library's types. Values out of range are refused with nullopt, except a thread count, which
// is pulled into range.
constexpr std::int64_t FIRST_FIXED_TIME = 315532800;  // 1980-01-01 00:00:00 UTC
constexpr std::int64_t LAST_FIXED_TIME = 2147483647;  // 2038-01-19 03:14:07 UTC

// Zeroed options with their size: the defaults, where no field says otherwise.
template <typename Options>
quillon_result defaults(Options* options) {
    if (options == nullptr) return QUILLON_INVALID_ARGUMENT;
    *options = Options{};
    // The size must be set, or size_is_known would refuse the struct later.
    options->size = sizeof(Options);
    return QUILLON_OK;
}

}  // namespace

std::optional<std::vector<std::u16string>> patterns_of(const char* const* patterns, std::uint32_t count) {
    std::vector<std::u16string> result;
    // With a count of 0 the pointer is not looked at and may be null.
    if (count == 0) return result;
    if (patterns == nullptr) return std::nullopt;
    for (std::uint32_t i = 0; i < count; ++i) {
        // One bad pattern discards the whole list.
        if (patterns[i] == nullptr || !platform::is_valid_utf8(patterns[i])) return std::nullopt;
        result.push_back(platform::to_utf16(patterns[i]));
    }
    return result;
}

unsigned thread_count(std::uint32_t asked) {
    const unsigned bound = std::min(2 * platform::available_processors(), MAX_THREADS);
    // With 4 processors the bound is 8: 0 becomes 1, 6 stays, 40,000 becomes 8. With 200 it is
    // 256, not 400.
    return std::clamp<std::uint32_t>(asked, 1, bound);
}

std::optional<platform::FileTime> fixed_time_of(std::int64_t seconds) {
    // Both ends are allowed: 315532800 passes, 315532799 does not.
    if (seconds < FIRST_FIXED_TIME || seconds > LAST_FIXED_TIME) return std::nullopt;
    return file_time_of_unix(seconds);
}

}  // namespace quillon::capi

using quillon::capi::defaults;

extern "C" quillon_result quillon_pack_options_init(quillon_pack_options* options) {
    const quillon_result result = defaults(options);
    // The one default here that is set apart from the zeroes.
    if (result == QUILLON_OK) options->level = QUILLON_LEVEL_DEFAULT;
    return result;
}

// Zero is QUILLON_OVERWRITE_REPLACE.
extern "C" quillon_result quillon_unpack_options_init(quillon_unpack_options* options) { return defaults(options); }

extern "C" quillon_result quillon_open_options_init(quillon_open_options* options) { return defaults(options); }

extern "C" quillon_result quillon_path_matches(const char* pattern, const char* name, int32_t* matches) {
    using quillon::platform::is_valid_utf8;
    using quillon::platform::to_utf16;
    if (pattern == nullptr || name == nullptr || matches == nullptr) return QUILLON_INVALID_ARGUMENT;
    // The conversions allocate, so they run inside guarded.
    return quillon::capi::guarded([&] {
        if (!is_valid_utf8(pattern) || !is_valid_utf8(name)) return QUILLON_INVALID_ARGUMENT;
        *matches = quillon::path_matches(to_utf16(name), to_utf16(pattern)) ? 1 : 0;
        return QUILLON_OK;
    });
}

// Fuzz target: a run spread over threads writes exactly the one-thread stream. The input is
// the fuzzer's bytes repeated past a few chunks of 64 KiB, so that its patterns meet every
// seam; the leading bytes choose the level, the helper threads and the span of agreement.
#include <cstddef>
#include <cstdint>
#include <string>

#include "deflate/deflate_test_support.h"
#include "fuzz/fuzz_check.h"

namespace {

constexpr std::size_t HEADER = 3;
constexpr std::uint32_t CHUNK = 65536;
constexpr std::uint32_t MAX_HELPERS = 3;
constexpr std::uint32_t SPAN_STEP = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillon;
    using quillon::fuzz::property_failed;
    if (size < HEADER) return 0;
    const int level = FIRST_LAZY_LEVEL + data[0] % (HIGHEST_LEVEL - FIRST_LAZY_LEVEL + 1);
    const unsigned helpers = data[1] % (MAX_HELPERS + 1);
    const std::size_t chunks = 1 + (data[1] >> 2) % 4;
    SpreadSettings settings;
    settings.chunk_size = CHUNK;
    settings.sync_span = SPAN_STEP * (1 + data[2] % 64);
    test::Bytes input;
    const std::size_t unit = size - HEADER;
    if (unit > 0) {
        // Just past a whole number of chunks, by as many bytes as the unit is long.
        const std::size_t length = chunks * CHUNK + unit;
        input.reserve(length);
        while (input.size() < length) input.push_back(data[HEADER + input.size() % unit]);
    }
    const std::string case_name = "level " + std::to_string(level) + ", " + std::to_string(input.size()) + " bytes, " +
                                  std::to_string(helpers) + " helpers, span " + std::to_string(settings.sync_span);

    const test::RunResult serial = test::compress_bytes(input, level);
    const test::RunResult spread = test::compress_bytes_spread(input, level, helpers, settings);
    if (!spread.error.empty()) property_failed("no internal check fails", case_name + ": " + spread.error);
    if (spread.stream != serial.stream || spread.size != serial.size) {
        property_failed("the spread run writes the one-thread stream", case_name);
    }
    return 0;
}

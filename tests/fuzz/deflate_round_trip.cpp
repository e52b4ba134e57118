// Fuzz target: any bytes at a level from 1 to 8. Our stream inflates with zlib back to the
// input, is the same whatever the read callback hands over per call, and no internal check of
// the compressor fails.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

#include "deflate/deflate_test_support.h"
#include "fuzz/fuzz_check.h"

namespace {

// Read sizes besides the whole first request: a byte at a time, the smallest request the
// compressor makes of a window, and an odd size that cuts matches and blocks anywhere.
constexpr std::uint32_t FULL_READ = 65536;
constexpr std::uint32_t SHORT_READS[] = {1, 2, 3001};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillon;
    using quillon::fuzz::property_failed;
    if (size < 2) return 0;
    // First byte: the level; second: which short read size to compare against.
    const int level = LOWEST_LEVEL + data[0] % (HIGHEST_LEVEL - LOWEST_LEVEL + 1);
    const std::uint32_t short_read = SHORT_READS[data[1] % std::size(SHORT_READS)];
    const test::Bytes input(data + 2, data + size);
    const std::string case_name = "level " + std::to_string(level) + ", " + std::to_string(input.size()) + " bytes";

    const test::RunResult whole = test::compress_bytes(input, level, FULL_READ);
    if (!whole.error.empty()) property_failed("no internal check fails", case_name + ": " + whole.error);
    if (whole.size != whole.stream.size()) property_failed("the run counts every byte it flushed", case_name);
    bool inflated = false;
    if (test::inflate_raw(whole.stream, inflated) != input || !inflated) {
        property_failed("zlib inflates the stream back to the input", case_name);
    }

    const test::RunResult pieces = test::compress_bytes(input, level, short_read);
    if (!pieces.error.empty()) property_failed("no internal check fails", case_name + ": " + pieces.error);
    if (pieces.stream != whole.stream) {
        property_failed("the stream does not depend on the read size",
                        case_name + ", reads of " + std::to_string(short_read));
    }
    return 0;
}

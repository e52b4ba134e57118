// Helpers of the compressor tests: running the compressor over a byte string with a chosen
// read size, observing the items of every block, inflating with zlib and generating inputs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "deflate/compressor.h"
#include "deflate/spread_compressor.h"
#include "deflate/deflate_internal.h"
#include "support/test_support.h"

namespace quillon::test {

using Bytes = std::vector<std::uint8_t>;

// One recorded item: a literal (distance 0, value the byte) or a match (distance, length).
struct Token {
    std::uint32_t distance;
    std::uint32_t value;  // literal byte, or match length
    bool operator==(const Token&) const = default;
};

// What the observer saw at one block close.
struct BlockRecord {
    std::vector<Token> tokens;
    std::uint32_t input_bytes = 0;  // sum of the items' lengths
};

struct RunResult {
    Bytes stream;                             // every byte handed to the flush callback, in order
    std::uint32_t size = 0;                   // what the run returned
    std::string error;                        // error_text after the run
    std::uint16_t flags = 0;                  // flags word after the run (started at 0)
    std::uint16_t attributes = 0;             // internal attributes word after the run
    std::vector<BlockRecord> blocks;          // the items of each block, in order
    std::vector<std::uint32_t> flush_counts;  // count of every flush call
    bool flush_pointers_ok = true;            // every flush got the output area or a window stretch
    std::uint32_t largest_area_flush = 0;     // largest count handed over from the output area
};

// Runs the compressor once over input at level, the read callback returning at most
// read_size bytes per call. Uses `state` (which keeps whatever it held before), or a fresh
// state when state is nullptr.
RunResult compress_bytes(const Bytes& input, int level, std::uint32_t read_size = 65536,
                         CompressorState* state = nullptr, std::uint16_t attributes = 0);

// Runs the compressor once over input at level with its work spread over the calling thread
// and `helpers` more threads, chunks cut as settings say (reads always whole, as the writer's).
RunResult compress_bytes_spread(const Bytes& input, int level, unsigned helpers, const SpreadSettings& settings,
                                SpreadReport* report = nullptr);

// All tokens of a run, blocks joined.
std::vector<Token> all_tokens(const RunResult& run);

// Deterministic inputs (random_bytes is in support/test_support.h).
Bytes text_bytes(std::size_t size, std::uint32_t seed);   // words, spaces and newlines
Bytes mixed_bytes(std::size_t size, std::uint32_t seed);  // text, runs, random and repeats
Bytes repeat_byte(std::size_t size, std::uint8_t value);
Bytes repeat_text(const std::string& unit, std::size_t size);

}  // namespace quillon::test

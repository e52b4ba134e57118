// The output depends only on the input and the level: not on an earlier run of the same
// state, not on a window slide at the very end of the input, and not on later speed work
// (a digest of known streams).
#include <gtest/gtest.h>

#include <zlib.h>

#include "deflate_test_support.h"

namespace quillon::test {
namespace {

std::uint32_t hash3(const Bytes& b, std::size_t p) {
    return ((static_cast<std::uint32_t>(b[p]) << 10) ^ (static_cast<std::uint32_t>(b[p + 1]) << 5) ^ b[p + 2]) & 0x7FFF;
}

// 65276 random bytes where the three bytes at 32506 come back at 65273 and no position in
// between has their hash. Position 65273 is then the last one linked, with 32506 as its
// chain's previous head; the slide at cursor 65274 moves the cursor to 32506, the very
// position of that stale candidate, with only 2 bytes left.
Bytes stale_candidate_input() {
    constexpr std::size_t SIZE = 65276;
    constexpr std::size_t FIRST = 32506;
    constexpr std::size_t SECOND = 65273;
    for (std::uint32_t seed = 1;; ++seed) {
        Bytes input = random_bytes(SIZE, seed);
        std::copy_n(input.begin() + FIRST, 3, input.begin() + SECOND);
        const std::uint32_t h = hash3(input, FIRST);
        bool clear = true;
        for (std::size_t p = FIRST + 1; p < SECOND && clear; ++p) {
            clear = hash3(input, p) != h;
        }
        if (clear) {
            return input;
        }
    }
}

TEST(StaleCandidateTest, SlideAtTheEndOfTheInputTripsNoCheck) {
    const Bytes input = stale_candidate_input();
    ASSERT_EQ(input.size(), 65276u);
    for (int level = LOWEST_LEVEL; level <= HIGHEST_LEVEL; ++level) {
        SCOPED_TRACE(level);
        const RunResult run = compress_bytes(input, level);
        EXPECT_EQ(run.error, "");
        bool ok = false;
        EXPECT_EQ(inflate_raw(run.stream, ok), input);
        EXPECT_TRUE(ok);
    }
}

TEST(StateReuseTest, SecondRunGivesTheOutputOfAFreshState) {
    const Bytes first = mixed_bytes(200000, 41);
    const Bytes second = text_bytes(150000, 42);
    const Bytes third = repeat_text("xyz", 1000);
    CompressorState* state = create_compressor();
    ASSERT_NE(state, nullptr);
    compress_bytes(first, 8, 65536, state);
    EXPECT_EQ(compress_bytes(second, 8, 65536, state).stream, compress_bytes(second, 8).stream);
    // A run at another level, with tiny reads, leaves nothing behind either.
    compress_bytes(first, 2, 7, state);
    EXPECT_EQ(compress_bytes(third, 8, 65536, state).stream, compress_bytes(third, 8).stream);
    EXPECT_EQ(compress_bytes(Bytes{}, 8, 65536, state).stream, (Bytes{0x03, 0x00}));
    destroy_compressor(state);
}

TEST(StreamDigestTest, Level8StreamsKeepTheirKnownDigest) {
    const std::vector<Bytes> inputs = {
        text_bytes(100000, 51),  mixed_bytes(400000, 52),  random_bytes(70000, 53),
        repeat_byte(70000, 'x'), repeat_text("xyz", 5000), stale_candidate_input(),
    };
    std::uint32_t crc = 0;
    std::size_t total = 0;
    for (const Bytes& input : inputs) {
        const RunResult run = compress_bytes(input, 8);
        ASSERT_EQ(run.error, "");
        crc = static_cast<std::uint32_t>(::crc32(crc, run.stream.data(), static_cast<uInt>(run.stream.size())));
        total += run.stream.size();
    }
    // Recorded from the implementation that produces every exact stream of the other tests.
    EXPECT_EQ(total, 266195u);
    EXPECT_EQ(crc, 0xAC8CAB88u);
}

// Fixed-size records that share most of their bytes: long hash chains whose candidates match
// a few bytes and then differ, so the chain limits and the good-match cut decide the matches.
Bytes record_bytes(std::size_t size, std::uint32_t seed) {
    constexpr std::size_t RECORD = 24;
    const Bytes kinds = random_bytes(8 * RECORD, seed);
    std::uint32_t state = seed;
    Bytes out;
    out.reserve(size + RECORD);
    for (std::uint32_t n = 0; out.size() < size; ++n) {
        const std::size_t kind = (n * 7 + (n >> 5)) % 8;
        out.insert(out.end(), kinds.begin() + kind * RECORD, kinds.begin() + kind * RECORD + RECORD);
        std::uint8_t* record = out.data() + out.size() - RECORD;
        record[2] = static_cast<std::uint8_t>(n);
        record[9] = static_cast<std::uint8_t>(n >> 8);
        state = state * 1103515245u + 12345u;
        record[17] = static_cast<std::uint8_t>(state >> 28);
    }
    out.resize(size);
    return out;
}

// Every level over inputs that take every path of both loops: long and lazy matches, window
// slides, reads of odd sizes, stored, fixed and dynamic blocks, early block closes.
TEST(StreamDigestTest, EveryLevelKeepsItsKnownDigest) {
    struct Input {
        Bytes bytes;
        std::uint32_t read_size;
    };
    const std::vector<Input> inputs = {
        {mixed_bytes(300000, 61), 65536}, {text_bytes(200000, 62), 1000}, {record_bytes(150000, 63), 4099},
        {random_bytes(40000, 64), 65536}, {text_bytes(3000, 65), 65536},  {repeat_text("abcabd", 90000), 777},
    };
    struct Digest {
        std::size_t total;
        std::uint32_t crc;
    };
    // Recorded from the implementation that produces every exact stream of the other tests.
    constexpr Digest DIGESTS[HIGHEST_LEVEL] = {
        {207398u, 0x766EAE28u}, {201147u, 0x96418777u}, {191629u, 0x0533D152u},
        {189421u, 0x7DE6DB58u}, {181753u, 0xFC90939Eu}, {176809u, 0x5307E224u},
        {175650u, 0x9A6FD68Cu}, {175001u, 0x0639D70Bu}, {174993u, 0x36102E08u},
    };
    for (int level = LOWEST_LEVEL; level <= HIGHEST_LEVEL; ++level) {
        SCOPED_TRACE(level);
        std::uint32_t crc = 0;
        std::size_t total = 0;
        for (const Input& input : inputs) {
            const RunResult run = compress_bytes(input.bytes, level, input.read_size);
            ASSERT_EQ(run.error, "");
            crc = static_cast<std::uint32_t>(::crc32(crc, run.stream.data(), static_cast<uInt>(run.stream.size())));
            total += run.stream.size();
        }
        EXPECT_EQ(total, DIGESTS[level - 1].total);
        EXPECT_EQ(crc, DIGESTS[level - 1].crc);
    }
}

}  // namespace
}  // namespace quillon::test

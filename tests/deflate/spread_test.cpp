// A run spread over several threads writes exactly the stream of the one-thread run, byte for
// byte, whatever the input does at the chunks' seams: runs longer than a chunk, patterns that
// repeat every 258 bytes, matches across a seam, data that does not compress, text, inputs just
// around a chunk's size and the empty tail.
#include <gtest/gtest.h>

#include "deflate_test_support.h"

namespace quillon::test {
namespace {

constexpr std::uint32_t CHUNK = 65536;

struct SpreadCase {
    const char* name;
    Bytes input;
};

// Random bytes with some stretch repeated at a distance, so that matches reach over seams.
Bytes repeated_random(std::size_t size, std::size_t period, std::uint32_t seed) {
    Bytes out = random_bytes(period, seed);
    while (out.size() < size) out.push_back(out[out.size() - period]);
    return out;
}

// A long run of one byte broken now and then by a few other bytes.
Bytes broken_runs(std::size_t size) {
    Bytes out(size, 0);
    for (std::size_t p = 1000; p < size; p += 70001) {
        for (std::size_t k = 0; k < 5 && p + k < size; ++k) out[p + k] = static_cast<std::uint8_t>(k + 1);
    }
    return out;
}

Bytes concatenated(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

std::vector<SpreadCase> cases() {
    return {
        {"text", text_bytes(9 * CHUNK / 2, 3)},
        {"mixed", mixed_bytes(6 * CHUNK, 5)},
        {"random", random_bytes(3 * CHUNK + 100, 7)},
        {"one byte over several chunks", repeat_byte(4 * CHUNK + 17, 'a')},
        {"runs broken by a few bytes", broken_runs(5 * CHUNK)},
        {"258-byte pattern", repeated_random(4 * CHUNK, 258, 9)},
        {"1000-byte pattern over seams", repeated_random(4 * CHUNK + 333, 1000, 11)},
        {"far repeats", repeated_random(5 * CHUNK, 30000, 13)},
        {"exactly one chunk", text_bytes(CHUNK, 15)},
        {"one chunk and a byte", text_bytes(CHUNK + 1, 17)},
        {"one byte short of two chunks", mixed_bytes(2 * CHUNK - 1, 19)},
        {"two chunks exactly", mixed_bytes(2 * CHUNK, 21)},
        {"a short last chunk", concatenated({text_bytes(2 * CHUNK, 23), random_bytes(300, 24)})},
        {"random then text then zeros",
         concatenated({random_bytes(CHUNK + 5000, 25), text_bytes(CHUNK, 26), repeat_byte(CHUNK + 999, 0)})},
        {"small", text_bytes(1000, 27)},
        {"empty", {}},
    };
}

struct Cut {
    std::uint32_t chunk;
    std::uint32_t sync_span;
    unsigned helpers;
};

TEST(SpreadRunTest, WritesTheOneThreadStream) {
    const Cut cuts[] = {{CHUNK, 4096, 3}, {CHUNK, 256, 2}, {3 * 32768, 8192, 1}, {CHUNK, 4096, 0}};
    for (const SpreadCase& c : cases()) {
        const RunResult serial = compress_bytes(c.input, 8);
        ASSERT_EQ(serial.error, "");
        for (const Cut& cut : cuts) {
            SCOPED_TRACE(std::string(c.name) + ", chunk " + std::to_string(cut.chunk) + ", span " +
                         std::to_string(cut.sync_span) + ", helpers " + std::to_string(cut.helpers));
            SpreadSettings settings;
            settings.chunk_size = cut.chunk;
            settings.sync_span = cut.sync_span;
            SpreadReport report;
            const RunResult spread = compress_bytes_spread(c.input, 8, cut.helpers, settings, &report);
            EXPECT_EQ(spread.error, "");
            EXPECT_EQ(spread.size, serial.size);
            EXPECT_EQ(spread.flags, serial.flags);
            ASSERT_EQ(spread.stream.size(), serial.stream.size());
            EXPECT_TRUE(spread.stream == serial.stream);
        }
    }
}

}  // namespace
}  // namespace quillon::test

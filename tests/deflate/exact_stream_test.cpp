// The compressor produces exactly the bytes the format and the block choice fix for small
// inputs, sets the level's flag bits, and reports its checks through error_text.
#include <gtest/gtest.h>

#include "deflate_test_support.h"
#include "zipformat/records.h"

namespace quillon::test {
namespace {

// Pins down what a single run gives back: the exact bytes for tiny inputs, the flag bits, the
// attributes word, the error text and the shape of the flush calls. Each case goes through
// compress_bytes and is judged by its RunResult alone. Runs use a fresh state except in the
// refusal test, which keeps one state through bad and good runs to show that an error does not
// linger.
struct ExactCase {
    const char* name;
    std::string input;
    Bytes stream;
};

class ExactStreamTest : public ::testing::TestWithParam<ExactCase> {};

TEST_P(ExactStreamTest, Level8GivesTheKnownFixedCodeBlock) {
    const ExactCase& c = GetParam();
    const RunResult run = compress_bytes(bytes_of(c.input), 8);
    EXPECT_EQ(run.stream, c.stream);
    EXPECT_EQ(run.size, c.stream.size());
    EXPECT_EQ(run.error, "");
}

// Position 0 cannot be a match source, so tenA is two literals and a match of 8 at distance 1, and
// abc4 is four literals and a match of 8 at distance 3. The case names become part of the test
// names, so they must be unique and hold no spaces.
INSTANTIATE_TEST_SUITE_P(
    SmallInputs, ExactStreamTest,
    ::testing::Values(ExactCase{"empty", "", {0x03, 0x00}}, ExactCase{"A", "A", {0x73, 0x04, 0x00}},
                      ExactCase{"abc", "abc", {0x4B, 0x4C, 0x4A, 0x06, 0x00}},
                      ExactCase{"tenA", "aaaaaaaaaa", {0x4B, 0x4C, 0x84, 0x01, 0x00}},
                      ExactCase{"abc4", "abcabcabcabc", {0x4B, 0x4C, 0x4A, 0x4E, 0x84, 0x21, 0x00}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CompressorFlagsTest, LevelSetsItsFlagBits) {
    for (int level = LOWEST_LEVEL; level <= HIGHEST_LEVEL; ++level) {
        SCOPED_TRACE(level);
        const RunResult run = compress_bytes(bytes_of("flags"), level);
        // Levels 1 and 2 set one flag, 8 and 9 the other; 3 to 7 must leave the word at its
        // starting 0.
        const std::uint16_t expected = level <= 2 ? records::FLAG_FAST : level >= 8 ? records::FLAG_MAXIMUM : 0;
        EXPECT_EQ(run.flags, expected);
        EXPECT_EQ(run.error, "");
    }
}

TEST(CompressorErrorTest, LevelOutsideOneToNineIsRefusedWithoutOutput) {
    CompressorState* state = create_compressor();
    ASSERT_NE(state, nullptr);
    for (int level : {0, 10, -1}) {
        SCOPED_TRACE(level);
        const RunResult run = compress_bytes(bytes_of("abc"), level, 65536, state);
        EXPECT_EQ(run.error, "bad pack level");
        EXPECT_EQ(run.size, 0u);
        EXPECT_TRUE(run.stream.empty());
    }
    // The next good run starts with a clean error text.
    const RunResult good = compress_bytes(bytes_of("abc"), 8, 65536, state);
    EXPECT_EQ(good.error, "");
    EXPECT_EQ(good.stream, (Bytes{0x4B, 0x4C, 0x4A, 0x06, 0x00}));
    // Reached even when a check in the loop or after it fails, since EXPECT, unlike ASSERT, does
    // not leave the test.
    destroy_compressor(state);
}

TEST(CompressorTextTest, AttributesWordIsClassifiedOnlyWhenItAsksForIt) {
    const Bytes text = text_bytes(5000, 1);
    const Bytes binary = random_bytes(5000, 1);
    struct Case {
        const char* name;
        const Bytes* input;
        std::uint16_t start;
        std::uint16_t expected;
    };
    // Only a starting word of 0xFFFF is replaced, by 1 for text and 0 for binary; 0 and 5 come
    // back as given.
    for (const Case& c : {Case{"text, word 0", &text, 0, 0}, Case{"text, word 0xFFFF", &text, 0xFFFF, 1},
                          Case{"binary, word 0xFFFF", &binary, 0xFFFF, 0}, Case{"binary, word 5", &binary, 5, 5}}) {
        SCOPED_TRACE(c.name);
        const RunResult run = compress_bytes(*c.input, 8, 65536, nullptr, c.start);
        EXPECT_EQ(run.attributes, c.expected);
        EXPECT_EQ(run.error, "");
    }
}

TEST(CompressorOutputTest, FlushCallsFollowTheContract) {
    const Bytes input = mixed_bytes(300000, 5);
    for (int level : {1, 8}) {
        SCOPED_TRACE(level);
        const RunResult run = compress_bytes(input, level);
        EXPECT_TRUE(run.flush_pointers_ok);
        // Must stay equal to OUT_AREA in the helpers, the capacity each run is given.
        EXPECT_LE(run.largest_area_flush, 16384u);
        EXPECT_EQ(run.stream.size(), run.size);
        // Alignment at the end of the run hands over whatever is left, possibly nothing.
        ASSERT_FALSE(run.flush_counts.empty());
    }
    // A stored-only stream flushes an empty area before the data of every block.
    const RunResult stored = compress_bytes(random_bytes(100000, 9), 8);
    EXPECT_TRUE(stored.flush_pointers_ok);
    EXPECT_NE(std::find(stored.flush_counts.begin(), stored.flush_counts.end(), 0u), stored.flush_counts.end());
}

}  // namespace
}  // namespace quillon::test

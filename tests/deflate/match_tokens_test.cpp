// The items the encoding loops record: which matches are found, taken or refused.
#include <gtest/gtest.h>

#include <algorithm>

#include "deflate_test_support.h"

namespace quillon::test {
namespace {

// Window position of every token's first byte.
std::vector<std::uint32_t> token_starts(const std::vector<Token>& tokens) {
    std::vector<std::uint32_t> starts;
    std::uint32_t at = 0;
    for (const Token& t : tokens) {
        // Taken before the advance, so two literals and a match of 258 start at 0, 1 and 2.
        starts.push_back(at);
        at += t.distance == 0 ? 1 : t.value;
    }
    return starts;
}

// A sum above size means a match ran past the input, a sum below it that bytes were dropped. The
// byte values are not compared here.
void expect_covers(const std::vector<Token>& tokens, std::size_t size) {
    std::size_t covered = 0;
    for (const Token& t : tokens) {
        covered += t.distance == 0 ? 1 : t.value;
    }
    EXPECT_EQ(covered, size);
}

TEST(MatchTokensTest, LongRunAtLevel8IsTwoLiteralsThenDistanceOneMatches) {
    const std::size_t size = 10000;
    const RunResult run = compress_bytes(repeat_byte(size, 'q'), 8);
    const std::vector<Token> tokens = all_tokens(run);
    ASSERT_GE(tokens.size(), 3u);
    EXPECT_EQ(tokens[0], (Token{0, 'q'}));
    EXPECT_EQ(tokens[1], (Token{0, 'q'}));
    for (std::size_t i = 2; i < tokens.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tokens[i].distance, 1u);
        // 9998 bytes follow the two literals: 38 matches of 258 make 9804 and the last one takes
        // 194. A size that left a remainder of 0 would break this formula.
        EXPECT_EQ(tokens[i].value, i + 1 < tokens.size() ? 258u : (size - 2) % 258);
    }
    expect_covers(tokens, size);
}

TEST(MatchTokensTest, LongRunAtGreedyLevelsRefersBack258BytesAfterTheFirstMatch) {
    const std::size_t size = 10000;
    for (int level = 1; level <= 3; ++level) {
        SCOPED_TRACE(level);
        const std::vector<Token> tokens = all_tokens(compress_bytes(repeat_byte(size, 'q'), level));
        ASSERT_GE(tokens.size(), 4u);
        EXPECT_EQ(tokens[0], (Token{0, 'q'}));
        EXPECT_EQ(tokens[1], (Token{0, 'q'}));
        EXPECT_EQ(tokens[2], (Token{1, 258}));
        for (std::size_t i = 3; i + 1 < tokens.size(); ++i) {
            SCOPED_TRACE(i);
            // A match this long leaves the positions inside it out of the hash chains, so the
            // nearest candidate is the start of the match before: that one covers 2 to 259, and
            // position 260 finds 2.
            EXPECT_EQ(tokens[i], (Token{258, 258}));
        }
        expect_covers(tokens, size);
    }
}

TEST(MatchTokensTest, RepeatedTripleCannotReferToPositionZero) {
    const Bytes input = repeat_text("xyz", 3000);
    const std::vector<Token> tokens = all_tokens(compress_bytes(input, 8));
    ASSERT_GE(tokens.size(), 5u);
    EXPECT_EQ(tokens[0], (Token{0, 'x'}));
    EXPECT_EQ(tokens[1], (Token{0, 'y'}));
    EXPECT_EQ(tokens[2], (Token{0, 'z'}));
    // Position 3 repeats position 0, which cannot be a source, so the first match starts at
    // position 4 and points at 1.
    EXPECT_EQ(tokens[3], (Token{0, 'x'}));
    EXPECT_EQ(tokens[4].distance, 3u);
    expect_covers(tokens, input.size());
}

TEST(MatchTokensTest, NoMatchIsLongerThanTheInputLeft) {
    // After two literals these sizes leave 2, 3, 98, 257 and 298 bytes: too few for a match, just
    // enough, and amounts on both sides of the longest match, 258.
    for (std::size_t size : {4u, 5u, 100u, 259u, 300u}) {
        for (int level = LOWEST_LEVEL; level <= HIGHEST_LEVEL; ++level) {
            SCOPED_TRACE(testing::Message() << size << " bytes, level " << level);
            const RunResult run = compress_bytes(repeat_byte(size, 7), level);
            expect_covers(all_tokens(run), size);
            EXPECT_EQ(run.error, "");
        }
    }
}

TEST(MatchTokensTest, InputsShorterThanThreeBytesAreAllLiterals) {
    for (const Bytes& input : {Bytes{9}, Bytes{9, 9}}) {
        const std::vector<Token> tokens = all_tokens(compress_bytes(input, 8));
        ASSERT_EQ(tokens.size(), input.size());
        for (const Token& t : tokens) {
            EXPECT_EQ(t.distance, 0u);
        }
    }
}

// A 300-byte string, then `gap` filler bytes, then the same string again.
Bytes repeated_after(std::uint32_t distance) {
    const Bytes unit = random_bytes(300, 77);
    // distance counts from start to start, so the filler between the copies is distance - 300
    // bytes, and a distance below 300 would overwrite the end of the first copy. With 32506 the
    // second copy starts at 34506.
    Bytes input(2000 + distance + unit.size() + 2000, 'Z');
    std::copy(unit.begin(), unit.end(), input.begin() + 2000);
    std::copy(unit.begin(), unit.end(), input.begin() + 2000 + distance);
    return input;
}

TEST(MatchTokensTest, SourceReachesBackAtMost32506Bytes) {
    for (int level : {1, 4, 8}) {
        SCOPED_TRACE(level);
        // Exactly 32506 back is found...
        {
            const Bytes input = repeated_after(32506);
            const std::vector<Token> tokens = all_tokens(compress_bytes(input, level));
            const auto starts = token_starts(tokens);
            bool found = false;
            for (std::size_t i = 0; i < tokens.size(); ++i) {
                found |= tokens[i].distance == 32506 && starts[i] == 2000 + 32506;
            }
            EXPECT_TRUE(found);
        }
        // ...while a copy 32767 bytes later is coded without reaching back that far.
        for (std::uint32_t distance : {32507u, 32767u}) {
            SCOPED_TRACE(distance);
            const Bytes input = repeated_after(distance);
            const std::vector<Token> tokens = all_tokens(compress_bytes(input, level));
            const auto starts = token_starts(tokens);
            std::size_t literals_in_copy = 0;
            for (std::size_t i = 0; i < tokens.size(); ++i) {
                EXPECT_LE(tokens[i].distance, 32506u);
                if (starts[i] >= 2000 + distance && starts[i] < 2000 + distance + 300) {
                    literals_in_copy += tokens[i].distance == 0 ? 1 : 0;
                }
            }
            // The only full source of the 300 random bytes is out of reach, so nearly all become
            // literals; the ten to spare allow for short chance matches.
            EXPECT_GE(literals_in_copy, 290u);
        }
    }
}

// "bQXJc", filler, then "dQXJe" at `distance` bytes after the first: only the 3 bytes QXJ
// repeat, as a match of exactly 3 bytes.
Bytes three_byte_repeat(std::uint32_t distance) {
    Bytes input(100 + distance + 5 + 100, 'a');
    const std::string first = "bQXJc";
    const std::string second = "dQXJe";
    // Starting one byte early puts QXJ at exactly 100 and at 100 + distance. The differing letters
    // on both sides keep the match from growing beyond three bytes.
    std::copy(first.begin(), first.end(), input.begin() + 100 - 1);
    std::copy(second.begin(), second.end(), input.begin() + 100 - 1 + distance);
    return input;
}

bool has_three_byte_match(const std::vector<Token>& tokens, std::uint32_t distance) {
    return std::find(tokens.begin(), tokens.end(), Token{distance, 3}) != tokens.end();
}

TEST(MatchTokensTest, ThreeByteMatchesFarBackAreRefusedOnlyAtLazyLevels) {
    for (int level = LOWEST_LEVEL; level <= HIGHEST_LEVEL; ++level) {
        SCOPED_TRACE(level);
        const bool lazy = level >= 4;
        EXPECT_TRUE(has_three_byte_match(all_tokens(compress_bytes(three_byte_repeat(4096), level)), 4096));
        // Lazy levels drop a match of 3 from more than 4096 back, so 4097 is the first distance
        // where the two groups differ; the greedy levels must still take it.
        EXPECT_EQ(has_three_byte_match(all_tokens(compress_bytes(three_byte_repeat(4097), level)), 4097), !lazy);
        EXPECT_EQ(has_three_byte_match(all_tokens(compress_bytes(three_byte_repeat(20000), level)), 20000), !lazy);
    }
}

TEST(MatchTokensTest, MatchesInflateToTheirSourceAcrossSlides) {
    // The items themselves, replayed, give back the input: every distance points at equal bytes.
    const Bytes input = mixed_bytes(400000, 11);
    // The input is several times the 64 KiB window, so matches are also checked after slides.
    // Levels 1 and 3 use the greedy loop, 4 and 8 the lazy one.
    for (int level : {1, 3, 4, 8}) {
        SCOPED_TRACE(level);
        const std::vector<Token> tokens = all_tokens(compress_bytes(input, level));
        Bytes replay;
        for (const Token& t : tokens) {
            if (t.distance == 0) {
                replay.push_back(static_cast<std::uint8_t>(t.value));
            } else {
                // An ASSERT, because going on with a larger distance would index before the start
                // of replay.
                ASSERT_LE(t.distance, replay.size());
                ASSERT_GE(t.value, 3u);
                ASSERT_LE(t.value, 258u);
                for (std::uint32_t k = 0; k < t.value; ++k) {
                    // The size grows with each byte, so the source moves along and may run into
                    // the match's own output: distance 1 repeats the last byte.
                    replay.push_back(replay[replay.size() - t.distance]);
                }
            }
        }
        EXPECT_EQ(replay, input);
    }
}

}  // namespace
}  // namespace quillon::test

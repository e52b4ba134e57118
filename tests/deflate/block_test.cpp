// Block recording and emission: where blocks end, which form they take, the fixed tables of
// RFC 1951 and the limits of the Huffman codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "deflate/block_recorder.h"
#include "deflate_test_support.h"

namespace quillon::test {
namespace {

// Distance code base distances and extra bits, RFC 1951 section 3.2.5.
constexpr std::uint32_t RFC_DIST_BASE[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                             33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                             1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint32_t RFC_DIST_EXTRA[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                              6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr std::uint32_t RFC_LENGTH_BASE[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                               31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
// Code 28 stands for length 258 alone, so it has no extra bits, although code 27 (227 and 5 extra
// bits) could reach 258 too.
constexpr std::uint32_t RFC_LENGTH_EXTRA[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};

// Walks down from the last code to the first base that is not above the distance: 6 gives code 4,
// as base 5 fits and base 7 does not. The distance must be at least 1; with 0 no base would stop
// the loop.
std::uint32_t rfc_dist_code(std::uint32_t distance) {
    std::uint32_t code = 29;
    while (RFC_DIST_BASE[code] > distance) {
        --code;
    }
    return code;
}

using StatePtr = std::unique_ptr<CompressorState, void (*)(CompressorState*)>;
// The deleter goes with the pointer, so the state is also freed when a failed ASSERT leaves the
// test early.
StatePtr make_state() { return StatePtr(create_compressor(), destroy_compressor); }

// Reads a DEFLATE stream's bits, least significant first.
class BitReader {
public:
    // Keeps a reference, so the bytes must outlive the reader.
    explicit BitReader(const Bytes& bytes) : bytes_(bytes) {}
    // The first bit read becomes bit 0 of the result, so the bytes FF 7F read as 16 bits give
    // 0x7FFF, which is 32767. Reading past the end throws from at(), so a stream cut short fails
    // the test instead of giving made-up bits.
    std::uint32_t bits(int n) {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i, ++pos_) {
            v |= static_cast<std::uint32_t>((bytes_.at(pos_ / 8) >> (pos_ % 8)) & 1) << i;
        }
        return v;
    }
    // Moves to the next byte boundary and stays put when already on one: position 3 becomes 8, and
    // 8 stays 8.
    void align() { pos_ = (pos_ + 7) / 8 * 8; }
    void skip_bytes(std::size_t n) { pos_ += 8 * n; }
    // Rounds down, so it names the next unread byte only when the reader is aligned.
    std::size_t byte_pos() const { return pos_ / 8; }

private:
    const Bytes& bytes_;
    std::size_t pos_ = 0;
};

// Walks the stream block by block beside the recorded blocks. Random bytes give deflate next to
// nothing to save, so each block must be stored, and only the item limit may end one before the
// input does.
TEST(StoredBlockTest, RandomInputIsStoredOneBlockPer32767Items) {
    const Bytes input = random_bytes(200000, 21);
    for (int level : {1, 8}) {
        SCOPED_TRACE(level);
        const RunResult run = compress_bytes(input, level);
        ASSERT_EQ(run.error, "");
        ASSERT_GE(run.blocks.size(), 6u);
        BitReader reader(run.stream);
        std::size_t expected_size = 0;
        for (std::size_t b = 0; b < run.blocks.size(); ++b) {
            SCOPED_TRACE(b);
            const bool last = b + 1 == run.blocks.size();
            if (!last) {
                EXPECT_EQ(run.blocks[b].tokens.size(), 32767u);
            }
            EXPECT_EQ(reader.bits(1), last ? 1u : 0u);
            ASSERT_EQ(reader.bits(2), 0u) << "block is not stored";
            // LEN starts on a byte boundary, so the padding after the three header bits must be
            // skipped before it is read.
            reader.align();
            const std::size_t header_at = reader.byte_pos();
            const std::uint32_t len = reader.bits(16);
            const std::uint32_t nlen = reader.bits(16);
            EXPECT_EQ(len, run.blocks[b].input_bytes);
            EXPECT_EQ(nlen, ~len & 0xFFFF);
            // Only when every item was a literal do 32767 items cover 32767 bytes; a chance match
            // makes the block longer. LEN 0x7FFF and its complement 0x8000 are then stored low
            // byte first.
            if (len == 32767) {
                EXPECT_EQ(Bytes(run.stream.begin() + header_at, run.stream.begin() + header_at + 4),
                          (Bytes{0xFF, 0x7F, 0x00, 0x80}));
            }
            reader.skip_bytes(len);
            // Every stored block after the first one starts on a byte of its own: 3 header
            // bits and their padding, LEN and NLEN, then the data.
            expected_size += 1 + 4 + len;
        }
        // Nothing may follow the last block: the reader has stepped over each header and its data
        // and must stand exactly at the end.
        EXPECT_EQ(reader.byte_pos(), run.stream.size());
        EXPECT_EQ(run.size, expected_size);
        bool ok = false;
        EXPECT_EQ(inflate_raw(run.stream, ok), input);
        EXPECT_TRUE(ok);
    }
}

TEST(StoredBlockTest, BlockOfMoreThan65535BytesIsNeverStored) {
    // The window slides before an ordinary run can close such a block with its bytes in the
    // window; closing one directly shows that the coded form is chosen although it is larger.
    StatePtr state = make_state();
    CompressorState& s = *state;
    Bytes out;
    std::uint8_t area[16384];
    s.owner = &out;
    // Gathers the output as it is flushed. Setting count to 0 reports the bytes as taken; the area
    // is smaller than the block, so it has to be emptied more than once.
    s.flush_callback = [](void* owner, const std::uint8_t* bytes, std::uint32_t& count) {
        auto* o = static_cast<Bytes*>(owner);
        o->insert(o->end(), bytes, bytes + count);
        count = 0;
    };
    s.out_area = area;
    s.out_capacity = sizeof area;
    s.chosen_level = 8;
    forget_fixed_codes(s);
    std::uint16_t word = 0;
    ct_init(s, &word);
    // Matches with many extra bits: about 4 bytes each, far more than the 70000 input bytes.
    for (std::uint32_t n = 0; n < 32767; ++n) {
        // The last argument is the match length minus 3, so the lengths run from 203 to 229, with
        // 5 extra bits each. The distances run from 24577 to 32495, all in code 29 with 13 extra
        // bits. These 18 bits for each of 32767 matches alone come to over 73,700 bytes, more than
        // the stored form would take.
        ct_tally(s, 24577 + n % 7919, 200 + n % 27);
    }
    // The content need not agree with the recorded matches, because the result is never inflated
    // here; only its length matters to the choice of form.
    const Bytes data(70000, 0x55);
    const std::uint32_t size = close_block(s, data.data(), static_cast<std::uint32_t>(data.size()), true);
    EXPECT_EQ(error_text(s), "");
    // 70004 is the data plus LEN and NLEN, so a choice by size alone would have taken the stored
    // form.
    EXPECT_GT(size, 70004u);
    EXPECT_EQ(size, out.size());
    BitReader reader(out);
    EXPECT_EQ(reader.bits(1), 1u);
    EXPECT_NE(reader.bits(2), 0u) << "stored block with a 16-bit LEN cannot hold 70000 bytes";
}

// Replays the close rule over a block's items: true when the block should have closed after
// its n-th item. A lazy loop records an item one byte after its start, a greedy loop at it.
bool rule_closes(const std::vector<Token>& tokens, std::size_t n, int level) {
    // The limit on items holds at every level and comes before the estimate.
    if (n == 32767) {
        return true;
    }
    if (level <= 2 || n % 4096 != 0) {
        return false;
    }
    // The estimate is in bits: 8 for each item, and for a match 5 more plus the extra bits of its
    // distance.
    std::uint64_t estimate = n * 8;
    std::uint32_t matches = 0;
    std::uint64_t covered = level >= 4 ? 1 : 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (tokens[i].distance != 0) {
            ++matches;
            const std::uint32_t code = rfc_dist_code(tokens[i].distance);
            estimate += 5 + RFC_DIST_EXTRA[code];
        }
        // The n-th item is left out, because the rule is applied when that item is recorded,
        // before the position moves past its bytes. The value of a match token is its full length,
        // not the length minus 3 that ct_tally takes.
        if (i + 1 < n) {
            covered += tokens[i].distance == 0 ? 1 : tokens[i].value;
        }
    }
    // Closes when fewer than half of the items are matches and the estimated size is below half of
    // the input covered. Both sides use integer division, which the replay must share to agree at
    // the borders.
    return matches < n / 2 && estimate / 8 < covered / 2;
}

TEST(BlockBoundaryTest, BlocksCloseWhereTheItemRuleSays) {
    const Bytes input = mixed_bytes(1500000, 31);
    for (int level : {1, 2, 3, 4, 8}) {
        SCOPED_TRACE(level);
        const RunResult run = compress_bytes(input, level);
        ASSERT_EQ(run.error, "");
        std::size_t early = 0;
        for (std::size_t b = 0; b < run.blocks.size(); ++b) {
            SCOPED_TRACE(b);
            const auto& tokens = run.blocks[b].tokens;
            const bool last = b + 1 == run.blocks.size();
            // No earlier item may have met the rule. This stays cheap, as rule_closes replays the
            // items only at multiples of 4096, at most seven times in a block.
            for (std::size_t n = 1; n < tokens.size(); ++n) {
                ASSERT_FALSE(rule_closes(tokens, n, level)) << "should have closed after item " << n;
            }
            // The last block ends with the input, so it need not meet the rule at its final item.
            if (!last) {
                ASSERT_TRUE(rule_closes(tokens, tokens.size(), level));
                early += tokens.size() < 32767 ? 1 : 0;
            }
        }
        if (level >= 3) {
            EXPECT_GT(early, 0u) << "the input should close some blocks early";
        } else {
            EXPECT_EQ(early, 0u);
        }
    }
}

TEST(BlockBoundaryTest, TallyAsksForACloseAt4096OnlyAboveLevel2) {
    for (int level = LOWEST_LEVEL; level <= HIGHEST_LEVEL; ++level) {
        SCOPED_TRACE(level);
        StatePtr state = make_state();
        CompressorState& s = *state;
        s.chosen_level = level;
        forget_fixed_codes(s);
        std::uint16_t word = 0;
        ct_init(s, &word);
        // Three literals and a 258-byte match, over and over: few items, many bytes.
        s.block_origin = 0;
        s.cursor = 0;
        std::uint32_t closed_at = 0;
        for (std::uint32_t n = 1; n <= 32767 && closed_at == 0; ++n) {
            const bool is_match = n % 4 == 0;
            if (ct_tally(s, is_match ? 1 : 0, is_match ? 255 : 'a')) {
                closed_at = n;
            }
            // Moved only after the tally, so the tally sees the bytes covered before the current
            // item.
            s.cursor += is_match ? 258 : 1;
        }
        // At item 4096 there are 1024 matches, below half of the items. The estimate is 32768 +
        // 1024 * 5 = 37888 bits, or 4736 bytes, against about 267,000 bytes covered, so the rule
        // is met at the first check.
        EXPECT_EQ(closed_at, level >= 3 ? 4096u : 32767u);
        EXPECT_EQ(error_text(s), "");
    }
}

TEST(FixedCodeTest, TablesMatchRfc1951) {
    StatePtr state = make_state();
    CompressorState& s = *state;
    s.chosen_level = 8;
    forget_fixed_codes(s);
    std::uint16_t word = 0;
    ct_init(s, &word);
    ASSERT_EQ(error_text(s), "");

    // Fixed literal/length code (RFC 1951 3.2.6), with its codes in sending (mirrored) order.
    struct Range {
        int first, last, bits;
        std::uint32_t first_code;
    };
    // Symbols 286 and 287 never occur in data, but they take part in building the code, so the
    // last range includes them.
    for (const Range& r :
         {Range{0, 143, 8, 0x30}, Range{144, 255, 9, 0x190}, Range{256, 279, 7, 0x00}, Range{280, 287, 8, 0xC0}}) {
        for (int n = r.first; n <= r.last; ++n) {
            SCOPED_TRACE(n);
            EXPECT_EQ(s.fixed_lit_tree[n].parent_or_bits, r.bits);
            const std::uint32_t code = r.first_code + static_cast<std::uint32_t>(n - r.first);
            // Huffman codes are sent from their top bit while the stream fills bytes from the
            // lowest, so the table holds them reversed: symbol 0 has code 00110000 and is kept as
            // 00001100.
            std::uint32_t mirrored = 0;
            for (int i = 0; i < r.bits; ++i) {
                mirrored |= ((code >> i) & 1) << (r.bits - 1 - i);
            }
            EXPECT_EQ(s.fixed_lit_tree[n].freq_or_code, mirrored);
        }
    }
    for (int n = 0; n < 30; ++n) {
        EXPECT_EQ(s.fixed_dist_tree[n].parent_or_bits, 5);
    }
    EXPECT_EQ(s.fixed_dist_tree[1].freq_or_code, 0x10);  // 00001 sent first bit first
    EXPECT_EQ(s.fixed_dist_tree[6].freq_or_code, 0x0C);  // 00110

    // Stops before code 28; the loop over all lengths below checks that 258 maps to it.
    for (int code = 0; code < 28; ++code) {
        SCOPED_TRACE(code);
        // Starts are kept relative to the shortest match, 3, and those of distances relative to 1.
        EXPECT_EQ(static_cast<std::uint32_t>(s.len_code_start[code]) + 3, RFC_LENGTH_BASE[code]);
        EXPECT_EQ(static_cast<std::uint32_t>(LENGTH_EXTRA_BITS[code]), RFC_LENGTH_EXTRA[code]);
    }
    for (std::uint32_t length = 3; length <= 258; ++length) {
        SCOPED_TRACE(length);
        std::uint32_t code = 28;
        while (RFC_LENGTH_BASE[code] > length) {
            --code;
        }
        EXPECT_EQ(s.length_symbol_of[length - 3], code);
    }
    for (int code = 0; code < 30; ++code) {
        SCOPED_TRACE(code);
        EXPECT_EQ(static_cast<std::uint32_t>(s.dist_code_start[code]) + 1, RFC_DIST_BASE[code]);
        EXPECT_EQ(static_cast<std::uint32_t>(DIST_EXTRA_BITS[code]), RFC_DIST_EXTRA[code]);
    }
    for (std::uint32_t distance = 1; distance <= 32768; ++distance) {
        ASSERT_EQ(dist_code_of(s, distance - 1), rfc_dist_code(distance)) << distance;
    }
}

// Kraft sum of the code lengths 1..limit of symbols 0..top: 1 << limit for a complete code.
std::uint64_t kraft(const CodeTreeEntry* tree, int top, int limit, int& longest) {
    std::uint64_t sum = 0;
    longest = 0;
    for (int n = 0; n <= top; ++n) {
        const int bits = tree[n].parent_or_bits;
        if (bits != 0) {
            // A code of b bits takes up 1 << (limit - b) of the space, so two 1-bit codes at limit
            // 15 give 2 * 16384 = 1 << 15. A smaller sum leaves codes unused, a larger one cannot
            // be decoded. No length may exceed the limit, or the shift would be negative.
            sum += std::uint64_t{1} << (limit - bits);
            longest = std::max(longest, bits);
        }
    }
    return sum;
}

TEST(HuffmanTest, SkewedFrequenciesAreLimitedTo15BitsAndStayComplete) {
    StatePtr state = make_state();
    CompressorState& s = *state;
    // Fibonacci frequencies would need codes of more than 20 bits.
    std::uint32_t a = 1;
    std::uint32_t b = 1;
    for (int n = 0; n < LIT_LEN_SYMBOLS; ++n) {
        s.lit_tree[n].freq_or_code = 0;
    }
    // The 24th Fibonacci number, 46368, is the last that fits the 16-bit frequency field; the next
    // is 75025.
    for (int n = 0; n < 24; ++n) {
        s.lit_tree[n * 10].freq_or_code = static_cast<std::uint16_t>(a);
        const std::uint32_t next = a + b;
        a = b;
        b = next;
    }
    // Frequencies go in through freq_or_code, and the code lengths come back in parent_or_bits.
    build_huffman(s, s.lit_spec);
    int longest = 0;
    EXPECT_EQ(kraft(s.lit_tree, s.lit_spec.highest_symbol, 15, longest), std::uint64_t{1} << 15);
    EXPECT_EQ(longest, 15);
    EXPECT_EQ(error_text(s), "");

    for (int n = 0; n < CODE_LEN_SYMBOLS; ++n) {
        // Frequencies doubling from 1 to 2048 would need codes of 11 bits, while code length codes
        // may have 7 at most.
        s.codelen_tree[n].freq_or_code = static_cast<std::uint16_t>(n < 12 ? 1u << n : 0u);
    }
    build_huffman(s, s.codelen_spec);
    EXPECT_EQ(kraft(s.codelen_tree, s.codelen_spec.highest_symbol, 7, longest), std::uint64_t{1} << 7);
    EXPECT_EQ(longest, 7);
    EXPECT_EQ(error_text(s), "");
}

TEST(HuffmanTest, SingleSymbolGetsASecondOneForcedIn) {
    StatePtr state = make_state();
    CompressorState& s = *state;
    for (int n = 0; n < DIST_CODES; ++n) {
        s.dist_tree[n].freq_or_code = 0;
    }
    // With every frequency zero, symbols 0 and 1 are both forced in with one bit each, so the code
    // is still complete.
    build_huffman(s, s.dist_spec);  // no distances at all
    EXPECT_EQ(s.dist_spec.highest_symbol, 1);
    EXPECT_EQ(s.dist_tree[0].parent_or_bits, 1);
    EXPECT_EQ(s.dist_tree[1].parent_or_bits, 1);

    for (int n = 0; n < LIT_LEN_SYMBOLS; ++n) {
        s.lit_tree[n].freq_or_code = 0;
    }
    // Two symbols in use need nothing forced in: each gets one bit, however different their
    // frequencies are.
    s.lit_tree['A'].freq_or_code = 5;
    s.lit_tree[END_OF_BLOCK].freq_or_code = 1;
    build_huffman(s, s.lit_spec);
    EXPECT_EQ(s.lit_tree['A'].parent_or_bits, 1);
    EXPECT_EQ(s.lit_tree[END_OF_BLOCK].parent_or_bits, 1);
    EXPECT_EQ(error_text(s), "");
}

TEST(DynamicBlockTest, BlockWithoutMatchesSendsTwoDistanceCodes) {
    // Sixteen letters in an order where no 3 bytes repeat: a dynamic block of literals only.
    Bytes input;
    // Writes each letter once, then its pairs with every later letter: 16 + 2 * 120 = 256 bytes in
    // which each letter occurs 16 times. Codes of about 4 bits halve the data, which leaves room
    // for the tables of a dynamic block.
    for (int i = 0; i < 16; ++i) {
        input.push_back(static_cast<std::uint8_t>('a' + i));
        for (int j = i + 1; j < 16; ++j) {
            input.push_back(static_cast<std::uint8_t>('a' + i));
            input.push_back(static_cast<std::uint8_t>('a' + j));
        }
    }
    const RunResult run = compress_bytes(input, 8);
    ASSERT_EQ(run.error, "");
    // The header values below hold only without matches, so this is checked first.
    for (const Token& t : all_tokens(run)) {
        ASSERT_EQ(t.distance, 0u);
    }
    BitReader reader(run.stream);
    EXPECT_EQ(reader.bits(1), 1u);
    ASSERT_EQ(reader.bits(2), 2u) << "not a dynamic block";
    EXPECT_EQ(reader.bits(5), 0u);  // HLIT: literals and the end code, no length codes
    // The field holds the count minus 1. Two codes are sent though no distance is used, because
    // the tree builder forces in two symbols.
    EXPECT_EQ(reader.bits(5), 1u);  // HDIST: two distance codes
    bool ok = false;
    EXPECT_EQ(inflate_raw(run.stream, ok), input);
    EXPECT_TRUE(ok);
}

}  // namespace
}  // namespace quillon::test

// The compressor's parse against a plain model of it: the 64 KiB window with its slides, the
// 3-byte hash chains walked one link at a time with byte-by-byte compares, and the two encoding
// loops. The compressor's finder may be organised any way it likes for speed; what it decides
// (every literal and match, in order) must be what the plain walk decides.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "deflate_test_support.h"

namespace quillon::test {
namespace {

constexpr std::uint32_t HALF = 32768;
constexpr std::uint32_t FULL = 2 * HALF;
constexpr std::uint32_t LOOKAHEAD = 262;
constexpr std::uint32_t FARTHEST = HALF - LOOKAHEAD;  // 32506
constexpr std::uint32_t LONGEST = 258;
constexpr std::uint32_t FAR_THREE = 4096;  // a 3-byte match from farther back is refused (lazy levels)

struct Settings {
    std::uint32_t good_enough, lazy_limit, stop_length, chain_limit;
};
constexpr Settings LEVELS[] = {
    {4, 4, 8, 4},      {4, 5, 16, 8},     {4, 6, 32, 32},       {4, 4, 16, 16},       {8, 16, 32, 32},
    {8, 16, 128, 128}, {8, 32, 128, 256}, {32, 128, 258, 1024}, {32, 258, 258, 4096},
};
constexpr int FIRST_LAZY = 4;

// One run of the model over an input; tokens() gives what it decided.
class PlainParse {
public:
    PlainParse(const Bytes& input, int level) : input_(input), set_(LEVELS[level - 1]) {
        ahead_ = read(0, FULL);
        if (ahead_ != 0) {
            if (ahead_ < LOOKAHEAD) refill();
            hash_ = ((window_[0] << 5) ^ window_[1]) & 0x7FFF;
        }
        if (level < FIRST_LAZY) {
            greedy();
        } else {
            lazy();
        }
    }
    const std::vector<Token>& tokens() const { return tokens_; }

private:
    std::uint32_t read(std::uint32_t at, std::uint32_t most) {
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(most, input_.size() - taken_));
        std::memcpy(window_.data() + at, input_.data() + taken_, n);
        taken_ += n;
        return n;
    }
    void refill() {
        do {
            std::uint32_t room = FULL - ahead_ - cursor_;
            if (cursor_ >= HALF + FARTHEST) {
                std::memmove(window_.data(), window_.data() + HALF, HALF);
                found_ -= HALF;
                cursor_ -= HALF;
                for (std::uint32_t& v : head_) v = v >= HALF ? v - HALF : 0;
                for (std::uint32_t& v : prev_) v = v >= HALF ? v - HALF : 0;
                room += HALF;
            }
            if (ended_) return;
            const std::uint32_t n = read(cursor_ + ahead_, room);
            if (n == 0) {
                ended_ = true;
            } else {
                ahead_ += n;
            }
        } while (ahead_ < LOOKAHEAD && !ended_);
    }
    std::uint32_t link(std::uint32_t p) {
        hash_ = ((hash_ << 5) ^ window_[p + 2]) & 0x7FFF;
        const std::uint32_t h = head_[hash_];
        prev_[p & (HALF - 1)] = h;
        head_[hash_] = p;
        return h;
    }
    // The longest match beating prior_ among the first chain_limit candidates from cand (a
    // quarter of them after a good_enough match), the first found of equal ones; stops at
    // stop_length and at the first later candidate 32506 or more back.
    std::uint32_t search(std::uint32_t cand) {
        std::uint32_t chain = prior_ >= set_.good_enough ? set_.chain_limit >> 2 : set_.chain_limit;
        std::uint32_t best = prior_;
        const std::uint32_t floor_pos = cursor_ > FARTHEST ? cursor_ - FARTHEST : 0;
        for (;;) {
            std::uint32_t len = 0;
            while (len < LONGEST && window_[cand + len] == window_[cursor_ + len]) ++len;
            if (len > best) {
                found_ = cand;
                best = len;
                if (len >= stop_) break;
            }
            cand = prev_[cand & (HALF - 1)];
            if (cand <= floor_pos || --chain == 0) break;
        }
        return best;
    }
    bool searchable(std::uint32_t cand) const { return cand != 0 && cand < cursor_ && cursor_ - cand <= FARTHEST; }
    std::uint32_t longest(std::uint32_t cand) {
        stop_ = std::min(stop_, ahead_);
        return std::min(search(cand), ahead_);
    }
    void literal(std::uint32_t p) { tokens_.push_back({0, window_[p]}); }

    void lazy() {
        std::uint32_t cand = 0;
        std::uint32_t match_len = 2;
        bool pending = false;
        while (ahead_ != 0) {
            if (ahead_ >= 3) cand = link(cursor_);
            prior_ = match_len;
            const std::uint32_t prev_pos = found_;
            match_len = 2;
            if (searchable(cand) && prior_ < set_.lazy_limit) {
                match_len = longest(cand);
                if (match_len == 3 && cursor_ - found_ > FAR_THREE) match_len = 2;
            }
            if (prior_ >= 3 && match_len <= prior_) {
                tokens_.push_back({cursor_ - 1 - prev_pos, prior_});
                const std::int64_t last_link = std::int64_t{cursor_} + ahead_ - 3;
                ahead_ -= prior_ - 1;
                for (std::uint32_t i = 0; i < prior_ - 2; ++i) {
                    cursor_ += 1;
                    if (cursor_ <= last_link) link(cursor_);
                }
                cursor_ += 1;
                pending = false;
                match_len = 2;
            } else if (pending) {
                literal(cursor_ - 1);
                cursor_ += 1;
                ahead_ -= 1;
            } else {
                pending = true;
                cursor_ += 1;
                ahead_ -= 1;
            }
            if (ahead_ < LOOKAHEAD) refill();
        }
        if (pending) literal(cursor_ - 1);
    }

    void greedy() {
        prior_ = 2;
        std::uint32_t cand = 0;
        while (ahead_ != 0) {
            if (ahead_ >= 3) cand = link(cursor_);
            const std::uint32_t match_len = searchable(cand) ? longest(cand) : 0;
            if (match_len >= 3) {
                tokens_.push_back({cursor_ - found_, match_len});
                ahead_ -= match_len;
                if (match_len <= set_.lazy_limit && ahead_ >= 3) {
                    for (std::uint32_t i = 0; i < match_len - 1; ++i) {
                        cursor_ += 1;
                        link(cursor_);
                    }
                    cursor_ += 1;
                } else {
                    cursor_ += match_len;
                    hash_ = ((window_[cursor_] << 5) ^ window_[cursor_ + 1]) & 0x7FFF;
                }
            } else {
                literal(cursor_);
                ahead_ -= 1;
                cursor_ += 1;
            }
            if (ahead_ < LOOKAHEAD) refill();
        }
    }

    const Bytes& input_;
    const Settings set_;
    std::size_t taken_ = 0;
    // Zero padding behind the window: a compare may run up to 258 bytes past the cursor.
    std::vector<std::uint8_t> window_ = std::vector<std::uint8_t>(FULL + LONGEST, 0);
    std::vector<std::uint32_t> head_ = std::vector<std::uint32_t>(HALF, 0);
    std::vector<std::uint32_t> prev_ = std::vector<std::uint32_t>(HALF, 0);
    std::uint32_t hash_ = 0;
    std::uint32_t cursor_ = 0;
    std::uint32_t ahead_ = 0;
    std::uint32_t found_ = 0;
    std::uint32_t prior_ = 2;
    std::uint32_t stop_ = set_.stop_length;
    bool ended_ = false;
    std::vector<Token> tokens_;
};

std::uint32_t next(std::uint32_t& state) {
    state = state * 1103515245u + 12345u;
    return state >> 16;
}

// Bytes drawn at random from alphabet.
Bytes from_alphabet(std::size_t size, const std::string& alphabet, std::uint32_t seed) {
    Bytes out(size);
    for (auto& b : out) b = static_cast<std::uint8_t>(alphabet[next(seed) % alphabet.size()]);
    return out;
}

// Runs of one byte, 1 to 600 long, of a few values.
Bytes runs(std::size_t size, std::uint32_t seed) {
    Bytes out;
    while (out.size() < size) {
        const std::uint32_t length = 1 + next(seed) % 600;
        const auto value = static_cast<std::uint8_t>('a' + next(seed) % 3);
        out.insert(out.end(), length, value);
    }
    out.resize(size);
    return out;
}

// Triples whose first bytes differ only above their low five bits, so that they share hashes:
// long chains of candidates that fail on their first two bytes, among real matches.
Bytes colliding(std::size_t size, std::uint32_t seed) {
    Bytes out(size);
    for (auto& b : out) {
        const std::uint32_t high = next(seed) % 8;
        const std::uint32_t low = next(seed) % 2;
        b = static_cast<std::uint8_t>((high << 5) | low);
    }
    return out;
}

// Lines that differ in a few places: many candidates that share a prefix and differ later.
Bytes near_duplicate_lines(std::size_t size, std::uint32_t seed) {
    const std::string line = "    value = table[index] + offset; // keep the running total\n";
    Bytes out;
    while (out.size() < size) {
        std::string copy = line;
        const std::uint32_t letter_at = 4 + next(seed) % 20;
        copy[letter_at] = static_cast<char>('a' + next(seed) % 26);
        const std::uint32_t digit_at = 30 + next(seed) % 20;
        copy[digit_at] = static_cast<char>('0' + next(seed) % 10);
        out.insert(out.end(), copy.begin(), copy.end());
    }
    out.resize(size);
    return out;
}

// A random block followed by itself `period` bytes later, over and over.
Bytes repeated_block(std::size_t size, std::size_t period, std::uint32_t seed) {
    const Bytes block = random_bytes(period, seed);
    Bytes out;
    while (out.size() < size) out.insert(out.end(), block.begin(), block.end());
    out.resize(size);
    return out;
}

struct Case {
    const char* name;
    Bytes bytes;
    std::uint32_t read_size;
    int highest_level;  // the long chains of small alphabets make the plain walk slow at high levels
};

TEST(ReferenceParseTest, EveryLevelDecidesAsThePlainChainWalk) {
    const std::vector<Case> cases = {
        {"text", text_bytes(100000, 71), 65536, 9},
        {"mixed", mixed_bytes(140000, 72), 1000, 9},
        {"random", random_bytes(100000, 73), 65536, 9},
        {"one byte", repeat_byte(70000, 'z'), 777, 9},
        {"runs", runs(140000, 74), 65536, 9},
        {"two letters", from_alphabet(12000, "ab", 75), 65536, 9},
        {"two letters, slides", from_alphabet(90000, "ab", 76), 4099, 6},
        {"four letters", from_alphabet(100000, "acgt", 77), 65536, 7},
        {"hash mates", colliding(70000, 78), 65536, 8},
        {"near duplicates", near_duplicate_lines(140000, 79), 65536, 9},
        {"period 32506", repeated_block(100000, 32506, 80), 65536, 9},
        {"period 32507", repeated_block(100000, 32507, 81), 65536, 9},
        {"period 32767", repeated_block(100000, 32767, 82), 65536, 9},
        {"window size", text_bytes(65536, 83), 65536, 9},
        {"window size + 1", text_bytes(65537, 84), 65536, 9},
        {"slide point", random_bytes(65274 + 262, 85), 65536, 9},
        {"short", Bytes{'a', 'b'}, 65536, 9},
    };
    for (const Case& c : cases) {
        for (int level = LOWEST_LEVEL; level <= c.highest_level; ++level) {
            SCOPED_TRACE(std::string(c.name) + ", level " + std::to_string(level));
            const RunResult run = compress_bytes(c.bytes, level, c.read_size);
            ASSERT_EQ(run.error, "");
            const std::vector<Token> ours = all_tokens(run);
            const std::vector<Token> plain = PlainParse(c.bytes, level).tokens();
            const auto differ = std::mismatch(ours.begin(), ours.end(), plain.begin(), plain.end());
            EXPECT_TRUE(differ.first == ours.end() && differ.second == plain.end())
                << "first difference at token " << (differ.first - ours.begin()) << " of " << ours.size() << " / "
                << plain.size();
        }
    }
}

}  // namespace
}  // namespace quillon::test

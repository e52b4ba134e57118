// Method 9: Deflate64, DEFLATE with a 64 KiB window, lengths to 65,538 (length code 285 carries
// 16 extra bits and starts at 3) and distances to 65,536 (distance codes 30 and 31). No library
// we use decodes it, so this is an inflater of our own.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

#include "reader/method_decoder.h"

namespace quillon {
namespace {

constexpr std::size_t WINDOW_SIZE = 65536;  // distances reach back at most this far
constexpr std::size_t WINDOW_MASK = WINDOW_SIZE - 1;
// Input is gathered here so that each step (a block header, a symbol with its extra bits and
// distance) is taken whole or waits for more. A dynamic block header needs less than 1 KiB.
constexpr std::size_t INPUT_ROOM = 65536;
constexpr std::size_t INPUT_PADDING = 8;  // zero bytes after the input, so a 64-bit peek stays inside

constexpr int MAX_CODE_BITS = 15;
constexpr int FAST_BITS = 10;  // codes this short are found by one table look-up
constexpr int LITLEN_SYMBOLS = 288;
constexpr int MAX_LITLEN_USED = 286;  // 286 and 287 take part in the fixed code but never occur
constexpr int DISTANCE_SYMBOLS = 32;
constexpr int CODE_LENGTH_SYMBOLS = 19;
constexpr int END_OF_BLOCK = 256;
constexpr int FIRST_LENGTH = 257;

constexpr std::uint16_t LENGTH_BASE[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                         31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3};
constexpr std::uint8_t LENGTH_EXTRA[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                         2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
constexpr std::uint16_t DISTANCE_BASE[] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
                                           49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
                                           2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr std::uint8_t DISTANCE_EXTRA[] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,  6,
                                           7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
// The order in which a dynamic header gives the code length code's lengths.
constexpr std::uint8_t CODE_LENGTH_ORDER[CODE_LENGTH_SYMBOLS] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                                 11, 4,  12, 3, 13, 2, 14, 1, 15};

// A canonical Huffman code as DEFLATE packs it (codes sent from their first bit).
class HuffmanCode {
public:
    static constexpr int NEED_MORE = -1;
    static constexpr int INVALID = -2;

    // False for lengths that ask for more codes than there are (an incomplete code is kept: a
    // code that is not in it is found when it occurs).
    bool build(const std::uint8_t* lengths, int count) {
        std::fill(std::begin(counts_), std::end(counts_), 0);
        for (int s = 0; s < count; ++s) ++counts_[lengths[s]];
        counts_[0] = 0;
        int left = 1;
        for (int length = 1; length <= MAX_CODE_BITS; ++length) {
            left = (left << 1) - counts_[length];
            if (left < 0) return false;
        }
        std::uint16_t offsets[MAX_CODE_BITS + 2] = {};
        for (int length = 1; length <= MAX_CODE_BITS; ++length) offsets[length + 1] = offsets[length] + counts_[length];
        std::fill(std::begin(fast_), std::end(fast_), 0);
        std::uint32_t code = 0;
        std::uint16_t next[MAX_CODE_BITS + 1] = {};
        for (int length = 1; length <= MAX_CODE_BITS; ++length) {
            code = (code + counts_[length - 1]) << 1;
            next[length] = static_cast<std::uint16_t>(code);
        }
        for (int s = 0; s < count; ++s) {
            const int length = lengths[s];
            if (length == 0) continue;
            symbols_[offsets[length]++] = static_cast<std::uint16_t>(s);
            if (length > FAST_BITS) continue;
            const std::uint32_t reversed = reverse(next[length]++, length);
            for (std::uint32_t fill = reversed; fill < (1u << FAST_BITS); fill += 1u << length) {
                fast_[fill] = static_cast<std::uint16_t>(s << 4 | length);
            }
        }
        return true;
    }

    // The symbol whose code opens bits (first bit lowest), with its length in *length;
    // NEED_MORE when it is longer than the available bits; INVALID when no code matches.
    int decode(std::uint32_t bits, int available, int* length) const {
        if (const std::uint16_t entry = fast_[bits & ((1u << FAST_BITS) - 1)]; entry != 0) {
            *length = entry & 0xF;
            return *length <= available ? entry >> 4 : NEED_MORE;
        }
        int code = 0, first = 0, index = 0;
        for (int l = 1; l <= MAX_CODE_BITS; ++l) {
            code |= static_cast<int>(bits >> (l - 1) & 1);
            const int count = counts_[l];
            if (code - first < count) {
                *length = l;
                return l <= available ? symbols_[index + code - first] : NEED_MORE;
            }
            index += count;
            first = (first + count) << 1;
            code <<= 1;
        }
        return available < MAX_CODE_BITS ? NEED_MORE : INVALID;
    }

private:
    static std::uint32_t reverse(std::uint32_t code, int length) {
        std::uint32_t reversed = 0;
        for (int i = 0; i < length; ++i) reversed = reversed << 1 | (code >> i & 1);
        return reversed;
    }

    std::uint16_t counts_[MAX_CODE_BITS + 1] = {};
    std::uint16_t symbols_[LITLEN_SYMBOLS] = {};
    std::uint16_t fast_[1u << FAST_BITS] = {};  // symbol << 4 | length; 0: look further
};

// Why a step could not be taken.
enum class Step { Done, NeedInput, Damaged };

class Deflate64Decoder final : public MethodDecoder {
public:
    bool start() {
        input_.reset(new (std::nothrow) std::uint8_t[INPUT_ROOM + INPUT_PADDING]);
        window_.reset(new (std::nothrow) std::uint8_t[WINDOW_SIZE]);
        if (!input_ || !window_) return false;
        std::memset(input_.get(), 0, INPUT_ROOM + INPUT_PADDING);
        return true;
    }

    DecodeStatus decode(DecodeBuffers& buffers) override {
        while (true) {
            take_input(buffers);
            const Step step = run(buffers);
            if (step == Step::Damaged) return DecodeStatus::Damaged;
            if (state_ == State::Done) return DecodeStatus::End;
            if (step == Step::Done) return DecodeStatus::Going;  // the room is full
            if (buffers.in_left > 0) continue;
            if (!buffers.input_ends) return DecodeStatus::Going;
            return damaged("Deflate64: the stream ends early");
        }
    }

    const char* reason() const override { return reason_; }

private:
    enum class State { BlockHeader, Stored, Codes, Copy, Done };

    Step damaged_step(const char* why) {
        reason_ = why;
        return Step::Damaged;
    }
    DecodeStatus damaged(const char* why) {
        reason_ = why;
        return DecodeStatus::Damaged;
    }

    // Moves the unread input to the front of the input buffer and fills it from buffers.
    void take_input(DecodeBuffers& buffers) {
        const std::size_t consumed = static_cast<std::size_t>(bit_ >> 3);
        if (consumed > 0) {
            std::memmove(input_.get(), input_.get() + consumed, input_end_ - consumed);
            input_end_ -= consumed;
            bit_ -= consumed * 8;
        }
        const std::size_t k = std::min(INPUT_ROOM - input_end_, buffers.in_left);
        std::memcpy(input_.get() + input_end_, buffers.in, k);
        input_end_ += k;
        std::memset(input_.get() + input_end_, 0, INPUT_PADDING);
        buffers.in += k;
        buffers.in_left -= k;
    }

    std::uint64_t bits_available() const { return input_end_ * 8 - bit_; }
    // The next 32 bits (zeros past the input), first bit lowest.
    std::uint32_t peek() const {
        std::uint64_t word;
        std::memcpy(&word, input_.get() + (bit_ >> 3), sizeof word);
        return static_cast<std::uint32_t>(le64(word) >> (bit_ & 7));
    }
    static std::uint64_t le64(std::uint64_t word) {
        const auto* b = reinterpret_cast<const std::uint8_t*>(&word);
        std::uint64_t value = 0;
        for (int i = 7; i >= 0; --i) value = value << 8 | b[i];
        return value;
    }
    // Takes n bits (at most 16) into *value; false when the input does not hold them.
    bool take(int n, std::uint32_t* value) {
        if (bits_available() < static_cast<std::uint64_t>(n)) return false;
        *value = n == 0 ? 0 : peek() & ((1u << n) - 1);
        bit_ += n;
        return true;
    }
    // Decodes one symbol of code; NEED_MORE or INVALID as HuffmanCode::decode.
    int take_symbol(const HuffmanCode& code) {
        const int available = static_cast<int>(std::min<std::uint64_t>(bits_available(), MAX_CODE_BITS));
        int length = 0;
        const int symbol = code.decode(peek(), available, &length);
        if (symbol >= 0) bit_ += length;
        return symbol;
    }

    void put(DecodeBuffers& buffers, std::uint8_t byte) {
        *buffers.out++ = byte;
        --buffers.out_left;
        window_[window_position_++ & WINDOW_MASK] = byte;
    }

    Step run(DecodeBuffers& buffers) {
        while (state_ != State::Done) {
            Step step = Step::Done;
            switch (state_) {
                case State::BlockHeader: step = block_header(); break;
                case State::Stored: step = stored(buffers); break;
                case State::Codes: step = codes(buffers); break;
                case State::Copy: step = copy(buffers); break;
                case State::Done: break;
            }
            if (step != Step::Done) return step;
            if (buffers.out_left == 0 && state_ != State::BlockHeader) return Step::Done;
        }
        return Step::Done;
    }

    // A block's 3 header bits and what follows them up to its data, taken whole or not at all.
    Step block_header() {
        const std::uint64_t start = bit_;
        const Step step = read_block_header();
        if (step == Step::NeedInput) bit_ = start;
        return step;
    }

    Step read_block_header() {
        std::uint32_t final_bit = 0, type = 0;
        if (!take(1, &final_bit) || !take(2, &type)) return Step::NeedInput;
        final_block_ = final_bit != 0;
        if (type == 0) {
            bit_ = (bit_ + 7) & ~std::uint64_t{7};
            std::uint32_t length = 0, complement = 0;
            if (!take(16, &length) || !take(16, &complement)) return Step::NeedInput;
            if ((length ^ 0xFFFF) != complement) return damaged_step("Deflate64: a stored block's length is damaged");
            stored_left_ = length;
            state_ = State::Stored;
            return Step::Done;
        }
        if (type == 1) {
            std::uint8_t lengths[LITLEN_SYMBOLS + DISTANCE_SYMBOLS];
            std::fill(lengths, lengths + 144, 8);
            std::fill(lengths + 144, lengths + 256, 9);
            std::fill(lengths + 256, lengths + 280, 7);
            std::fill(lengths + 280, lengths + LITLEN_SYMBOLS, 8);
            std::fill(lengths + LITLEN_SYMBOLS, std::end(lengths), 5);
            literals_.build(lengths, LITLEN_SYMBOLS);
            distances_.build(lengths + LITLEN_SYMBOLS, DISTANCE_SYMBOLS);
            state_ = State::Codes;
            return Step::Done;
        }
        if (type == 2) return dynamic_header();
        return damaged_step("Deflate64: a block has the reserved type 3");
    }

    Step dynamic_header() {
        std::uint32_t hlit = 0, hdist = 0, hclen = 0;
        if (!take(5, &hlit) || !take(5, &hdist) || !take(4, &hclen)) return Step::NeedInput;
        const int literal_count = static_cast<int>(hlit) + FIRST_LENGTH;
        const int distance_count = static_cast<int>(hdist) + 1;
        if (literal_count > MAX_LITLEN_USED) return damaged_step("Deflate64: a block header counts too many codes");
        std::uint8_t code_lengths[CODE_LENGTH_SYMBOLS] = {};
        for (std::uint32_t i = 0; i < hclen + 4; ++i) {
            std::uint32_t length = 0;
            if (!take(3, &length)) return Step::NeedInput;
            code_lengths[CODE_LENGTH_ORDER[i]] = static_cast<std::uint8_t>(length);
        }
        HuffmanCode length_code;
        if (!length_code.build(code_lengths, CODE_LENGTH_SYMBOLS)) {
            return damaged_step("Deflate64: a block's code length code is not valid");
        }
        std::uint8_t lengths[LITLEN_SYMBOLS + DISTANCE_SYMBOLS] = {};
        const int total = literal_count + distance_count;
        for (int i = 0; i < total;) {
            const int symbol = take_symbol(length_code);
            if (symbol == HuffmanCode::NEED_MORE) return Step::NeedInput;
            if (symbol < 0) return damaged_step("Deflate64: a block's code lengths are damaged");
            if (symbol < 16) {
                lengths[i++] = static_cast<std::uint8_t>(symbol);
                continue;
            }
            // 16: the previous length 3 to 6 times; 17: zeros 3 to 10 times; 18: zeros 11 to 138 times.
            std::uint32_t extra = 0;
            const int extra_bits = symbol == 16 ? 2 : symbol == 17 ? 3 : 7;
            if (!take(extra_bits, &extra)) return Step::NeedInput;
            const int repeat = static_cast<int>(extra) + (symbol == 18 ? 11 : 3);
            if (symbol == 16 && i == 0) return damaged_step("Deflate64: a block repeats a code length before the first");
            const std::uint8_t value = symbol == 16 ? lengths[i - 1] : 0;
            if (i + repeat > total) return damaged_step("Deflate64: a block's code lengths run past their count");
            std::fill(lengths + i, lengths + i + repeat, value);
            i += repeat;
        }
        if (lengths[END_OF_BLOCK] == 0) return damaged_step("Deflate64: a block has no end-of-block code");
        if (!literals_.build(lengths, literal_count) || !distances_.build(lengths + literal_count, distance_count)) {
            return damaged_step("Deflate64: a block's Huffman codes are not valid");
        }
        state_ = State::Codes;
        return Step::Done;
    }

    Step stored(DecodeBuffers& buffers) {
        const std::size_t held = static_cast<std::size_t>(bits_available() >> 3);
        const std::size_t n = std::min({static_cast<std::size_t>(stored_left_), buffers.out_left, held});
        const std::uint8_t* from = input_.get() + (bit_ >> 3);
        for (std::size_t i = 0; i < n; ++i) put(buffers, from[i]);
        bit_ += n * 8;
        stored_left_ -= static_cast<std::uint32_t>(n);
        if (stored_left_ == 0) {
            end_block();
            return Step::Done;
        }
        return buffers.out_left == 0 ? Step::Done : Step::NeedInput;
    }

    void end_block() { state_ = final_block_ ? State::Done : State::BlockHeader; }

    Step codes(DecodeBuffers& buffers) {
        while (buffers.out_left > 0) {
            const std::uint64_t start = bit_;
            const int symbol = take_symbol(literals_);
            if (symbol == HuffmanCode::NEED_MORE) return Step::NeedInput;
            if (symbol < 0) return damaged_step("Deflate64: a literal or length code is not valid");
            if (symbol < END_OF_BLOCK) {
                put(buffers, static_cast<std::uint8_t>(symbol));
                continue;
            }
            if (symbol == END_OF_BLOCK) {
                end_block();
                return Step::Done;
            }
            const int length_index = symbol - FIRST_LENGTH;
            if (length_index >= static_cast<int>(std::size(LENGTH_BASE))) {
                return damaged_step("Deflate64: a length code is not valid");
            }
            std::uint32_t length_extra = 0, distance_extra = 0;
            if (!take(LENGTH_EXTRA[length_index], &length_extra)) {
                bit_ = start;
                return Step::NeedInput;
            }
            const int distance_symbol = take_symbol(distances_);
            if (distance_symbol == HuffmanCode::NEED_MORE || !take(DISTANCE_EXTRA[std::max(distance_symbol, 0)], &distance_extra)) {
                bit_ = start;
                return Step::NeedInput;
            }
            if (distance_symbol < 0) return damaged_step("Deflate64: a distance code is not valid");
            copy_length_ = LENGTH_BASE[length_index] + length_extra;
            copy_distance_ = DISTANCE_BASE[distance_symbol] + distance_extra;
            if (copy_distance_ > window_position_) {
                return damaged_step("Deflate64: a distance reaches back before the stream's start");
            }
            state_ = State::Copy;
            return Step::Done;
        }
        return Step::Done;
    }

    Step copy(DecodeBuffers& buffers) {
        const std::size_t n = std::min<std::size_t>(copy_length_, buffers.out_left);
        for (std::size_t i = 0; i < n; ++i) put(buffers, window_[(window_position_ - copy_distance_) & WINDOW_MASK]);
        copy_length_ -= static_cast<std::uint32_t>(n);
        if (copy_length_ == 0) state_ = State::Codes;
        return Step::Done;
    }

    std::unique_ptr<std::uint8_t[]> input_;
    std::size_t input_end_ = 0;  // bytes held in input_
    std::uint64_t bit_ = 0;      // the next unread bit, counted from input_[0]'s lowest
    std::unique_ptr<std::uint8_t[]> window_;
    std::uint64_t window_position_ = 0;  // bytes produced so far; their last 64 KiB are in window_
    State state_ = State::BlockHeader;
    bool final_block_ = false;
    std::uint32_t stored_left_ = 0;
    std::uint32_t copy_length_ = 0;
    std::uint32_t copy_distance_ = 0;
    HuffmanCode literals_;
    HuffmanCode distances_;
    const char* reason_ = "";
};

}  // namespace

std::unique_ptr<MethodDecoder> make_deflate64_decoder() {
    std::unique_ptr<Deflate64Decoder> decoder(new (std::nothrow) Deflate64Decoder);
    if (!decoder || !decoder->start()) return nullptr;
    return decoder;
}

}  // namespace quillon

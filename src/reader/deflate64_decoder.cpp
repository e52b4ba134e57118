// Method 9: Deflate64, DEFLATE with a 64 KiB window, lengths to 65,538 (length code 285 carries
// 16 extra bits and starts at 3) and distances to 65,536 (distance codes 30 and 31). No library
// we use decodes it, so this is an inflater of our own.
//
// Algorithm: the compressed bytes are gathered in an input buffer and read through a 64-bit bit
// buffer, first bit lowest. Each Huffman code is a two-level table: the first TABLE_BITS bits
// of a code index the main table, whose entry gives the symbol and the code's length, or, for a
// longer code, the place and index width of a subtable that the code's remaining bits index.
// The output is decoded into one linear buffer that holds the last 64 KiB already given out
// (the window) followed by the bytes being made, so a match is a forward copy within it; once
// everything made was handed to the caller and the buffer is nearly full, the window slides
// back to its start.
//
// Speed: while the input holds at least FAST_INPUT bytes and the output buffer has room for the
// longest match, the bit buffer is topped up with one unaligned 64-bit load per step and no
// bounds are checked (a length and distance pair takes at most 60 bits, less than two top-ups
// give), and matches are copied 8 bytes at a time. Only the stream's last bytes are decoded by
// the careful path, which checks every bit it takes. A block header is read only once its
// longest possible form is held (or the input has ended), so no step is ever taken in part.
#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <new>

#include "reader/method_decoder.h"

namespace quillon {
namespace {

constexpr std::size_t WINDOW_SIZE = 65536;   // distances reach back at most this far
constexpr std::uint32_t MAX_LENGTH = 65538;  // length code 285: 3 + 65,535
// Matches are copied 8 bytes at a time and may write this far past their end.
constexpr std::size_t COPY_SLACK = 8;
// What the output buffer holds beyond the window: more means fewer slides of the window.
constexpr std::size_t OUTPUT_ROOM = 256 * 1024;
constexpr std::size_t OUTPUT_SIZE = WINDOW_SIZE + OUTPUT_ROOM;
// A symbol is decoded only below this point, so that its match, however long, fits.
constexpr std::size_t OUTPUT_FULL = OUTPUT_SIZE - MAX_LENGTH - COPY_SLACK;
// Input is gathered here, so that a block header or a symbol is taken whole.
constexpr std::size_t INPUT_ROOM = 65536;
// The fast path runs while this many input bytes are held: two 64-bit top-ups per step.
constexpr std::size_t FAST_INPUT = 16;
// The longest dynamic block header (3 + 14 bits, 19 code length lengths of 3 bits, 318 code
// lengths of at most 7 bits each) in bytes, with room to spare.
constexpr std::size_t LONGEST_HEADER = 1024;

constexpr int MAX_CODE_BITS = 15;
constexpr int TABLE_BITS = 10;  // codes this short take one look-up; longer ones two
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
constexpr int LENGTH_CODES = static_cast<int>(std::size(LENGTH_BASE));
constexpr std::uint16_t DISTANCE_BASE[] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
                                           49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
                                           2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr std::uint8_t DISTANCE_EXTRA[] = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                           7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
// The order in which a dynamic header gives the code length code's lengths.
constexpr std::uint8_t CODE_LENGTH_ORDER[CODE_LENGTH_SYMBOLS] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                                 11, 4,  12, 3, 13, 2, 14, 1, 15};

constexpr std::uint64_t low_bits(int n) { return (std::uint64_t{1} << n) - 1; }

// A canonical Huffman code as DEFLATE packs it (codes sent from their first bit), as a
// two-level look-up table for up to symbol_count symbols.
template <std::size_t symbol_count>
class HuffmanTable {
public:
    // What a look-up found: the symbol, and the code's whole length (0: no code has these bits).
    struct Found {
        int symbol;
        int length;
    };

    // False for lengths that ask for more codes than there are (an incomplete code is kept: a
    // code that is not in it is found when it occurs).
    bool build(const std::uint8_t* lengths, int count) {
        int counts[MAX_CODE_BITS + 1] = {};
        for (int s = 0; s < count; ++s) ++counts[lengths[s]];
        counts[0] = 0;
        int left = 1;
        for (int length = 1; length <= MAX_CODE_BITS; ++length) {
            left = (left << 1) - counts[length];
            if (left < 0) return false;
        }
        // The first code of each length, as the canonical order gives it.
        std::uint32_t next[MAX_CODE_BITS + 1] = {};
        std::uint32_t code = 0;
        for (int length = 1; length <= MAX_CODE_BITS; ++length) {
            code = (code + static_cast<std::uint32_t>(counts[length - 1])) << 1;
            next[length] = code;
        }
        std::fill(entries_, entries_ + MAIN_SIZE, 0u);
        // The longest code under each main entry decides the width of its subtable.
        std::uint8_t longest[MAIN_SIZE] = {};
        std::uint32_t codes[symbol_count] = {};
        for (int s = 0; s < count; ++s) {
            if (lengths[s] == 0) continue;
            codes[s] = reversed(next[lengths[s]]++, lengths[s]);
            if (lengths[s] > TABLE_BITS) {
                std::uint8_t& most = longest[codes[s] & low_bits(TABLE_BITS)];
                most = std::max(most, lengths[s]);
            }
        }
        std::uint32_t used = MAIN_SIZE;
        for (std::uint32_t slot = 0; slot < MAIN_SIZE; ++slot) {
            if (longest[slot] == 0) continue;
            const int width = longest[slot] - TABLE_BITS;
            entries_[slot] = LINK | static_cast<std::uint32_t>(width) << LENGTH_SHIFT | used;
            std::fill(entries_ + used, entries_ + used + (1u << width), 0u);
            used += 1u << width;
        }
        for (int s = 0; s < count; ++s) {
            const int length = lengths[s];
            if (length == 0) continue;
            const std::uint32_t entry =
                static_cast<std::uint32_t>(length) << LENGTH_SHIFT | static_cast<std::uint32_t>(s);
            if (length <= TABLE_BITS) {
                for (std::uint32_t fill = codes[s]; fill < MAIN_SIZE; fill += 1u << length) entries_[fill] = entry;
                continue;
            }
            const std::uint32_t link = entries_[codes[s] & low_bits(TABLE_BITS)];
            const std::uint32_t start = link & SYMBOL_MASK;
            const std::uint32_t width = link >> LENGTH_SHIFT & LENGTH_MASK;
            const int rest = length - TABLE_BITS;
            for (std::uint32_t fill = codes[s] >> TABLE_BITS; fill < (1u << width); fill += 1u << rest) {
                entries_[start + fill] = entry;
            }
        }
        return true;
    }

    // The code that opens bits (first bit lowest; at least MAX_CODE_BITS of them, zeros past
    // what is known).
    Found find(std::uint64_t bits) const {
        std::uint32_t entry = entries_[bits & low_bits(TABLE_BITS)];
        if ((entry & LINK) != 0) {
            const std::uint32_t width = entry >> LENGTH_SHIFT & LENGTH_MASK;
            entry = entries_[(entry & SYMBOL_MASK) + (bits >> TABLE_BITS & low_bits(static_cast<int>(width)))];
        }
        return {static_cast<int>(entry & SYMBOL_MASK), static_cast<int>(entry >> LENGTH_SHIFT & LENGTH_MASK)};
    }

private:
    // An entry: the symbol (or a subtable's start) in its low bits, the code's length (or the
    // subtable's index width) above them, and LINK for a subtable.
    static constexpr std::uint32_t SYMBOL_MASK = 0xFFFF;
    static constexpr int LENGTH_SHIFT = 16;
    static constexpr std::uint32_t LENGTH_MASK = 0x1F;
    static constexpr std::uint32_t LINK = 1u << 24;
    static constexpr std::uint32_t MAIN_SIZE = 1u << TABLE_BITS;
    // Each symbol longer than TABLE_BITS needs at most one subtable of at most this many entries.
    static constexpr std::uint32_t LARGEST_SUBTABLE = 1u << (MAX_CODE_BITS - TABLE_BITS);

    static std::uint32_t reversed(std::uint32_t code, int length) {
        std::uint32_t turned = 0;
        for (int i = 0; i < length; ++i) turned = turned << 1 | (code >> i & 1);
        return turned;
    }

    std::uint32_t entries_[MAIN_SIZE + symbol_count * LARGEST_SUBTABLE] = {};
};

// Why a step could not go on.
enum class Step { Done, NeedInput, Damaged };

class Deflate64Decoder final : public MethodDecoder {
public:
    bool start() {
        input_.reset(new (std::nothrow) std::uint8_t[INPUT_ROOM]);
        output_.reset(new (std::nothrow) std::uint8_t[OUTPUT_SIZE]);
        return input_ && output_;
    }

    DecodeStatus decode(DecodeBuffers& buffers) override {
        while (true) {
            hand_out(buffers);
            if (handed_ < made_) return DecodeStatus::Going;  // the caller's room is full
            if (state_ == State::Done) return DecodeStatus::End;
            if (made_ >= OUTPUT_FULL) slide_window();
            take_input(buffers);
            const Step step = run();
            if (step == Step::Damaged) return DecodeStatus::Damaged;
            if (step == Step::Done || buffers.in_left > 0) continue;
            hand_out(buffers);
            if (!buffers.input_ends) return DecodeStatus::Going;
            return damaged("Deflate64: the stream ends early");
        }
    }

    const char* reason() const override { return reason_; }

private:
    enum class State { BlockHeader, Stored, Codes, Done };

    Step damaged_step(const char* why) {
        reason_ = why;
        return Step::Damaged;
    }
    DecodeStatus damaged(const char* why) {
        reason_ = why;
        return DecodeStatus::Damaged;
    }

    // Gives the caller what was made and not yet handed out, as far as its room goes.
    void hand_out(DecodeBuffers& buffers) {
        const std::size_t n = std::min(made_ - handed_, buffers.out_left);
        std::memcpy(buffers.out, output_.get() + handed_, n);
        buffers.out += n;
        buffers.out_left -= n;
        handed_ += n;
    }

    // Everything made was handed out: the last 64 KiB move to the buffer's start.
    void slide_window() {
        std::memmove(output_.get(), output_.get() + made_ - WINDOW_SIZE, WINDOW_SIZE);
        made_ = handed_ = WINDOW_SIZE;
    }

    // Moves the unread input to the front of the input buffer and fills it from buffers.
    void take_input(DecodeBuffers& buffers) {
        if (next_in_ > 0) {
            std::memmove(input_.get(), input_.get() + next_in_, input_end_ - next_in_);
            input_end_ -= next_in_;
            next_in_ = 0;
        }
        const std::size_t n = std::min(INPUT_ROOM - input_end_, buffers.in_left);
        std::memcpy(input_.get() + input_end_, buffers.in, n);
        input_end_ += n;
        buffers.in += n;
        buffers.in_left -= n;
        input_ended_ = buffers.input_ends && buffers.in_left == 0;
    }

    std::size_t input_held() const { return input_end_ - next_in_; }

    // Tops the bit buffer up to at least 56 bits with one load; at least 8 input bytes are held.
    // The bits loaded past the count are the input's next ones, so loading them again later
    // ors in the same values.
    void top_up_fast() {
        std::uint64_t word = 0;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(&word, input_.get() + next_in_, sizeof word);
        } else {
            for (int i = 7; i >= 0; --i) word = word << 8 | input_[next_in_ + static_cast<std::size_t>(i)];
        }
        bits_ |= word << bit_count_;
        next_in_ += static_cast<std::size_t>(63 - bit_count_) >> 3;
        bit_count_ |= 56;
    }

    // Tops the bit buffer up byte by byte to at least 56 bits, as far as the input held goes.
    void top_up_careful() {
        while (bit_count_ < 56 && next_in_ < input_end_) {
            bits_ |= std::uint64_t{input_[next_in_++]} << bit_count_;
            bit_count_ += 8;
        }
    }

    void drop(int n) {
        bits_ >>= n;
        bit_count_ -= n;
    }

    // Takes n bits (at most 32) into *value; false when the input does not hold them.
    bool take(int n, std::uint32_t* value) {
        top_up_careful();
        if (bit_count_ < n) return false;
        *value = static_cast<std::uint32_t>(bits_ & low_bits(n));
        drop(n);
        return true;
    }

    Step run() {
        while (state_ != State::Done && made_ < OUTPUT_FULL) {
            Step step = Step::Done;
            switch (state_) {
                case State::BlockHeader: step = block_header(); break;
                case State::Stored: step = stored(); break;
                case State::Codes: step = codes(); break;
                case State::Done: break;
            }
            if (step != Step::Done) return step;
        }
        return Step::Done;
    }

    // A block's 3 header bits and what follows them up to its data, read once all of it is held.
    Step block_header() {
        if (input_held() < LONGEST_HEADER && !input_ended_) return Step::NeedInput;
        const Step step = read_block_header();
        // Only the input's end can leave a header unread.
        if (step == Step::NeedInput) return damaged_step("Deflate64: the stream ends early");
        return step;
    }

    Step read_block_header() {
        std::uint32_t final_bit = 0, type = 0;
        if (!take(1, &final_bit) || !take(2, &type)) return Step::NeedInput;
        final_block_ = final_bit != 0;
        if (type == 0) {
            drop(bit_count_ & 7);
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
        if (!length_code_.build(code_lengths, CODE_LENGTH_SYMBOLS)) {
            return damaged_step("Deflate64: a block's code length code is not valid");
        }
        std::uint8_t lengths[LITLEN_SYMBOLS + DISTANCE_SYMBOLS] = {};
        const int total = literal_count + distance_count;
        for (int i = 0; i < total;) {
            int symbol = 0;
            if (const Step step = take_symbol(length_code_, &symbol); step != Step::Done) return step;
            if (symbol < 16) {
                lengths[i++] = static_cast<std::uint8_t>(symbol);
                continue;
            }
            // 16: the previous length 3 to 6 times; 17: zeros 3 to 10 times; 18: zeros 11 to 138 times.
            std::uint32_t extra = 0;
            const int extra_bits = symbol == 16 ? 2 : symbol == 17 ? 3 : 7;
            if (!take(extra_bits, &extra)) return Step::NeedInput;
            const int repeat = static_cast<int>(extra) + (symbol == 18 ? 11 : 3);
            if (symbol == 16 && i == 0)
                return damaged_step("Deflate64: a block repeats a code length before the first");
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

    // A stored block's bytes: first those still in the bit buffer, then straight from the input.
    Step stored() {
        std::uint8_t* out = output_.get();
        while (stored_left_ > 0 && bit_count_ >= 8 && made_ < OUTPUT_SIZE) {
            out[made_++] = static_cast<std::uint8_t>(bits_);
            drop(8);
            --stored_left_;
        }
        if (bit_count_ == 0) {
            // Bytes taken straight from the input: what was loaded past the count is not next.
            bits_ = 0;
            const std::size_t n = std::min({static_cast<std::size_t>(stored_left_), OUTPUT_SIZE - made_, input_held()});
            std::memcpy(out + made_, input_.get() + next_in_, n);
            made_ += n;
            next_in_ += n;
            stored_left_ -= static_cast<std::uint32_t>(n);
        }
        if (stored_left_ == 0) {
            end_block();
            return Step::Done;
        }
        return made_ == OUTPUT_SIZE ? Step::Done : Step::NeedInput;
    }

    void end_block() { state_ = final_block_ ? State::Done : State::BlockHeader; }

    // Whether a symbol above END_OF_BLOCK is a length code (286 and 287 are not).
    static bool valid_length(int symbol) { return symbol - FIRST_LENGTH < LENGTH_CODES; }

    // Copies length bytes from distance back to the end of the output, forwards.
    void copy_match(std::uint32_t length, std::uint32_t distance) {
        std::uint8_t* to = output_.get() + made_;
        const std::uint8_t* from = to - distance;
        made_ += length;
        if (distance >= COPY_SLACK) {
            const std::uint8_t* const end = to + length;
            do {
                std::memcpy(to, from, COPY_SLACK);
                to += COPY_SLACK;
                from += COPY_SLACK;
            } while (to < end);
        } else if (distance == 1) {
            std::memset(to, *from, length);
        } else {
            for (std::uint32_t i = 0; i < length; ++i) to[i] = from[i];
        }
    }

    Step codes() {
        if (const Step step = codes_fast(); step != Step::NeedInput) return step;
        // Short of input: wait for more, unless the stream's last bytes are all there is.
        if (!input_ended_) return Step::NeedInput;
        return codes_careful();
    }

    // Symbols while FAST_INPUT input bytes are held and the output has room for any match.
    Step codes_fast() {
        std::uint8_t* out = output_.get();
        while (input_held() >= FAST_INPUT) {
            if (made_ >= OUTPUT_FULL) return Step::Done;
            top_up_fast();
            const auto literal = literals_.find(bits_);
            if (literal.length == 0) return damaged_step("Deflate64: a literal or length code is not valid");
            drop(literal.length);
            if (literal.symbol < END_OF_BLOCK) {
                out[made_++] = static_cast<std::uint8_t>(literal.symbol);
                continue;
            }
            if (literal.symbol == END_OF_BLOCK) {
                end_block();
                return Step::Done;
            }
            if (!valid_length(literal.symbol)) return damaged_step("Deflate64: a length code is not valid");
            const int length_index = literal.symbol - FIRST_LENGTH;
            const std::uint32_t length =
                LENGTH_BASE[length_index] + static_cast<std::uint32_t>(bits_ & low_bits(LENGTH_EXTRA[length_index]));
            drop(LENGTH_EXTRA[length_index]);
            top_up_fast();
            const auto distance_code = distances_.find(bits_);
            if (distance_code.length == 0) return damaged_step("Deflate64: a distance code is not valid");
            drop(distance_code.length);
            const std::uint32_t distance =
                DISTANCE_BASE[distance_code.symbol] +
                static_cast<std::uint32_t>(bits_ & low_bits(DISTANCE_EXTRA[distance_code.symbol]));
            drop(DISTANCE_EXTRA[distance_code.symbol]);
            if (distance > made_) return damaged_step("Deflate64: a distance reaches back before the stream's start");
            copy_match(length, distance);
        }
        return Step::NeedInput;
    }

    // Symbols from the stream's last bytes, every bit checked: the input has ended, so a symbol
    // cut short is damage, and may be left taken in part.
    Step codes_careful() {
        std::uint8_t* out = output_.get();
        while (made_ < OUTPUT_FULL) {
            int literal = 0;
            if (const Step step = take_symbol(literals_, &literal); step != Step::Done) return step;
            if (literal < END_OF_BLOCK) {
                out[made_++] = static_cast<std::uint8_t>(literal);
                continue;
            }
            if (literal == END_OF_BLOCK) {
                end_block();
                return Step::Done;
            }
            if (!valid_length(literal)) return damaged_step("Deflate64: a length code is not valid");
            const int length_index = literal - FIRST_LENGTH;
            std::uint32_t length_extra = 0, distance_extra = 0;
            int distance_symbol = 0;
            if (!take(LENGTH_EXTRA[length_index], &length_extra)) return Step::NeedInput;
            if (const Step step = take_symbol(distances_, &distance_symbol); step != Step::Done) return step;
            if (!take(DISTANCE_EXTRA[distance_symbol], &distance_extra)) return Step::NeedInput;
            const std::uint32_t distance = DISTANCE_BASE[distance_symbol] + distance_extra;
            if (distance > made_) return damaged_step("Deflate64: a distance reaches back before the stream's start");
            copy_match(LENGTH_BASE[length_index] + length_extra, distance);
        }
        return Step::Done;
    }

    // Takes one symbol of code into *symbol, checking that its bits are there.
    template <std::size_t symbol_count>
    Step take_symbol(const HuffmanTable<symbol_count>& code, int* symbol) {
        top_up_careful();
        const auto found = code.find(bits_);
        if (found.length == 0 && bit_count_ >= MAX_CODE_BITS) return damaged_step("Deflate64: a code is not valid");
        if (found.length == 0 || found.length > bit_count_) return Step::NeedInput;
        drop(found.length);
        *symbol = found.symbol;
        return Step::Done;
    }

    std::unique_ptr<std::uint8_t[]> input_;
    std::size_t input_end_ = 0;  // bytes held in input_
    std::size_t next_in_ = 0;    // the first of them not yet in the bit buffer
    bool input_ended_ = false;   // no input follows what input_ holds
    std::uint64_t bits_ = 0;     // the next bits, first lowest; bit_count_ of them are counted
    int bit_count_ = 0;
    // The window and what is being made: made_ bytes, of which handed_ went to the caller.
    std::unique_ptr<std::uint8_t[]> output_;
    std::size_t made_ = 0;
    std::size_t handed_ = 0;
    State state_ = State::BlockHeader;
    bool final_block_ = false;
    std::uint32_t stored_left_ = 0;
    HuffmanTable<LITLEN_SYMBOLS> literals_;
    HuffmanTable<DISTANCE_SYMBOLS> distances_;
    HuffmanTable<CODE_LENGTH_SYMBOLS> length_code_;
    const char* reason_ = "";
};

}  // namespace

std::unique_ptr<MethodDecoder> make_deflate64_decoder() { return started_decoder<Deflate64Decoder>(); }

}  // namespace quillon

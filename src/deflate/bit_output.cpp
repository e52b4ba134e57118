// Byte alignment, stored-block output and bit strings of the DEFLATE bit writer.
#include <bit>
#include <cstring>

#include "deflate/bit_output.h"

namespace quillon {

namespace {
constexpr std::uint32_t LEN_FIELD_BITS = 32;  // LEN and NLEN of a stored block
}  // namespace

void align_output(CompressorState& s) {
    if (s.bit_fill > 8) {
        put_byte_pair(s, s.bit_accumulator);
    } else if (s.bit_fill > 0) {
        put_single_byte(s, s.bit_accumulator);
    }
    s.flush_callback(s.owner, s.out_area, s.out_fill);
    s.bit_accumulator = 0;
    s.bit_fill = 0;
    s.bits_emitted = (s.bits_emitted + 7) & ~7u;
}

void emit_stored(CompressorState& s, const std::uint8_t* data, std::uint32_t length, bool with_header) {
    align_output(s);
    if (with_header) {
        put_byte_pair(s, length & MAX_STORED_LENGTH);
        put_byte_pair(s, ~length & MAX_STORED_LENGTH);
        s.bits_emitted += LEN_FIELD_BITS;
    }
    // The writer always collects output through the callback; stored data go to it straight
    // from the window.
    s.flush_callback(s.owner, s.out_area, s.out_fill);
    s.out_fill = length;
    s.flush_callback(s.owner, data, s.out_fill);
    s.bits_emitted += length * 8;
}

void append_bit_string(CompressorState& s, const std::uint8_t* bytes, std::uint32_t byte_count,
                       std::uint32_t tail_value, int tail_bits) {
    // Whole bytes of the accumulator go out first, so that fewer than 8 bits wait: each byte of
    // the string then lands shifted by that many bits across two output bytes.
    while (s.bit_fill >= 8) {
        put_single_byte(s, s.bit_accumulator & 0xFF);
        s.bit_accumulator >>= 8;
        s.bit_fill -= 8;
    }
    const int shift = s.bit_fill;
    std::uint64_t carry = s.bit_accumulator;
    std::uint32_t done = 0;
    constexpr std::uint32_t WORD = sizeof(std::uint64_t);
    while (done < byte_count) {
        if (s.out_fill + WORD > s.out_capacity) {
            s.flush_callback(s.owner, s.out_area, s.out_fill);
        }
        std::uint32_t room = (s.out_capacity - s.out_fill) / WORD * WORD;
        if (room == 0) {
            room = s.out_capacity - s.out_fill;  // an output area of fewer than 8 bytes
        }
        std::uint32_t take = byte_count - done < room ? byte_count - done : room;
        if (shift == 0) {
            std::memcpy(s.out_area + s.out_fill, bytes + done, take);
            s.out_fill += take;
            done += take;
            continue;
        }
        if constexpr (std::endian::native == std::endian::little) {
            // Eight bytes at a time: in a little-endian word the stream's bits run from bit 0 up.
            while (take >= WORD) {
                std::uint64_t word;
                std::memcpy(&word, bytes + done, WORD);
                const std::uint64_t out = (word << shift) | carry;
                carry = word >> (64 - shift);
                std::memcpy(s.out_area + s.out_fill, &out, WORD);
                s.out_fill += WORD;
                done += WORD;
                take -= WORD;
            }
        }
        for (; take > 0; --take) {
            const std::uint64_t byte = bytes[done++];
            s.out_area[s.out_fill++] = static_cast<std::uint8_t>((byte << shift) | carry);
            carry = byte >> (8 - shift);
        }
    }
    s.bit_accumulator = static_cast<std::uint32_t>(carry);
    s.bits_emitted += byte_count * 8;
    // The tail in pieces that append_bits takes (at most 15 bits each).
    for (int sent = 0; sent < tail_bits; sent += 8) {
        const int n = tail_bits - sent < 8 ? tail_bits - sent : 8;
        append_bits(s, (tail_value >> sent) & ((1u << n) - 1), n);
    }
}

}  // namespace quillon

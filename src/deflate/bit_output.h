// Bit output of the DEFLATE stream: values least significant bit first, 16 bits at a time.
//
// Bits collect in a 32-bit accumulator, the oldest in bit 0. When more than 16 are pending,
// the low 16 go out as a byte pair and the bits of the value that did not fit stay behind, so
// the accumulator never holds more than 31 bits and exactly 16 pending bits wait for the next
// call. Bytes go to the output area, which the flush callback empties when a pair no longer
// fits; every bit produced is counted in bits_emitted so that block emission can check its
// own size accounting against what really went out.
#pragma once

#include "deflate/deflate_internal.h"

namespace quillon {

// Points the bit output at an empty area of capacity bytes, with nothing pending and nothing
// counted yet: where a run, or a block coded on its own, begins its bits.
inline void start_bit_output(CompressorState& s, std::uint8_t* area, std::uint32_t capacity) {
    s.out_area = area;
    s.out_capacity = capacity;
    s.out_fill = 0;
    s.bit_accumulator = 0;
    s.bit_fill = 0;
    s.bits_emitted = 0;
    s.out_bytes = 0;
    s.out_extra_bits = 0;
}

inline void put_byte_pair(CompressorState& s, std::uint32_t pair) {
    if (s.out_fill >= s.out_capacity - 1) [[unlikely]] {
        s.flush_callback(s.owner, s.out_area, s.out_fill);
    }
    s.out_area[s.out_fill] = static_cast<std::uint8_t>(pair);
    s.out_area[s.out_fill + 1] = static_cast<std::uint8_t>(pair >> 8);
    s.out_fill += 2;
}

inline void put_single_byte(CompressorState& s, std::uint32_t byte) {
    if (s.out_fill >= s.out_capacity) [[unlikely]] {
        s.flush_callback(s.owner, s.out_area, s.out_fill);
    }
    s.out_area[s.out_fill] = static_cast<std::uint8_t>(byte);
    s.out_fill += 1;
}

// Appends the n low bits of value (below 2^n), n from 1 to 15.
inline void append_bits(CompressorState& s, std::uint32_t value, int n) {
    if (n < 1 || n > MAX_CODE_BITS) [[unlikely]] {
        record_error(s, "invalid length");
    }
    s.bits_emitted += static_cast<std::uint32_t>(n);
    s.bit_accumulator |= value << s.bit_fill;
    s.bit_fill += n;
    if (s.bit_fill > 16) {
        put_byte_pair(s, s.bit_accumulator);
        s.bit_fill -= 16;
        s.bit_accumulator = value >> (n - s.bit_fill);
    }
}

}  // namespace quillon

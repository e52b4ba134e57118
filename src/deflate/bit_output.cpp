// Byte alignment and stored-block output of the DEFLATE bit writer.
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

}  // namespace quillon

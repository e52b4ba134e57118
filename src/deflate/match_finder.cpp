// Keeping the match finder's window filled, sliding it by half when the cursor nears its end.
#include <cstring>

#include "deflate/match_finder.h"

namespace quillon {

namespace {

// Lowers a chain head by the slide distance; a head in the discarded half ends its chain.
inline std::uint16_t slid(std::uint16_t v) {
    return static_cast<std::uint16_t>(v >= WINDOW_HALF ? v - WINDOW_HALF : 0);
}

// The same for the four positions of a chain entry's word at once: a position of the kept half has
// its top bit set (32768 and up) and loses just that bit, any other becomes 0. Per 16-bit
// lane, top - (top >> 15) is 0x7FFF when the top bit is set and 0 otherwise.
constexpr std::uint64_t LINK_TOP_BITS = 0x8000800080008000ull;
inline std::uint64_t slid_links(std::uint64_t links) {
    const std::uint64_t top = links & LINK_TOP_BITS;
    return links & (top - (top >> (LINK_BITS - 1)));
}

constexpr std::uint32_t MIN_READ_ROOM = 2;

void slide_window(CompressorState& s) {
    std::memcpy(s.input_window, s.input_window + WINDOW_HALF, WINDOW_HALF);
    s.found_match_pos -= WINDOW_HALF;
    s.cursor -= WINDOW_HALF;
    s.block_origin -= static_cast<std::int32_t>(WINDOW_HALF);
    for (auto& v : s.chain_head) {
        v = slid(v);
    }
    for (auto& entry : s.chain_links) {
        entry.near = slid_links(entry.near);
        entry.far = slid_links(entry.far);
    }
}

}  // namespace

// Runs at least once, even after the input has ended, so that the window also slides while
// the last bytes are encoded.
void refill_window(CompressorState& s) {
    do {
        std::uint32_t free = s.window_limit - s.bytes_ahead - s.cursor;
        if (s.cursor >= SLIDE_AT && s.may_slide) {
            slide_window(s);
            free += WINDOW_HALF;
        }
        if (s.input_ended) {
            return;
        }
        if (free < MIN_READ_ROOM) {
            record_error(s, "more < 2");
        }
        const std::uint32_t n = s.read_callback(s, s.input_window + s.cursor + s.bytes_ahead, free);
        if (n == 0 || n == READ_ENDED) {
            s.input_ended = 1;
        } else {
            s.bytes_ahead += n;
        }
    } while (s.bytes_ahead < MIN_LOOKAHEAD && !s.input_ended);
}

}  // namespace quillon

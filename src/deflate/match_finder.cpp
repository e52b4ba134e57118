// Keeping the match finder's window filled, sliding it by half when the cursor nears its end.
#include <cstring>

#include "deflate/match_finder.h"

namespace quillon {

namespace {

// Lowers a chain entry by the slide distance; entries into the discarded half end a chain.
inline std::uint16_t slid(std::uint16_t v) { return static_cast<std::uint16_t>(v >= kWindowHalf ? v - kWindowHalf : 0); }

constexpr std::uint32_t kMinReadRoom = 2;

void slide_window(CompressorState& s) {
    std::memcpy(s.input_window, s.input_window + kWindowHalf, kWindowHalf);
    s.found_match_pos -= kWindowHalf;
    s.cursor -= kWindowHalf;
    s.block_origin -= static_cast<std::int32_t>(kWindowHalf);
    for (auto& v : s.chain_head) {
        v = slid(v);
    }
    for (auto& v : s.chain_prev) {
        v = slid(v);
    }
}

}  // namespace

// Runs at least once, even after the input has ended, so that the window also slides while
// the last bytes are encoded.
void refill_window(CompressorState& s) {
    do {
        std::uint32_t free = s.window_limit - s.bytes_ahead - s.cursor;
        if (s.cursor >= kSlideAt && s.may_slide) {
            slide_window(s);
            free += kWindowHalf;
        }
        if (s.input_ended) {
            return;
        }
        if (free < kMinReadRoom) {
            record_error(s, "more < 2");
        }
        const std::uint32_t n = s.read_callback(s, s.input_window + s.cursor + s.bytes_ahead, free);
        if (n == 0 || n == kReadEnded) {
            s.input_ended = 1;
        } else {
            s.bytes_ahead += n;
        }
    } while (s.bytes_ahead < kMinLookahead && !s.input_ended);
}

}  // namespace quillon

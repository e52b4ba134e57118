// Recording the literals and matches of the current block, one item each.
//
// The codes of a block are known only when it closes, so its items are kept compactly until
// then: one byte per item (the literal, or the match length minus 3), two bytes per match
// (the distance minus 1) and one flag bit per item telling the two apart. The symbol
// frequencies are counted as the items arrive. A block closes at 32767 items, or earlier,
// checked every 4096 items, when it holds mostly literals and its estimated coded size is
// already below half its input.
#pragma once

#include "deflate/deflate_internal.h"

namespace quillon {

// The checks of ct_tally look at its arguments as the 8-bit and 16-bit fields they are stored in.
inline constexpr std::uint32_t LITERAL_MASK = 0xFF;
inline constexpr std::uint32_t SIXTEEN_BITS = 0xFFFF;

// Records one item: a literal (distance 0, value the byte) or a match (distance 1 to 32506,
// value the length minus 3). Returns true when the block should be closed now.
inline bool ct_tally(CompressorState& s, std::uint32_t distance, std::uint32_t value) {
    s.item_bytes[s.item_count] = static_cast<std::uint8_t>(value);
    s.item_count += 1;
    if (distance == 0) {
        s.lit_tree[value & LITERAL_MASK].freq_or_code += 1;
    } else {
        const std::uint32_t sd = (distance - 1) & SIXTEEN_BITS;
        std::uint32_t dcode = DIST_CODES;
        if (sd < MAX_DISTANCE) {
            dcode = dist_code_of(s, sd);
        }
        if (sd >= MAX_DISTANCE || (value & SIXTEEN_BITS) > MAX_MATCH - MIN_MATCH || dcode >= DIST_CODES) [[unlikely]] {
            record_error(s, "ct_tally: bad match");
            dcode = dist_code_of(s, sd & CHAIN_MASK);
        }
        s.lit_tree[LITERAL_COUNT + 1 + s.length_symbol_of[value & LITERAL_MASK]].freq_or_code += 1;
        s.dist_tree[dcode].freq_or_code += 1;
        s.item_dists[s.match_count] = static_cast<std::uint16_t>(sd);
        s.match_count += 1;
        s.pending_flags = static_cast<std::uint8_t>(s.pending_flags | s.pending_flag_bit);
    }
    s.pending_flag_bit = static_cast<std::uint8_t>(s.pending_flag_bit << 1);
    if ((s.item_count & 7) == 0) {
        s.item_flags[s.flag_byte_count] = s.pending_flags;
        s.flag_byte_count += 1;
        s.pending_flags = 0;
        s.pending_flag_bit = 1;
    }
    if (s.chosen_level > LAST_LEVEL_WITHOUT_EARLY_CLOSE && (s.item_count % EARLY_CLOSE_STEP) == 0) [[unlikely]] {
        std::uint32_t estimate = s.item_count * 8;
        for (int d = 0; d < DIST_CODES; ++d) {
            estimate += s.dist_tree[d].freq_or_code * static_cast<std::uint32_t>(5 + DIST_EXTRA_BITS[d]);
        }
        estimate /= 8;
        const std::int64_t covered = static_cast<std::int64_t>(s.cursor) - s.block_origin;
        if (s.match_count < s.item_count / 2 && static_cast<std::int64_t>(estimate) < covered / 2) {
            return true;
        }
    }
    return s.item_count == MAX_ITEMS;
}

}  // namespace quillon

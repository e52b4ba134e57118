// Hash-chain match finder over a 64 KiB sliding window.
//
// Algorithm. Every position of the window is indexed by a 15-bit hash of the three bytes that
// start there, computed as a rolling value (each new byte shifts in five bits, so the hash
// covers exactly three bytes). chain_head holds, per hash, the latest position linked; every
// hash so has a chain of earlier positions, newest first, each position leading to the one
// that was the head before it. Position value 0 ends a chain, which is why window position 0
// is never a match source. chain_links holds, per position modulo 32768, not just the next
// position of its chain but the next eight, nearest first: linking p after head h stores h
// followed by the first seven of h's own entry. A chain entry is overwritten only when the
// position 32768 further on is linked, so every chain is intact for the 32506 bytes a match
// may reach back, and the positions an entry holds are exactly those that stepping through
// the chain one position at a time would visit.
//
// The search walks the chain from a first candidate, at most chain_limit steps (a quarter of
// that when the previous match is already good_enough), and stops at the first match of
// stop_length bytes. Of equally long matches it keeps the first one found, the nearest.
//
// Optimizations. The walk loads one chain entry per eight candidates, so the loads that each
// depend on the one before are an eighth of the steps, and it loads the next entry while it
// compares the eight candidates of this one. A position the walk steps to is told to be in
// reach and before the cursor by one unsigned compare. The lazy loop prefetches, a few
// positions ahead of the cursor, the chain entry and bytes of a position's first candidate,
// which on input with few matches would otherwise be cache misses at every position (the
// chain heads, 64 KiB, mostly stay in the cache: prefetching them too cost more than it saved). A candidate is rejected on two 16-bit compares unless it can
// beat the best length: the bytes at offsets best - 1 and best go first, then the first two
// bytes (equal first two bytes and an equal hash imply an equal third byte). Surviving
// candidates are compared a machine word at a time; the first differing byte is found from
// the trailing zero bits of the XOR of the two words. The window carries a few bytes of zero
// padding, so a word load near its end stays in bounds; those bytes lie behind the valid
// input, and lengths are cut to the valid input before they are used.
//
// When the cursor reaches 65274 (32768 + 32506) the upper half of the window moves down to
// the lower half and every chain position is lowered by 32768, positions in the discarded
// half becoming 0 (refill_window, match_finder.cpp).
#pragma once

#include <bit>
#include <cstring>
#include <type_traits>

#include "deflate/deflate_internal.h"

namespace quillon {

// Links window position p into the chain of the hash of its three bytes; returns the
// previous head of that chain (0 for none).
inline std::uint32_t link_position(CompressorState& s, std::uint32_t p) {
    s.rolling_hash = ((s.rolling_hash << HASH_SHIFT) ^ s.input_window[p + 2]) & HASH_MASK;
    const std::uint32_t h = s.chain_head[s.rolling_hash];
    // When h is 0 its entry is junk, but a walk never reads past a 0.
    const ChainEntry before = s.chain_links[h & CHAIN_MASK];
    ChainEntry& entry = s.chain_links[p & CHAIN_MASK];
    entry.far = (before.far << LINK_BITS) | (before.near >> (3 * LINK_BITS));
    entry.near = (before.near << LINK_BITS) | h;
    s.chain_head[s.rolling_hash] = static_cast<std::uint16_t>(p);
    return h;
}

// Links the window positions first to last into their chains, in order; none when last is
// before first. The rolling hash must stand at first, as after linking first - 1.
inline void link_positions(CompressorState& s, std::uint32_t first, std::uint32_t last) {
    for (std::uint32_t p = first; p <= last; ++p) {
        link_position(s, p);
    }
}

// Starts the rolling hash afresh at window position p: the next link_position(p) hashes p's
// three bytes.
inline void reset_hash(CompressorState& s, std::uint32_t p) {
    s.rolling_hash =
        ((static_cast<std::uint32_t>(s.input_window[p]) << HASH_SHIFT) ^ s.input_window[p + 1]) & HASH_MASK;
}

// How far ahead of the cursor the lazy loop prefetches a position's first candidate.
inline constexpr std::uint32_t PREFETCH_CANDIDATE_AHEAD = 8;
// Even from the last window position, the bytes hashed for a prefetch lie within the padding.
static_assert(WINDOW_SIZE - 1 + PREFETCH_CANDIDATE_AHEAD + MIN_MATCH <= WINDOW_SIZE + WINDOW_PADDING);

// The hash of the three bytes at window position p, computed afresh.
inline std::uint32_t hash_at(const CompressorState& s, std::uint32_t p) {
    const std::uint8_t* const bytes = s.input_window + p;
    return ((static_cast<std::uint32_t>(bytes[0]) << (2 * HASH_SHIFT)) ^
            (static_cast<std::uint32_t>(bytes[1]) << HASH_SHIFT) ^ bytes[2]) &
           HASH_MASK;
}

// Brings into the cache what searching position p will read first: the chain entry and the
// bytes of the position that p's chain head holds, the search's first candidate. Only the
// cache is touched; bytes behind the valid input give a useless but harmless prefetch.
inline void prefetch_candidate(const CompressorState& s, std::uint32_t p) {
    const std::uint32_t head = s.chain_head[hash_at(s, p)];
    __builtin_prefetch(&s.chain_links[head & CHAIN_MASK]);
    __builtin_prefetch(s.input_window + head);
}

namespace match_detail {

// The widest load the machine does in one step; 32-bit targets compare four bytes a step and
// find the same lengths.
using Word = std::conditional_t<sizeof(void*) >= 8, std::uint64_t, std::uint32_t>;
static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big,
              "the first differing byte is found from the word's byte order");

inline Word load_word(const std::uint8_t* p) {
    Word w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

inline std::uint16_t load_pair(const std::uint8_t* p) {
    std::uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Index of the first differing byte of two loaded words whose XOR is diff (not 0).
inline std::uint32_t first_difference(Word diff) {
    if constexpr (std::endian::native == std::endian::little) {
        return static_cast<std::uint32_t>(std::countr_zero(diff)) / 8;
    } else {
        return static_cast<std::uint32_t>(std::countl_zero(diff)) / 8;
    }
}

// Offset of the first byte from offset 3 on where the strings at a and b differ, or 258.
inline std::uint32_t match_length_from_3(const std::uint8_t* a, const std::uint8_t* b) {
    std::uint32_t offset = MIN_MATCH;
    while (offset < MAX_MATCH) {
        const Word diff = load_word(a + offset) ^ load_word(b + offset);
        if (diff != 0) {
            offset += first_difference(diff);
            return offset < MAX_MATCH ? offset : MAX_MATCH;
        }
        offset += sizeof(Word);
    }
    return MAX_MATCH;
}

// The bytes of a loaded 32-bit word that come first in memory.
inline constexpr std::uint32_t FIRST_THREE_BYTES =
    std::endian::native == std::endian::little ? 0x00FFFFFFu : 0xFFFFFF00u;

inline std::uint32_t load_quad(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace match_detail

// True when a search from cand after no match (prior length 2) finds nothing: cand is not
// searchable, or none of the candidates up to the end of the chain matches the cursor's three
// bytes, and the chain ends within cand and the four positions of its entry. This is what
// search_chain would conclude, decided without a branch per candidate: on input with few
// matches the number of candidates in reach is random, and a walk that stops after one or
// two of them mispredicts its exit at almost every position. A candidate in reach matches
// exactly when its three bytes equal the cursor's (the first compare of the walk at length 2).
// Candidates behind the end of the chain are junk or 0, but still window positions, so their
// bytes can be loaded and are then ignored.
inline bool finds_nothing(const CompressorState& s, std::uint32_t cand) {
    using namespace match_detail;
    const std::uint32_t cursor = s.cursor;
    const std::uint32_t floor_pos = cursor > MAX_DISTANCE ? cursor - MAX_DISTANCE : 0;
    const std::uint64_t links = s.chain_links[cand & CHAIN_MASK].near;
    static_assert(LINKS_PER_WORD == 4, "four positions of the entry's near word follow cand");
    const std::uint32_t candidates[LINKS_PER_WORD] = {cand, static_cast<std::uint32_t>(links) & LINK_MASK,
                                                      static_cast<std::uint32_t>(links >> LINK_BITS) & LINK_MASK,
                                                      static_cast<std::uint32_t>(links >> (2 * LINK_BITS)) & LINK_MASK};
    // Which of them are in reach: cand by the driver's test (a real position before the
    // cursor, in reach), each later one when the one before is and it lies above the floor.
    std::uint32_t in_reach[LINKS_PER_WORD];
    in_reach[0] = static_cast<std::uint32_t>(cand != 0) & static_cast<std::uint32_t>(cursor - cand - 1 < MAX_DISTANCE);
    for (int k = 1; k < LINKS_PER_WORD; ++k) {
        in_reach[k] = in_reach[k - 1] & static_cast<std::uint32_t>(candidates[k] > floor_pos);
    }
    // A chain going on past the entry is for the walk; on input with long chains this is
    // the common case and is told before any byte is loaded.
    if ((in_reach[LINKS_PER_WORD - 1] & static_cast<std::uint32_t>((links >> (3 * LINK_BITS)) > floor_pos)) != 0) {
        return false;
    }
    const std::uint8_t* const window = s.input_window;
    const std::uint32_t here = load_quad(window + cursor);
    std::uint32_t found = 0;
    for (int k = 0; k < LINKS_PER_WORD; ++k) {
        found |= in_reach[k] &
                 static_cast<std::uint32_t>(((load_quad(window + candidates[k]) ^ here) & FIRST_THREE_BYTES) == 0);
    }
    return found == 0;
}

// Searches the chain from cand for the longest string that matches the one at the cursor and
// is longer than prior_match_len. Returns the best length (prior_match_len when nothing
// beats it; it may exceed the valid bytes ahead) and sets found_match_pos when it improves.
inline std::uint32_t search_chain(CompressorState& s, std::uint32_t cand) {
    using namespace match_detail;
    std::uint32_t chain = s.chain_limit;
    std::uint32_t best = s.prior_match_len;
    const std::uint32_t cursor = s.cursor;
    const std::uint32_t floor_pos = cursor > MAX_DISTANCE ? cursor - MAX_DISTANCE : 0;
    const std::uint32_t stop_length = s.stop_length;
    const std::uint8_t* const window = s.input_window;
    const std::uint8_t* const here = window + cursor;

    if (s.prior_match_len >= s.good_enough) {
        chain >>= 2;
    }
    if (cursor > s.window_limit - MIN_LOOKAHEAD) [[unlikely]] {
        record_error(s, "insufficient lookahead");
    }
    const std::uint16_t head_pair = load_pair(here);
    std::uint16_t tail_pair = load_pair(here + best - 1);
    // Candidate c's bytes at offsets best - 1 and best lie at tail_base + c.
    const std::uint8_t* tail_base = window + best - 1;
    // Compares candidate c; true when its match is long enough to end the search.
    const auto match_stops = [&](std::uint32_t c) {
        if (load_pair(tail_base + c) != tail_pair || load_pair(window + c) != head_pair) {
            return false;
        }
        const std::uint8_t* const there = window + c;
        const std::uint32_t this_len = match_length_from_3(here, there);
        if (cursor + this_len > s.window_limit) [[unlikely]] {
            record_error(s, "wild scan");
        }
        if (this_len <= best) {
            return false;
        }
        s.found_match_pos = c;
        best = this_len;
        if (this_len >= stop_length) {
            return true;
        }
        tail_pair = load_pair(here + best - 1);
        tail_base = window + best - 1;
        return false;
    };
    // Takes the next position out of links; true when the walk ends before it. One unsigned
    // compare tells a position in reach and before the cursor from the two cases that are
    // not: at or below the floor, where the walk ends, and at or after the cursor, which is
    // a broken chain (still compared, as any position the walk reaches).
    const std::uint32_t reach_low = floor_pos + 1;
    const std::uint32_t reach_span = cursor - reach_low;
    const auto walk_ends = [&](std::uint64_t& links) {
        cand = static_cast<std::uint32_t>(links & LINK_MASK);
        links >>= LINK_BITS;
        if (cand - reach_low >= reach_span) [[unlikely]] {
            if (cand <= floor_pos || --chain == 0) {
                return true;
            }
            record_error(s, "no future");
            return false;
        }
        return --chain == 0;
    };
    if (cand >= cursor) [[unlikely]] {
        record_error(s, "no future");
    }
    ChainEntry entry = s.chain_links[cand & CHAIN_MASK];
    for (;;) {
        // The entry of the eighth position is loaded at once, while the eight candidates are
        // compared: otherwise every eighth step waits for a load that depends on the last.
        const ChainEntry next = s.chain_links[(entry.far >> (3 * LINK_BITS)) & CHAIN_MASK];
        if (match_stops(cand)) {
            break;
        }
        static_assert(LINKS_PER_WORD == 4, "the walk below takes four positions per word");
        std::uint64_t links = entry.near;
        if (walk_ends(links) || match_stops(cand) || walk_ends(links) || match_stops(cand) || walk_ends(links) ||
            match_stops(cand) || walk_ends(links) || match_stops(cand)) {
            break;
        }
        links = entry.far;
        if (walk_ends(links) || match_stops(cand) || walk_ends(links) || match_stops(cand) || walk_ends(links) ||
            match_stops(cand) || walk_ends(links)) {
            break;
        }
        entry = next;
    }
    return best;
}

}  // namespace quillon

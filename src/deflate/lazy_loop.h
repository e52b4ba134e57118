// The lazy encoding loop (levels 4 to 8), shared by the one-thread run and the chunk parses of
// a run spread over several threads, so that both make exactly the same decisions.
//
// The loop's decisions at a position depend only on the window before it (the hash chains
// hold every earlier position in reach), the settings of the level and three values that it
// carries from one position to the next: whether the byte before the cursor waits to be
// emitted as a literal, the length of the match found one position back, and where that match
// begins. LazyLocals holds them, so that a loop stopped at the top of a step can go on later
// from there, and two parses can be compared at the same position. What happens to the items
// is the Blocks policy's: the one-thread run records them into blocks and closes a block when
// ct_tally says so; a chunk parse keeps them for stitching.
#pragma once

#include "deflate/deflate_internal.h"
#include "deflate/match_finder.h"

namespace quillon {

// What the lazy loop carries from one step to the next, besides the CompressorState.
struct LazyLocals {
    std::uint32_t candidate = 0;              // the chain's previous head at the last linked cursor
    std::uint32_t match_len = MIN_MATCH - 1;  // the match found one position back (2: none)
    bool pending = false;                     // the byte before the cursor waits as a literal
};

// A first candidate worth searching: a real position before the cursor, in reach.
inline bool searchable(const CompressorState& s, std::uint32_t candidate) {
    return candidate != 0 && candidate < s.cursor && s.cursor - candidate <= MAX_DISTANCE;
}

// The bounded longest-match search that both loops make at the cursor from a searchable
// candidate: the longest match that beats prior_match_len, within stop_length (lowered for
// the rest of the run to the bytes ahead near the input's end), cut to the valid bytes ahead.
inline std::uint32_t longest_match(CompressorState& s, std::uint32_t candidate) {
    if (s.stop_length > s.bytes_ahead) {
        s.stop_length = s.bytes_ahead;
    }
    const std::uint32_t length = search_chain(s, candidate);
    return length < s.bytes_ahead ? length : s.bytes_ahead;
}

// Runs the lazy loop from the state and locals given. Blocks provides:
//   bool stop_here(const CompressorState&, const LazyLocals&): asked at the top of every step
//     (the locals then describe the parse at the cursor); true stops the loop there;
//   bool tally(CompressorState&, distance, value): records an item as ct_tally does; true
//     closes the block after it;
//   void close_block(CompressorState&): closes the current block (not the last one);
//   void finish(CompressorState&): the input has ended and every item is recorded.
// Returns true when the input ended (finish was called), false when stop_here stopped it; the
// locals then hold what a later call needs to go on from the same step.
template <typename Blocks>
inline bool run_lazy(CompressorState& s, LazyLocals& locals, Blocks& blocks) {
    std::uint32_t candidate = locals.candidate;
    std::uint32_t match_len = locals.match_len;
    bool pending = locals.pending;
    const std::uint32_t lazy_limit = s.lazy_limit;

    while (s.bytes_ahead != 0) {
        locals = {candidate, match_len, pending};
        if (blocks.stop_here(s, locals)) {
            return false;
        }
        prefetch_candidate(s, s.cursor + PREFETCH_CANDIDATE_AHEAD);
        if (s.bytes_ahead >= MIN_MATCH) {
            candidate = link_position(s, s.cursor);
        }
        s.prior_match_len = match_len;
        const std::uint32_t prev_pos = s.found_match_pos;
        match_len = MIN_MATCH - 1;
        // After no match and with a full lookahead, a search known to find nothing can be
        // left out: it would lower no stop_length and return a length that needs no cut.
        const bool nothing_to_find =
            s.prior_match_len == MIN_MATCH - 1 && s.bytes_ahead >= MIN_LOOKAHEAD && finds_nothing(s, candidate);
        if (!nothing_to_find && searchable(s, candidate) && s.prior_match_len < lazy_limit) {
            match_len = longest_match(s, candidate);
            if (match_len == MIN_MATCH && s.cursor - s.found_match_pos > TOO_FAR_FOR_MIN_MATCH) {
                match_len = MIN_MATCH - 1;
            }
        }
        const std::uint32_t prior = s.prior_match_len;
        if (prior >= MIN_MATCH && match_len <= prior) {
            // The match found one position back wins; its bytes from the cursor on are
            // linked as far as three valid bytes start there.
            const bool close_now = blocks.tally(s, s.cursor - 1 - prev_pos, prior - MIN_MATCH);
            const std::uint32_t last_link = s.cursor + s.bytes_ahead - MIN_MATCH;
            const std::uint32_t match_last = s.cursor + prior - 2;
            link_positions(s, s.cursor + 1, match_last < last_link ? match_last : last_link);
            s.cursor += prior - 1;
            s.bytes_ahead -= prior - 1;
            pending = false;
            match_len = MIN_MATCH - 1;
            if (close_now) {
                blocks.close_block(s);
            }
        } else if (pending) {
            if (blocks.tally(s, 0, s.input_window[s.cursor - 1])) {
                blocks.close_block(s);
            }
            s.cursor += 1;
            s.bytes_ahead -= 1;
        } else {
            pending = true;
            s.cursor += 1;
            s.bytes_ahead -= 1;
        }
        if (s.bytes_ahead < MIN_LOOKAHEAD) {
            refill_window(s);
        }
    }
    locals = {candidate, match_len, pending};
    if (pending) {
        blocks.tally(s, 0, s.input_window[s.cursor - 1]);
    }
    blocks.finish(s);
    return true;
}

}  // namespace quillon

// One compression run: preparing the state, loading the window and the two encoding loops.
//
// The lazy loop (levels 4 to 9) looks for a match at every position but emits a match only
// one position late: when the match found at the next position is longer, the byte before
// it goes out as a literal and the longer match is kept instead. Once a match is at least
// lazy_limit long, the next position is not searched at all. Matches of 3 bytes from more
// than 4096 bytes back are refused, since they cost more than three literals. The greedy loop
// (levels 1 to 3) takes every match at once; the positions inside a match are linked into the
// hash chains only when the match is at most lazy_limit long, so long matches cost little.
// Both prefetch the first candidate a few positions ahead and skip a search that the chain
// entry alone shows to find nothing, which on input with few matches is most positions.
//
// Both loops count a first candidate that does not lie before the cursor as none. Such a
// candidate is left over from before a window slide, at a position whose three bytes were
// not linked (fewer than 3 bytes ahead), and no match could use it; searching it would only
// trip the finder's own "no future" check on valid input.
#include "deflate/block_recorder.h"
#include "deflate/deflate_internal.h"
#include "deflate/lazy_loop.h"
#include "deflate/match_finder.h"
#include "zipformat/records.h"

namespace quillon {

namespace {

// Search settings of one level.
struct LevelSettings {
    std::uint32_t good_enough;  // a previous match this long cuts the next search to a quarter
    std::uint32_t lazy_limit;   // lazy: no search after a match this long; greedy: longest
                                // match whose inner positions are still linked
    std::uint32_t stop_length;  // a match this long ends the search
    std::uint32_t chain_limit;  // most chain candidates examined per search
};

// Levels 1 to 9: effort grows with the level. Level 9 searches four times as many candidates
// as 8 and looks one position ahead after every match, for the smallest output.
constexpr LevelSettings LEVEL_SETTINGS[HIGHEST_LEVEL] = {
    {4, 4, 8, 4},      {4, 5, 16, 8},     {4, 6, 32, 32},       {4, 4, 16, 16},       {8, 16, 32, 32},
    {8, 16, 128, 128}, {8, 32, 128, 256}, {32, 128, 258, 1024}, {32, 258, 258, 4096},
};

constexpr std::int32_t LAST_FASTEST_FLAG_LEVEL = 2;
constexpr std::int32_t FIRST_MAXIMUM_FLAG_LEVEL = 8;

// Ends the current block at the cursor and starts the next one there.
std::uint32_t end_block(CompressorState& s, bool is_final) {
    const std::uint8_t* data = s.block_origin >= 0 ? s.input_window + s.block_origin : nullptr;
    const auto block_len = static_cast<std::uint32_t>(static_cast<std::int64_t>(s.cursor) - s.block_origin);
    const std::uint32_t size = close_block(s, data, block_len, is_final);
    s.block_origin = static_cast<std::int32_t>(s.cursor);
    return size;
}

}  // namespace

void apply_level_settings(CompressorState& s, std::int32_t level) {
    const LevelSettings& settings = LEVEL_SETTINGS[level - 1];
    s.good_enough = settings.good_enough;
    s.lazy_limit = settings.lazy_limit;
    s.stop_length = settings.stop_length;
    s.chain_limit = settings.chain_limit;
}

std::uint16_t level_flag_bits(std::int32_t level) {
    if (level <= LAST_FASTEST_FLAG_LEVEL) {
        return records::FLAG_FAST;
    }
    return level >= FIRST_MAXIMUM_FLAG_LEVEL ? records::FLAG_MAXIMUM : 0;
}

void start_window(CompressorState& s, std::int32_t level, std::uint16_t* flags_word) {
    s.may_slide = 0;
    if (s.window_limit == 0) {
        s.may_slide = 1;
        s.window_limit = WINDOW_SIZE;
    }
    for (auto& head : s.chain_head) {
        head = 0;
    }
    apply_level_settings(s, level);
    *flags_word |= level_flag_bits(level);
    s.cursor = 0;
    s.block_origin = 0;
    s.bytes_ahead = s.read_callback(s, s.input_window, WINDOW_SIZE);
    if (s.bytes_ahead == 0 || s.bytes_ahead == READ_ENDED) {
        s.input_ended = 1;
        s.bytes_ahead = 0;
        return;
    }
    s.input_ended = 0;
    if (s.bytes_ahead < MIN_LOOKAHEAD) {
        refill_window(s);
    }
    reset_hash(s, 0);
}

std::uint32_t compress_stream(CompressorState& s) {
    return s.chosen_level < FIRST_LAZY_LEVEL ? compress_greedy(s) : compress_lazy(s);
}

std::uint32_t compress_greedy(CompressorState& s) {
    s.prior_match_len = MIN_MATCH - 1;
    std::uint32_t candidate = 0;
    const std::uint32_t lazy_limit = s.lazy_limit;

    while (s.bytes_ahead != 0) {
        prefetch_candidate(s, s.cursor + PREFETCH_CANDIDATE_AHEAD);
        if (s.bytes_ahead >= MIN_MATCH) {
            candidate = link_position(s, s.cursor);
        }
        // As in the lazy loop: with a full lookahead, a search known to find nothing is left
        // out (the loop always searches after no match, so finds_nothing's premise holds).
        const bool nothing_to_find = s.bytes_ahead >= MIN_LOOKAHEAD && finds_nothing(s, candidate);
        const std::uint32_t match_len = !nothing_to_find && searchable(s, candidate) ? longest_match(s, candidate) : 0;
        bool close_now;
        if (match_len >= MIN_MATCH) {
            close_now = ct_tally(s, s.cursor - s.found_match_pos, match_len - MIN_MATCH);
            s.bytes_ahead -= match_len;
            if (match_len <= lazy_limit && s.bytes_ahead >= MIN_MATCH) {
                link_positions(s, s.cursor + 1, s.cursor + match_len - 1);
                s.cursor += match_len;
            } else {
                s.cursor += match_len;
                reset_hash(s, s.cursor);
            }
        } else {
            close_now = ct_tally(s, 0, s.input_window[s.cursor]);
            s.bytes_ahead -= 1;
            s.cursor += 1;
        }
        if (close_now) {
            end_block(s, false);
        }
        if (s.bytes_ahead < MIN_LOOKAHEAD) {
            refill_window(s);
        }
    }
    return end_block(s, true);
}

namespace {

// The lazy loop as one run on one thread uses it: blocks are recorded and closed as the items
// come, and the loop never stops before the input's end.
class SerialBlocks {
public:
    static bool stop_here(const CompressorState&, const LazyLocals&) { return false; }
    static bool tally(CompressorState& s, std::uint32_t distance, std::uint32_t value) {
        return ct_tally(s, distance, value);
    }
    static void close_block(CompressorState& s) { end_block(s, false); }
    void finish(CompressorState& s) { size = end_block(s, true); }

    std::uint32_t size = 0;
};

}  // namespace

std::uint32_t compress_lazy(CompressorState& s) {
    LazyLocals locals;
    SerialBlocks blocks;
    run_lazy(s, locals, blocks);
    return blocks.size;
}

std::uint32_t compress_entry(CompressorState& s, const CompressionRun& run) {
    s.error_text = nullptr;
    s.read_callback = run.read;
    s.flush_callback = run.flush;
    s.owner = run.owner;
    s.chosen_level = run.level;
    forget_fixed_codes(s);
    s.window_limit = 0;
    s.out_area = run.out_area;
    s.out_capacity = run.out_capacity;
    s.out_fill = 0;
    s.bit_accumulator = 0;
    s.bit_fill = 0;
    s.bits_emitted = 0;
    if (run.level < LOWEST_LEVEL || run.level > HIGHEST_LEVEL) {
        record_error(s, "bad pack level");
        return 0;
    }
    std::uint16_t no_attributes = 0;
    std::uint16_t no_flags = 0;
    ct_init(s, run.internal_attributes != nullptr ? run.internal_attributes : &no_attributes);
    start_window(s, run.level, run.flags != nullptr ? run.flags : &no_flags);
    const std::uint32_t size = compress_stream(s);
    s.text_flag_word = nullptr;
    return size;
}

}  // namespace quillon

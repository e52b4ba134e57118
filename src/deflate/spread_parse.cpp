// The chunk parses of a spread run: each runs the lazy loop from its chunk's start with the
// window laid out as the one-thread run has it there, records its states over its chunk's first
// stretch, and at the end of its chunk compares its states with the next chunk's record until
// they agree (spread_compressor.h has the whole scheme).
//
// Window layout. Chunks start at multiples of 32768. At such a position S the one-thread run's
// window holds the input from S - 32768 on, with S at window position 32768: it slid last
// when its cursor passed S - 261, and slides next past S + 32506. A parse of the chunk so
// starts with window position 0 at S - 32768, every position from there to S - 1 linked into
// the chains (window position 0 stands for no position, as in the one-thread run after the
// slide). Since every position is linked at the lazy levels, its chains then hold exactly the
// positions the one-thread run's hold within reach, its reads fill the window as the run's do
// (the whole free part, short only at the input's end), and its slides come at the same steps.
//
// Agreement. At the top of a step the lazy loop carries the pending literal, the length of
// the match found one position back and that match's distance (LazyLocals and
// found_match_pos); the rest is the data and the settings. Two parses in the same state at the
// same position therefore go on alike. States are compared only where a whole lookahead is
// ahead (stop_length then is still the level's, and the candidate is fresh), and within the
// chunk's first sync_span positions, where neither window slides.
#include <algorithm>
#include <cstring>

#include "deflate/spread_internal.h"

namespace quillon {

namespace {

// A step top from which the step may end past window position 65274 and so refill the window:
// the longest step moves the cursor by MAX_MATCH - 1.
constexpr std::uint32_t DATA_CHECK_AT = SLIDE_AT - MAX_MATCH + 1;
// The input a refill after a slide reads up to: the window's end one half further on.
constexpr std::uint64_t REFILL_REACH = WINDOW_SIZE + WINDOW_HALF;
constexpr std::uint64_t NO_EVENT = ~std::uint64_t{0};

constexpr std::uint64_t STATE_VALID = std::uint64_t{1} << 63;
constexpr int STATE_LENGTH_SHIFT = 1;
constexpr int STATE_DISTANCE_SHIFT = 16;

// The lazy loop's state at the top of a step, as one word: pending literal, match length and,
// with a match, its distance.
std::uint64_t state_word(const CompressorState& s, const LazyLocals& locals) {
    std::uint64_t word =
        STATE_VALID | (locals.pending ? 1u : 0u) | (std::uint64_t{locals.match_len} << STATE_LENGTH_SHIFT);
    if (locals.match_len >= MIN_MATCH) {
        word |= std::uint64_t{s.cursor - s.found_match_pos} << STATE_DISTANCE_SHIFT;
    }
    return word;
}

// The Blocks policy of run_lazy for a chunk parse: items go to the parse's current store, and
// every step top past the parse's next event gets a look from the board.
class ParseBlocks {
public:
    ParseBlocks(SpreadBoard& board, ParseTask& task) : board_(board), task_(task) {}

    bool stop_here(const CompressorState& s, const LazyLocals& locals) {
        const std::uint64_t at = input_position(s);
        if (at < task_.next_event) {
            return false;
        }
        return board_.parse_event(task_, s, locals, at);
    }
    bool tally(CompressorState& s, std::uint32_t distance, std::uint32_t value) {
        // The item begins one position before the cursor: the lazy loop emits it a step late.
        const std::uint64_t position = input_position(s) - 1;
        ItemStore& store = *task_.pieces.back().store;
        if (distance == 0) {
            store.add_literal(position, value);
        } else {
            store.add_match(position, value, distance - 1);
        }
        return false;
    }
    static void close_block(CompressorState&) {}
    void finish(const CompressorState& s) { input_position(s); }

private:
    // The cursor's input position; a cursor that went back tells of a slide.
    std::uint64_t input_position(const CompressorState& s) {
        if (s.cursor < task_.last_cursor) {
            task_.base += WINDOW_HALF;
        }
        task_.last_cursor = s.cursor;
        return task_.base + s.cursor;
    }

    SpreadBoard& board_;
    ParseTask& task_;
};

std::uint32_t read_for_parse(CompressorState& state, std::uint8_t* destination, std::uint32_t maximum) {
    auto& task = *static_cast<ParseTask*>(compressor_owner(state));
    return task.board->read_for(task, destination, maximum);
}

}  // namespace

std::uint32_t SpreadBoard::read_for(ParseTask& task, std::uint8_t* destination, std::uint32_t maximum) {
    std::unique_lock lock(mutex_);
    const std::uint64_t available = available_.load(std::memory_order_acquire);
    const std::uint64_t from = task.read_end;
    const std::uint64_t to = std::min(from + maximum, available);
    if (from >= to) {
        return 0;
    }
    // The window is always filled whole: a parse stops before a refill it has no data for.
    if (to < from + maximum && !input_ended_.load(std::memory_order_acquire)) {
        record_error(*task.state, "spread: short read");
    }
    if (!copy_input(from, to, destination)) {
        // The bytes were written out already, so the stream has passed this parse by.
        task.cancelled.store(true, std::memory_order_relaxed);
        task.next_event = 0;
        return 0;
    }
    task.read_end = to;
    return static_cast<std::uint32_t>(to - from);
}

bool SpreadBoard::copy_input(std::uint64_t from, std::uint64_t to, std::uint8_t* destination) {
    while (from < to) {
        const auto chunk = static_cast<std::uint32_t>(from / settings_.chunk_size);
        const ChunkSlot& held = slot(chunk);
        if (held.bytes == nullptr) {
            return false;
        }
        const std::uint64_t offset = from - chunk_start(chunk);
        const std::uint64_t count = std::min<std::uint64_t>(to - from, held.bytes->size() - offset);
        std::memcpy(destination, held.bytes->data() + offset, count);
        destination += count;
        from += count;
    }
    return true;
}

bool SpreadBoard::start_parse(ParseTask& task) {
    ChunkSlot& own = slot(task.home);
    if (own.claim != ChunkSlot::Claim::Free) {
        return false;  // the parse before came first and goes on through this chunk
    }
    own.claim = ChunkSlot::Claim::Own;
    PooledState* pooled = take_state();
    CompressorState& s = *pooled->state;
    task.state = &s;
    task.pieces.emplace_back().chunk = task.home;
    task.chunk = task.home;
    s.error_text = nullptr;
    s.owner = &task;
    s.read_callback = read_for_parse;
    s.chosen_level = run_.level;
    s.window_limit = WINDOW_SIZE;
    s.may_slide = 1;
    std::fill(std::begin(s.chain_head), std::end(s.chain_head), 0);
    apply_level_settings(s, run_.level);
    s.found_match_pos = 0;
    s.block_origin = 0;
    s.input_ended = 0;
    if (task.home == 0) {
        return true;  // start_window reads from the input's start
    }
    // The window as the one-thread run has it at the chunk's start (see the file's opening).
    const std::uint64_t start = chunk_start(task.home);
    const std::uint64_t end = std::min(start + WINDOW_HALF, available_.load(std::memory_order_acquire));
    copy_input(start - WINDOW_HALF, end, s.input_window);
    task.base = start - WINDOW_HALF;
    task.read_end = end;
    task.last_cursor = WINDOW_HALF;
    s.cursor = WINDOW_HALF;
    s.bytes_ahead = static_cast<std::uint32_t>(end - start);
    task.record = std::make_shared<Record>();
    task.record->states.assign(settings_.sync_span, 0);
    task.record->items.assign(settings_.sync_span, 0);
    task.recording = true;
    return true;
}

void SpreadBoard::run_parse(ParseTask& task) {
    CompressorState& s = *task.state;
    if (!task.loaded) {
        // First run: load the window (outside the lock; start_parse claimed the chunk).
        task.loaded = true;
        if (task.home == 0) {
            std::uint16_t no_flags = 0;
            s.window_limit = 0;  // start_window's own window: sliding, 65536 bytes
            start_window(s, run_.level, &no_flags);
        } else {
            reset_hash(s, 1);
            link_positions(s, 1, WINDOW_HALF - 1);
        }
        task.next_event = 0;
    }
    task.stop = ParseStop::None;
    ParseBlocks blocks(*this, task);
    const bool ended = task.cancelled.load(std::memory_order_relaxed) ? false : run_lazy(s, task.locals, blocks);

    bool requeue = false;
    {
        std::lock_guard lock(mutex_);
        running_parses_ -= 1;
        note_errors(s);
        if (task.cancelled.load(std::memory_order_relaxed)) {
            task.stop = ParseStop::Cancelled;
        }
        if (ended && task.stop != ParseStop::Cancelled) {
            Piece& piece = task.pieces.back();
            piece.end = Piece::End::Ended;
            piece.loose_literal = task.locals.pending;
        }
        if (ended || task.stop == ParseStop::Cancelled || task.stop == ParseStop::Synced) {
            if (task.recording) {
                // A chunk that ended within its first stretch: the parse before compares
                // with what there is.
                task.recording = false;
                task.record_ready = true;
                for (ParseTask* waiter : task.record_waiters) make_ready(*waiter);
                task.record_waiters.clear();
                requeue = true;
            }
            task.next_record.reset();
            let_go(task);
        } else if (task.stop == ParseStop::WaitData) {
            task.phase = ParseTask::Phase::Waiting;
            if (data_ready(task.data_wanted)) {
                make_ready(task);
                requeue = true;
            } else {
                waiting_data_.push_back(&task);
            }
        } else {
            // WaitRecord: the next chunk's parse has not published its record yet.
            task.phase = ParseTask::Phase::Waiting;
            ParseTask& next = *slot(task.chunk + 1).task;
            if (next.record_ready) {
                make_ready(task);
                requeue = true;
            } else {
                next.record_waiters.push_back(&task);
            }
        }
    }
    progress_.notify_all();
    if (requeue) helpers_.wake();
}

void SpreadBoard::switch_piece(ParseTask& task) {
    task.pieces.back().end = Piece::End::NextPiece;
    task.chunk += 1;
    task.pieces.emplace_back().chunk = task.chunk;
}

void SpreadBoard::publish_record(ParseTask& task) {
    {
        std::lock_guard lock(mutex_);
        task.record_ready = true;
        for (ParseTask* waiter : task.record_waiters) make_ready(*waiter);
        task.record_waiters.clear();
    }
    progress_.notify_all();
    helpers_.wake();
}

bool SpreadBoard::parse_event(ParseTask& task, const CompressorState& s, const LazyLocals& locals, std::uint64_t at) {
    if (task.cancelled.load(std::memory_order_relaxed)) {
        task.stop = ParseStop::Cancelled;
        return true;
    }
    const bool full_lookahead = s.bytes_ahead >= MIN_LOOKAHEAD;
    std::uint64_t next = NO_EVENT;
    if (task.recording) {
        const std::uint64_t start = chunk_start(task.home);
        if (at < start + settings_.sync_span) {
            if (full_lookahead) {
                task.record->states[at - start] = state_word(s, locals);
                task.record->items[at - start] = task.pieces.front().store->count();
            }
            next = at + 1;
        } else {
            task.recording = false;
            publish_record(task);
        }
    }
    const std::uint64_t seam = chunk_start(task.chunk + 1);
    if (at >= seam && !task.comparing) {
        std::lock_guard lock(mutex_);
        // Looked at again under the lock: the stitcher may have passed this parse by since the
        // look above, and then it may also have let the next chunk's record go.
        if (task.cancelled.load(std::memory_order_relaxed)) {
            task.stop = ParseStop::Cancelled;
            return true;
        }
        ChunkSlot& after = slot(task.chunk + 1);
        if (after.claim == ChunkSlot::Claim::Own) {
            if (!after.task->record_ready) {
                task.stop = ParseStop::WaitRecord;
                return true;
            }
            task.comparing = true;
            task.next_record = after.task->record;
        } else {
            if (after.claim == ChunkSlot::Claim::Free) {
                after.claim = ChunkSlot::Claim::Taken;
            }
            switch_piece(task);
        }
    }
    if (task.comparing) {
        const std::uint64_t start = chunk_start(task.chunk + 1);
        const std::uint64_t offset = at - start;
        if (offset < settings_.sync_span) {
            const std::uint64_t theirs = task.next_record->states[offset];
            if (full_lookahead && theirs != 0 && theirs == state_word(s, locals)) {
                std::lock_guard lock(mutex_);
                Piece& piece = task.pieces.back();
                piece.end = Piece::End::Synced;
                piece.synced_chunk = task.chunk + 1;
                piece.synced_from = task.next_record->items[offset];
                piece.sync_offset = static_cast<std::uint32_t>(offset);
                task.stop = ParseStop::Synced;
                return true;
            }
            next = std::min(next, at + 1);
        } else {
            // No agreement within the stretch: this parse goes on through the chunk.
            task.comparing = false;
            task.next_record.reset();
            std::lock_guard lock(mutex_);
            switch_piece(task);
        }
    }
    if (!task.comparing) {
        next = std::min(next, chunk_start(task.chunk + 1));
    }
    const std::uint64_t check_at = task.base + DATA_CHECK_AT;
    if (at >= check_at) {
        if (!data_ready(task.base + REFILL_REACH)) {
            task.data_wanted = task.base + REFILL_REACH;
            task.stop = ParseStop::WaitData;
            return true;
        }
        next = std::min(next, check_at + WINDOW_HALF);
    } else {
        next = std::min(next, check_at);
    }
    task.next_event = next;
    return false;
}

}  // namespace quillon

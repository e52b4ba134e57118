// The parts of a spread run (spread_compressor.h) that its files share: the compact item
// stores of the chunk parses, the parses themselves, the blocks, and the board that holds them.
//
// Locking: SpreadBoard::mutex_ guards every field marked "(lock)" here and in the board. An
// ItemStore is written only by the parse that owns it, and read by others only after that
// parse marked its piece final under the lock; a Record likewise only after record_ready.
#pragma once

#include <atomic>
#include <bit>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "deflate/deflate_internal.h"
#include "deflate/lazy_loop.h"
#include "deflate/spread_compressor.h"

namespace quillon {

// The output area a block's bits go through on their way to the block's job.
inline constexpr std::uint32_t BLOCK_OUT_AREA = 16384;

// Totals of a stretch of items before a given item: where the item begins, and the matches and
// the distance bits (5 plus the extra bits per match: ct_tally's size estimate) before it.
struct ItemPoint {
    std::uint64_t position = 0;
    std::uint64_t matches = 0;
    std::uint64_t cost = 0;
};

// Items of one stretch of a parse, held as compactly as a block holds them, plus the totals
// before every 64th item, so that the totals before any item are found by walking at most 63.
class ItemStore {
public:
    void add_literal(std::uint64_t position, std::uint32_t byte) {
        add(position, byte, false);
        end_ = position + 1;
    }
    void add_match(std::uint64_t position, std::uint32_t length_value, std::uint32_t sd) {
        add(position, length_value, true);
        dists_.push_back(static_cast<std::uint16_t>(sd));
        matches_ += 1;
        cost_ += match_cost(sd);
        end_ = position + length_value + MIN_MATCH;
    }
    std::uint32_t count() const { return count_; }
    // Totals before item index (0 to count()); only for a store with items (count() is where
    // the last item ends).
    ItemPoint point_at(std::uint32_t index) const;
    // Calls item(distance, value) for items from to to - 1 as ct_tally takes them.
    template <typename Item>
    void replay(std::uint32_t from, std::uint32_t to, Item item) const {
        std::uint32_t match = match_index_at(from);
        for (std::uint32_t i = from; i < to; ++i) {
            if (is_match(i)) {
                item(static_cast<std::uint32_t>(dists_[match++]) + 1, values_[i]);
            } else {
                item(0, values_[i]);
            }
        }
    }

    // 5 bits of a fixed distance code plus the extra bits of sd's code (RFC 1951 3.2.5): none
    // for the first four distances, then one more for every doubling.
    static std::uint32_t match_cost(std::uint32_t sd) {
        constexpr std::uint32_t FIXED_DIST_BITS = 5;
        constexpr std::uint32_t EXTRA_FREE = 4;
        return FIXED_DIST_BITS + (sd < EXTRA_FREE ? 0 : static_cast<std::uint32_t>(std::bit_width(sd)) - 2);
    }

private:
    static constexpr std::uint32_t MARK_SPACING = 64;
    struct Mark {
        std::uint64_t position;
        std::uint32_t matches;
        std::uint32_t cost;
    };
    void add(std::uint64_t position, std::uint32_t value, bool match) {
        if (count_ % MARK_SPACING == 0) {
            marks_.push_back({position, matches_, cost_});
        }
        if (count_ % 8 == 0) {
            flags_.push_back(0);
        }
        if (match) {
            flags_.back() = static_cast<std::uint8_t>(flags_.back() | (1u << (count_ % 8)));
        }
        values_.push_back(static_cast<std::uint8_t>(value));
        count_ += 1;
    }
    bool is_match(std::uint32_t i) const { return ((flags_[i / 8] >> (i % 8)) & 1) != 0; }
    std::uint32_t match_index_at(std::uint32_t index) const;

    std::vector<std::uint8_t> values_;  // per item: the literal byte or the match length - 3
    std::vector<std::uint16_t> dists_;  // per match: the distance - 1
    std::vector<std::uint8_t> flags_;   // one bit per item, 1 for a match
    std::vector<Mark> marks_;           // totals before items 0, 64, 128, ...
    std::uint32_t count_ = 0;
    std::uint32_t matches_ = 0;
    std::uint32_t cost_ = 0;
    std::uint64_t end_ = 0;  // where the last item ends
};

// A parse's states at the tops of the steps in its chunk's first sync_span positions, for the
// parse before to compare with (0: no step began there).
struct Record {
    std::vector<std::uint64_t> states;
    std::vector<std::uint32_t> items;  // the parse's item count in its home store at that step
};

// The items a parse recorded while in one chunk (from the chunk's seam, or the parse's start).
struct Piece {
    enum class End { Open, NextPiece, Synced, Ended };
    std::uint32_t chunk = 0;
    std::shared_ptr<ItemStore> store = std::make_shared<ItemStore>();
    End end = End::Open;             // (lock) why the parse left it; Open while it is in it
    std::uint32_t synced_chunk = 0;  // Synced: the chunk whose own parse goes on from here
    std::uint32_t synced_from = 0;   // Synced: that parse's item in its home store where it goes on
    std::uint32_t sync_offset = 0;   // Synced: positions from that chunk's start to the agreement
    bool loose_literal = false;      // Ended: the last item is the literal recorded after the loop
};

// Why a parse stopped at the top of a step.
enum class ParseStop { None, Cancelled, Synced, WaitData, WaitRecord };

// One parse: of a chunk from its start (home), or of the whole input from 0 (home 0).
struct ParseTask {
    explicit ParseTask(std::uint32_t home_chunk) : home(home_chunk) {}
    enum class Phase { Queued, Running, Waiting, Done };

    const std::uint32_t home;
    SpreadBoard* board = nullptr;
    std::atomic<bool> cancelled{false};      // set (under the lock) once its items are known useless
    Phase phase = Phase::Queued;             // (lock)
    bool record_ready = false;               // (lock)
    std::shared_ptr<Record> record;          // written by its parse until record_ready
    std::vector<ParseTask*> record_waiters;  // (lock) parses before that wait for the record
    std::deque<Piece> pieces;                // (lock) appended by its parse; a deque keeps references

    // Its parse's own, kept while it waits between runs:
    CompressorState* state = nullptr;
    bool loaded = false;  // its window was loaded
    LazyLocals locals;
    std::uint64_t base = 0;                     // input position of window position 0
    std::uint32_t last_cursor = 0;              // the cursor at the last look, to notice slides
    std::uint64_t read_end = 0;                 // input position of the next byte to read into the window
    std::uint64_t next_event = 0;               // the next step top that needs a look by parse_event
    std::uint32_t chunk = 0;                    // the chunk it parses now
    bool recording = false;                     // its record is being taken
    bool comparing = false;                     // it compares with the next chunk's record
    std::shared_ptr<const Record> next_record;  // while comparing
    ParseStop stop = ParseStop::None;
    std::uint64_t data_wanted = 0;  // WaitData: the input position it needs read
};

// A run of items and the block they make, encoded on any thread.
struct Span {
    std::shared_ptr<ItemStore> store;
    std::uint32_t from = 0;
    std::uint32_t to = 0;
};
struct BlockJob {
    std::vector<Span> spans;
    std::uint64_t start = 0;    // input position of its first byte
    std::uint32_t length = 0;   // input bytes
    bool data_present = false;  // the one-thread run still had its bytes in the window
    bool is_final = false;
    // The result, set before done (lock):
    bool done = false;
    BlockForm form;
    std::vector<std::uint8_t> bytes;  // a coded block's whole bytes
    std::uint32_t tail_value = 0;     // and its last bits
    int tail_bits = 0;
};

class SpreadBoard {
public:
    SpreadBoard(CompressorState& coordinator, const CompressionRun& run, SpreadHelpers& helpers,
                const SpreadSettings& settings);
    ~SpreadBoard();
    SpreadBoard(const SpreadBoard&) = delete;
    SpreadBoard& operator=(const SpreadBoard&) = delete;

    // The calling thread's part: reads, stitches, joins and works; returns the run's size.
    std::uint32_t compress();
    void help();
    bool wants_help() const { return ready_count_.load(std::memory_order_relaxed) > 0; }
    const SpreadReport& report() const { return report_; }

    // For the parses (spread_parse.cpp):
    bool parse_event(ParseTask& task, const CompressorState& s, const LazyLocals& locals, std::uint64_t at);
    std::uint32_t read_for(ParseTask& task, std::uint8_t* destination, std::uint32_t maximum);

private:
    struct ChunkSlot {
        std::shared_ptr<const std::vector<std::uint8_t>> bytes;     // (lock) null before read and once written
        enum class Claim { Free, Own, Taken } claim = Claim::Free;  // (lock)
        std::unique_ptr<ParseTask> task;                            // (lock) its own parse, once posted
    };
    struct PooledState {
        CompressorState* state = nullptr;
        std::unique_ptr<std::uint8_t[]> out_area;  // a block's bits on their way to its job
        std::uint16_t no_attributes = 0;
    };
    struct FedSpan {
        Span span;
        std::uint64_t first;  // index of span.from in the stitched stream
        ItemPoint offset;     // stitched totals minus the store's own at span.from
    };

    std::uint64_t chunk_start(std::uint32_t chunk) const { return std::uint64_t{chunk} * settings_.chunk_size; }
    ChunkSlot& slot(std::uint32_t chunk);  // (lock) grows the slots as needed
    bool data_ready(std::uint64_t position) const {
        return input_ended_.load(std::memory_order_acquire) || available_.load(std::memory_order_acquire) >= position;
    }

    // spread_parse.cpp
    void run_parse(ParseTask& task);
    bool start_parse(ParseTask& task);   // (lock)
    void switch_piece(ParseTask& task);  // (lock)
    void publish_record(ParseTask& task);
    // Copies input bytes from to to - 1; false when some were written out already (lock).
    bool copy_input(std::uint64_t from, std::uint64_t to, std::uint8_t* destination);

    // spread_stitch.cpp
    void stitch();  // (lock)
    void feed(const Span& span);
    void scan_blocks();
    ItemPoint point(std::uint64_t item) const;
    void close_block_at(std::uint64_t end_item, bool is_final);
    std::uint64_t window_base_at(std::uint64_t cursor) const;
    void encode_block(BlockJob& job, PooledState* pooled_state);

    // spread_run.cpp
    bool read_chunk();
    void post_parse(std::uint32_t chunk);  // (lock)
    bool run_one_task(std::unique_lock<std::mutex>& lock, bool parses_too);
    void join(BlockJob& job);
    void cancel(ParseTask& task);  // (lock)
    // (lock) A parse that runs no more: its state goes back; a cancelled one's items go too.
    void let_go(ParseTask& task);
    void make_ready(ParseTask& task);  // (lock)
    // (lock) A free state, made when none is free; false when it cannot be made.
    bool have_state();
    PooledState* take_state();                     // (lock) after have_state
    void give_back_state(CompressorState* state);  // (lock)
    void note_errors(CompressorState& s);          // (lock)

    CompressorState& coordinator_;
    const CompressionRun run_;
    SpreadHelpers& helpers_;
    const SpreadSettings settings_;

    mutable std::mutex mutex_;
    std::condition_variable progress_;                  // the calling thread waits here for work to finish
    std::deque<ChunkSlot> slots_;                       // (lock) by chunk
    std::atomic<std::uint64_t> available_{0};           // input bytes read so far
    std::atomic<bool> input_ended_{false};              // every byte is read: available_ is the size
    std::uint32_t chunks_held_ = 0;                     // (lock) slots with bytes
    std::uint32_t first_held_ = 0;                      // (lock) the oldest slot that may hold bytes
    std::map<std::uint32_t, ParseTask*> ready_parses_;  // (lock) by home chunk
    std::deque<BlockJob*> ready_blocks_;                // (lock)
    std::atomic<std::uint32_t> ready_count_{0};         // both ready lists together
    std::vector<ParseTask*> waiting_data_;              // (lock)
    std::uint32_t running_parses_ = 0;                  // (lock)
    std::vector<std::unique_ptr<PooledState>> pool_;    // (lock) every state made
    std::vector<PooledState*> free_states_;             // (lock)
    const char* error_ = nullptr;                       // (lock) the last failed check of a task
    bool finishing_ = false;                            // (lock) no more tasks are started
    bool out_of_memory_ = false;                        // (lock) a state could not be made
    SpreadReport report_;                               // (lock)

    // The stitcher's, on the calling thread (lock):
    ParseTask* stitch_task_ = nullptr;  // the parse whose pieces are the stream now
    std::size_t stitch_piece_ = 0;
    std::uint32_t stitch_from_ = 0;
    bool stream_complete_ = false;
    bool loose_literal_ = false;
    std::deque<FedSpan> fed_;                       // spans from the open block's start on
    std::uint64_t fed_end_ = 0;                     // items fed
    ItemPoint fed_totals_;                          // the stitched totals before item fed_end_
    std::uint64_t block_first_ = 0;                 // the open block's first item
    std::uint32_t block_checked_ = 0;               // items of the open block already checked
    std::deque<std::unique_ptr<BlockJob>> blocks_;  // waiting to be joined, in order
    bool final_block_made_ = false;
};

}  // namespace quillon

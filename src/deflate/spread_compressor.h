// One entry compressed on several threads into exactly the stream that one thread writes.
//
// The input is cut into chunks. A parse of each chunk starts at the chunk's start with the 32 KiB
// before it already linked into the hash chains, so it finds the same matches as the one-thread
// run there; it only lacks the one-thread run's lazy state at that position. The parse of the
// chunk before goes on past its end and compares its state, step by step, with the states the
// next chunk's parse recorded at the same positions; where they agree, both make the same
// decisions from there on and the next parse's items from that step on are the one-thread
// items. Where they never agree within the chunk's first stretch, the parse before simply goes
// on through the chunk. The block boundaries are then found on the stitched item stream with
// ct_tally's own rules, each block's codes are built and its bits sent on any thread, and the
// blocks' bit strings are joined at their exact bit offsets.
#pragma once

#include <cstdint>

#include "deflate/compressor.h"

namespace quillon {

class SpreadBoard;

// The threads that help a spread run, as its caller provides them.
class SpreadHelpers {
public:
    virtual ~SpreadHelpers() = default;
    // The run's work can be shared from now on: threads that are idle may call
    // help_spread_run(board) whenever spread_run_wants_help(board) holds.
    virtual void offer(SpreadBoard& board) = 0;
    // New work may be waiting: wake idle threads to look. Called without any lock of the run.
    virtual void wake() = 0;
    // The run ends: returns once no thread is inside help_spread_run(board), and none enters
    // it again.
    virtual void withdraw(SpreadBoard& board) = 0;
    // Threads that may help besides the calling one (sizes the work kept in flight).
    virtual unsigned helper_count() const = 0;
};

// Runs work of the run until none is waiting; returns at once when there is none.
void help_spread_run(SpreadBoard& board);
// Whether work of the run waits for a thread (lock-free; may be stale).
bool spread_run_wants_help(const SpreadBoard& board);

// The cut of the input, settable for tests (small chunks show the seams).
struct SpreadSettings {
    // Bytes per chunk: a multiple of 32768 (a chunk then starts where the one-thread run's
    // window holds exactly the 32 KiB before it), at least 65536.
    std::uint32_t chunk_size = 1u << 19;
    // Positions after a chunk's start over which the parse before looks for agreement: at most
    // half the chunk, and below 32506, so that no window slides in that stretch.
    std::uint32_t sync_span = 16384;
    // Chunks read ahead of the oldest one not yet written, beyond one per thread.
    std::uint32_t extra_chunks = 2;
};

// How a run's chunks met (for tests and benchmarks).
struct SpreadReport {
    std::uint32_t chunks = 0;         // chunks read
    std::uint32_t synced = 0;         // seams where the parse before agreed with the next parse
    std::uint32_t passed = 0;         // seams where it did not within sync_span and went on
    std::uint32_t taken_over = 0;     // chunks whose own parse had not started when the parse before came
    std::uint64_t sync_distance = 0;  // sum over synced seams of positions from the chunk start to agreement
    std::uint32_t worst_sync = 0;     // the longest of them
    std::uint32_t blocks = 0;         // blocks of the stream
};

// The entries a spread run takes: a lazy level and no text detection (its word would be the
// last block's, which the run cannot tell in order).
bool spread_supported(const CompressionRun& run);

// Compresses the input of run exactly as compress_entry(state, run) does, into the same stream
// and with the same result, its work spread over the calling thread and helpers. Reads the
// input and calls run.flush only on the calling thread. state is the caller's (its error text
// tells of a failed internal check, as after compress_entry); the run allocates its chunks,
// item buffers and one CompressorState per thread that works at a time. report (optional)
// receives how the chunks met. Only when spread_supported(run).
std::uint32_t compress_entry_spread(CompressorState& state, const CompressionRun& run, SpreadHelpers& helpers,
                                    const SpreadSettings& settings = {}, SpreadReport* report = nullptr);

}  // namespace quillon

// A spread run's board: the calling thread reads the input chunk by chunk, hands out the
// chunk parses and block encodings to whichever thread is free (helpers and itself), stitches
// the parses' items in order and joins the encoded blocks into the output.
//
// Memory stays bounded: at most one chunk per thread plus settings.extra_chunks are held (more
// only while the block being gathered spans more, which needs input that compresses some
// hundredfold), a chunk is let go once every block over it is written, and an item store once
// its blocks are encoded. Nothing waits inside a task: a parse that needs input not read yet, or the record of
// the next chunk's parse, stops at the top of a step and goes back to the queue when that comes,
// so every thread, the reading one included, may run any task.
#include <algorithm>

#include "deflate/bit_output.h"
#include "deflate/spread_internal.h"

namespace quillon {

namespace {

constexpr std::uint16_t CLASSIFY_TEXT = 0xFFFF;  // an attributes word that asks for text detection
// Below this many helpers the reading thread parses too; with more, it keeps to reading,
// stitching and joining (and short block encodings), so that the others never wait for input.
constexpr unsigned HELPERS_THAT_NEED_THE_READER = 4;
constexpr std::uint32_t MIN_CHUNK = 2 * WINDOW_HALF;

SpreadSettings checked(SpreadSettings settings) {
    settings.chunk_size = std::max(MIN_CHUNK, settings.chunk_size / WINDOW_HALF * WINDOW_HALF);
    settings.sync_span =
        std::clamp<std::uint32_t>(settings.sync_span, 1, std::min(settings.chunk_size / 2, MAX_DISTANCE - 1));
    return settings;
}

}  // namespace

bool spread_supported(const CompressionRun& run) {
    return run.level >= FIRST_LAZY_LEVEL && run.level <= HIGHEST_LEVEL && run.out_capacity >= 2 &&
           (run.internal_attributes == nullptr || *run.internal_attributes != CLASSIFY_TEXT);
}

void help_spread_run(SpreadBoard& board) { board.help(); }

bool spread_run_wants_help(const SpreadBoard& board) { return board.wants_help(); }

std::uint32_t compress_entry_spread(CompressorState& state, const CompressionRun& run, SpreadHelpers& helpers,
                                    const SpreadSettings& settings, SpreadReport* report) {
    SpreadBoard board(state, run, helpers, settings);
    const std::uint32_t size = board.compress();
    if (report != nullptr) {
        *report = board.report();
    }
    return size;
}

SpreadBoard::SpreadBoard(CompressorState& coordinator, const CompressionRun& run, SpreadHelpers& helpers,
                         const SpreadSettings& settings)
    : coordinator_(coordinator), run_(run), helpers_(helpers), settings_(checked(settings)) {}

SpreadBoard::~SpreadBoard() {
    for (auto& pooled_state : pool_) {
        destroy_compressor(pooled_state->state);
    }
}

SpreadBoard::ChunkSlot& SpreadBoard::slot(std::uint32_t chunk) {
    while (slots_.size() <= chunk) {
        slots_.emplace_back();
    }
    return slots_[chunk];
}

bool SpreadBoard::have_state() {
    if (!free_states_.empty()) {
        return true;
    }
    auto pooled_state = std::make_unique<PooledState>();
    pooled_state->state = create_compressor();
    pooled_state->out_area.reset(new (std::nothrow) std::uint8_t[BLOCK_OUT_AREA]);
    if (pooled_state->state == nullptr || pooled_state->out_area == nullptr) {
        destroy_compressor(pooled_state->state);
        out_of_memory_ = true;
        finishing_ = true;
        return false;
    }
    CompressorState& s = *pooled_state->state;
    s.chosen_level = run_.level;
    forget_fixed_codes(s);
    ct_init(s, &pooled_state->no_attributes);
    free_states_.push_back(pooled_state.get());
    pool_.push_back(std::move(pooled_state));
    return true;
}

SpreadBoard::PooledState* SpreadBoard::take_state() {
    PooledState* pooled_state = free_states_.back();
    free_states_.pop_back();
    return pooled_state;
}

void SpreadBoard::give_back_state(CompressorState* state) {
    if (state == nullptr) {
        return;
    }
    for (auto& pooled_state : pool_) {
        if (pooled_state->state == state) {
            free_states_.push_back(pooled_state.get());
        }
    }
}

void SpreadBoard::note_errors(CompressorState& s) {
    if (s.error_text != nullptr) {
        error_ = s.error_text;
        s.error_text = nullptr;
    }
}

void SpreadBoard::make_ready(ParseTask& task) {
    task.phase = ParseTask::Phase::Queued;
    ready_parses_[task.home] = &task;
    ready_count_.fetch_add(1, std::memory_order_relaxed);
}

void SpreadBoard::post_parse(std::uint32_t chunk) {
    ChunkSlot& own = slot(chunk);
    own.task = std::make_unique<ParseTask>(chunk);
    own.task->board = this;
    make_ready(*own.task);
}

void SpreadBoard::let_go(ParseTask& task) {
    give_back_state(task.state);
    task.state = nullptr;
    task.phase = ParseTask::Phase::Done;
    if (task.cancelled.load(std::memory_order_relaxed)) {
        // Nothing of it is stitched: its items and record are of no use.
        task.pieces.clear();
        task.record.reset();
        task.next_record.reset();
    }
}

void SpreadBoard::cancel(ParseTask& task) {
    task.cancelled.store(true, std::memory_order_relaxed);
    if (task.phase == ParseTask::Phase::Done) {
        let_go(task);
        return;
    }
    if (task.phase == ParseTask::Phase::Running) {
        return;  // a running parse sees the flag at its next look
    }
    if (task.phase == ParseTask::Phase::Queued) {
        ready_parses_.erase(task.home);
        ready_count_.fetch_sub(1, std::memory_order_relaxed);
    } else {
        std::erase(waiting_data_, &task);
        if (task.chunk + 1 < slots_.size() && slots_[task.chunk + 1].task != nullptr) {
            std::erase(slots_[task.chunk + 1].task->record_waiters, &task);
        }
    }
    let_go(task);
}

bool SpreadBoard::run_one_task(std::unique_lock<std::mutex>& lock, bool parses_too) {
    if (finishing_) {
        return false;
    }
    if (!ready_blocks_.empty()) {
        if (!have_state()) {
            return false;
        }
        BlockJob& job = *ready_blocks_.front();
        ready_blocks_.pop_front();
        ready_count_.fetch_sub(1, std::memory_order_relaxed);
        PooledState* pooled_state = take_state();
        lock.unlock();
        encode_block(job, pooled_state);
        lock.lock();
        return true;
    }
    if (!parses_too || ready_parses_.empty()) {
        return false;
    }
    if (!have_state()) {
        return false;
    }
    ParseTask& task = *ready_parses_.begin()->second;
    ready_parses_.erase(ready_parses_.begin());
    ready_count_.fetch_sub(1, std::memory_order_relaxed);
    if (task.cancelled.load(std::memory_order_relaxed) || (!task.loaded && !start_parse(task))) {
        let_go(task);
        return true;
    }
    task.phase = ParseTask::Phase::Running;
    running_parses_ += 1;
    lock.unlock();
    run_parse(task);
    lock.lock();
    return true;
}

void SpreadBoard::help() {
    std::unique_lock lock(mutex_);
    while (run_one_task(lock, true)) {
    }
}

bool SpreadBoard::read_chunk() {
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(settings_.chunk_size);
    std::uint32_t got = 0;
    bool ended = false;
    while (got < settings_.chunk_size) {
        const std::uint32_t n = run_.read(coordinator_, bytes->data() + got, settings_.chunk_size - got);
        if (n == 0 || n == READ_ENDED) {
            ended = true;
            break;
        }
        got += n;
    }
    bytes->resize(got);
    {
        std::lock_guard lock(mutex_);
        const std::uint32_t chunk = report_.chunks;
        if (got > 0) {
            slot(chunk).bytes = std::move(bytes);
            chunks_held_ += 1;
            report_.chunks += 1;
        }
        available_.store(available_.load(std::memory_order_relaxed) + got, std::memory_order_release);
        if (ended) {
            input_ended_.store(true, std::memory_order_release);
        }
        // A last chunk too short to agree within is parsed by the parse before it.
        if (chunk == 0 || (got > 0 && !(ended && got < settings_.sync_span))) {
            post_parse(chunk);
        }
        for (std::size_t i = 0; i < waiting_data_.size();) {
            ParseTask& task = *waiting_data_[i];
            if (data_ready(task.data_wanted)) {
                waiting_data_.erase(waiting_data_.begin() + static_cast<std::ptrdiff_t>(i));
                make_ready(task);
            } else {
                ++i;
            }
        }
    }
    helpers_.wake();
    return ended;
}

void SpreadBoard::join(BlockJob& job) {
    CompressorState& s = coordinator_;
    if (job.form.kind == BlockForm::Stored) {
        std::vector<std::uint8_t> data(job.length);
        {
            std::lock_guard lock(mutex_);
            copy_input(job.start, job.start + job.length, data.data());
        }
        emit_stored_block(s, data.data(), job.length, job.is_final);
    } else {
        append_bit_string(s, job.bytes.data(), static_cast<std::uint32_t>(job.bytes.size()), job.tail_value,
                          job.tail_bits);
        count_coded_bits(s, job.form.coded_bits);
    }
    check_block_size(s);
}

std::uint32_t SpreadBoard::compress() {
    CompressorState& s = coordinator_;
    s.error_text = nullptr;
    s.read_callback = run_.read;
    s.flush_callback = run_.flush;
    s.owner = run_.owner;
    s.chosen_level = run_.level;
    start_bit_output(s, run_.out_area, run_.out_capacity);
    if (run_.flags != nullptr) {
        *run_.flags |= level_flag_bits(run_.level);
    }
    const unsigned helpers = helpers_.helper_count();
    const std::uint32_t chunks_to_hold = helpers + 1 + settings_.extra_chunks;
    helpers_.offer(*this);

    std::uint32_t size = 0;
    bool done = false;
    std::unique_lock lock(mutex_);
    while (!done && !out_of_memory_) {
        if (!input_ended_.load(std::memory_order_relaxed) && chunks_held_ < chunks_to_hold) {
            lock.unlock();
            read_chunk();
            lock.lock();
            continue;
        }
        const std::size_t blocks_before = ready_blocks_.size();
        stitch();
        if (ready_blocks_.size() > blocks_before) {
            lock.unlock();
            helpers_.wake();
            lock.lock();
        }
        bool joined = false;
        while (!blocks_.empty() && blocks_.front()->done) {
            std::unique_ptr<BlockJob> job = std::move(blocks_.front());
            blocks_.pop_front();
            lock.unlock();
            join(*job);
            if (job->is_final) {
                size = finish_stream(s);
                done = true;
            }
            lock.lock();
            // Chunks wholly before the next block are needed by no one any more.
            const std::uint64_t written = job->start + job->length;
            while (first_held_ < slots_.size() && chunk_start(first_held_ + 1) <= written) {
                if (slots_[first_held_].bytes != nullptr) {
                    slots_[first_held_].bytes.reset();
                    chunks_held_ -= 1;
                }
                first_held_ += 1;
            }
            joined = true;
        }
        if (done || joined) {
            continue;
        }
        const bool parses_too = helpers < HELPERS_THAT_NEED_THE_READER || running_parses_ == 0;
        if (run_one_task(lock, parses_too)) {
            continue;
        }
        // A parse that waits for input past the chunks held is the stream's own when a block
        // spans those chunks (highly compressible input): it gets its input all the same.
        if (!input_ended_.load(std::memory_order_relaxed) && !waiting_data_.empty()) {
            lock.unlock();
            read_chunk();
            lock.lock();
            continue;
        }
        progress_.wait(lock);
    }

    // Whatever still runs or waits is of no use now.
    finishing_ = true;
    for (ChunkSlot& held : slots_) {
        if (held.task != nullptr) {
            cancel(*held.task);
        }
    }
    lock.unlock();
    helpers_.withdraw(*this);
    lock.lock();
    progress_.wait(lock, [&] { return running_parses_ == 0; });
    if (out_of_memory_) {
        record_error(s, "spread: out of memory");
    } else if (error_ != nullptr) {
        record_error(s, error_);
    }
    return size;
}

}  // namespace quillon

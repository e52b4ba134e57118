// Helpers of the compressor tests (see deflate_test_support.h).
#include "deflate_test_support.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace quillon::test {

namespace {

// Runs the compressor over bytes held in memory, records what comes back in a RunResult, and
// builds repeatable inputs for the tests. Each run passes the address of a stack RunContext as
// owner, through which read_input feeds the input in pieces and flush_output collects the stream.
// Single-thread runs also hook observe_block into the state to turn each closed block into tokens.
// Spread runs pass a ThreadHelpers object instead, whose threads live from offer to withdraw.
constexpr std::uint32_t OUT_AREA = 16384;

struct RunContext {
    const Bytes* input;
    std::size_t position;
    std::uint32_t read_size;
    RunResult* result;
    const std::uint8_t* area;
    const std::uint8_t* window;
};

// Hands over the smallest of the bytes left, the room offered and read_size: 10 bytes with
// read_size 4 arrive as 4, 4 and 2, then 0 once nothing is left.
std::uint32_t read_input(CompressorState& state, std::uint8_t* destination, std::uint32_t maximum) {
    auto* ctx = static_cast<RunContext*>(compressor_owner(state));
    const std::size_t left = ctx->input->size() - ctx->position;
    const std::size_t n = std::min<std::size_t>({left, maximum, ctx->read_size});
    // An empty vector's data() may be null, which memcpy must not be given even for a length of
    // zero.
    if (n != 0) {
        std::memcpy(destination, ctx->input->data() + ctx->position, n);
        ctx->position += n;
    }
    return static_cast<std::uint32_t>(n);
}

void flush_output(void* owner, const std::uint8_t* bytes, std::uint32_t& count) {
    auto* ctx = static_cast<RunContext*>(owner);
    RunResult& r = *ctx->result;
    r.flush_counts.push_back(count);
    if (bytes == ctx->area) {
        r.largest_area_flush = std::max(r.largest_area_flush, count);
        if (count > OUT_AREA) {
            r.flush_pointers_ok = false;
        }
    } else if (bytes < ctx->window || bytes + count > ctx->window + WINDOW_SIZE) {
        r.flush_pointers_ok = false;
    }
    r.stream.insert(r.stream.end(), bytes, bytes + count);
    // count is the caller's own variable; zeroing it reports the bytes as taken.
    count = 0;
}

void observe_block(const CompressorState& s, void* context) {
    auto* r = static_cast<RunResult*>(context);
    BlockRecord block;
    // Distances are stored for matches only, so they need an index of their own beside i.
    std::uint32_t match = 0;
    for (std::uint32_t i = 0; i < s.item_count; ++i) {
        // One flag bit per item, lowest bit first: item 10 is bit 2 of byte 1.
        const bool is_match = (s.item_flags[i / 8] >> (i % 8)) & 1;
        if (is_match) {
            // Distances are stored less one and lengths less three, so a stored 0 and 255 mean
            // distance 1 and length 258.
            const Token t{s.item_dists[match++] + 1u, s.item_bytes[i] + 3u};
            block.input_bytes += t.value;
            block.tokens.push_back(t);
        } else {
            block.tokens.push_back(Token{0, s.item_bytes[i]});
            block.input_bytes += 1;
        }
    }
    r->blocks.push_back(std::move(block));
}

// Xorshift step on the caller's state. A state of zero would stay zero and make every draw the
// same.
std::uint32_t next_random(std::uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

}  // namespace

RunResult compress_bytes(const Bytes& input, int level, std::uint32_t read_size, CompressorState* state,
                         std::uint16_t attributes) {
    std::unique_ptr<CompressorState, void (*)(CompressorState*)> fresh(nullptr, destroy_compressor);
    if (state == nullptr) {
        fresh.reset(create_compressor());
        state = fresh.get();
    }
    RunResult result;
    std::vector<std::uint8_t> area(OUT_AREA);
    RunContext ctx{&input, 0, read_size, &result, area.data(), state->input_window};
    state->block_observer = observe_block;
    state->observer_context = &result;

    CompressionRun run;
    run.owner = &ctx;
    run.read = read_input;
    run.flush = flush_output;
    run.out_area = area.data();
    run.out_capacity = OUT_AREA;
    run.level = level;
    result.attributes = attributes;
    run.internal_attributes = &result.attributes;
    run.flags = &result.flags;
    result.size = compress_entry(*state, run);
    result.error = std::string(error_text(*state));
    // The context points at the local result, so a state the caller uses again must not keep it.
    state->block_observer = nullptr;
    state->observer_context = nullptr;
    return result;
}

namespace {

// Helper threads for a spread run: each looks for work whenever woken and helps while there is.
class ThreadHelpers final : public SpreadHelpers {
public:
    explicit ThreadHelpers(unsigned count) : count_(count) {}
    void offer(SpreadBoard& board) override {
        board_ = &board;
        for (unsigned i = 0; i < count_; ++i) {
            threads_.emplace_back([this] { help_while_wanted(); });
        }
    }
    void wake() override {
        {
            std::lock_guard lock(mutex_);
            // Counted under the mutex, so a helper that has just found no work cannot fall asleep
            // past this wake.
            ++wakes_;
        }
        woken_.notify_all();
    }
    void withdraw(SpreadBoard&) override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        woken_.notify_all();
        // Joined with the mutex released, because each thread needs it to leave its loop. After
        // this no helper thread touches the board.
        for (std::thread& thread : threads_) thread.join();
        threads_.clear();
    }
    unsigned helper_count() const override { return count_; }

private:
    void help_while_wanted() {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            if (spread_run_wants_help(*board_)) {
                // Helping runs without the lock, so other threads can work, wake and stop
                // meanwhile. The loop then looks again, which covers wakes that came during the
                // work.
                lock.unlock();
                help_spread_run(*board_);
                lock.lock();
                continue;
            }
            // The lock has been held since the look for work, so any later wake changes the count
            // and ends the wait.
            const std::uint64_t seen = wakes_;
            woken_.wait(lock, [&] { return stopping_ || wakes_ != seen; });
        }
    }

    const unsigned count_;
    SpreadBoard* board_ = nullptr;
    std::vector<std::thread> threads_;
    std::mutex mutex_;  // guards wakes_ and stopping_
    std::condition_variable woken_;
    std::uint64_t wakes_ = 0;
    bool stopping_ = false;
};

}  // namespace

RunResult compress_bytes_spread(const Bytes& input, int level, unsigned helpers, const SpreadSettings& settings,
                                SpreadReport* report) {
    std::unique_ptr<CompressorState, void (*)(CompressorState*)> state(create_compressor(), destroy_compressor);
    RunResult result;
    std::vector<std::uint8_t> area(OUT_AREA);
    // This read size never limits a read, leaving only the maximum the compressor asks for. No
    // observer is set, so blocks stays empty.
    RunContext ctx{&input, 0, 0xFFFFFFFFu, &result, area.data(), nullptr};
    CompressionRun run;
    run.owner = &ctx;
    run.read = read_input;
    run.flush = flush_output;
    run.out_area = area.data();
    run.out_capacity = OUT_AREA;
    run.level = level;
    run.internal_attributes = &result.attributes;
    run.flags = &result.flags;
    // Threads started by offer must be joined through withdraw before this object goes, since
    // destroying a joinable std::thread ends the program.
    ThreadHelpers threads(helpers);
    result.size = compress_entry_spread(*state, run, threads, settings, report);
    result.error = std::string(error_text(*state));
    return result;
}

std::vector<Token> all_tokens(const RunResult& run) {
    std::vector<Token> tokens;
    for (const auto& block : run.blocks) {
        tokens.insert(tokens.end(), block.tokens.begin(), block.tokens.end());
    }
    return tokens;
}

Bytes text_bytes(std::size_t size, std::uint32_t seed) {
    static const char* const words[] = {"the",    "compressor", "window", "of",    "match", "a",
                                        "block",  "literal",    "and",    "hash",  "to",    "chain",
                                        "stream", "archive",    "entry",  "bytes", "is",    "code"};
    std::uint32_t state = seed * 2654435761u + 7;
    Bytes out;
    out.reserve(size);
    while (out.size() < size) {
        const char* w = words[next_random(state) % (sizeof words / sizeof words[0])];
        out.insert(out.end(), w, w + std::strlen(w));
        out.push_back(next_random(state) % 11 == 0 ? '\n' : ' ');
    }
    out.resize(size);
    return out;
}

Bytes mixed_bytes(std::size_t size, std::uint32_t seed) {
    std::uint32_t state = seed * 2654435761u + 3;
    Bytes out;
    out.reserve(size);
    while (out.size() < size) {
        const std::uint32_t kind = next_random(state) % 4;
        const std::size_t len = 1 + next_random(state) % 3000;
        if (kind == 0) {
            Bytes t = text_bytes(len, next_random(state));
            out.insert(out.end(), t.begin(), t.end());
        } else if (kind == 1) {
            out.insert(out.end(), len, static_cast<std::uint8_t>(next_random(state)));
        } else if (kind == 2) {
            Bytes r = random_bytes(len, next_random(state));
            out.insert(out.end(), r.begin(), r.end());
        } else if (!out.empty()) {
            // Up to 40000 back, farther than the 32506 bytes a match may reach, so some repeats
            // have their source out of range.
            const std::size_t back = 1 + next_random(state) % std::min<std::size_t>(out.size(), 40000);
            const std::size_t from = out.size() - back;
            for (std::size_t i = 0; i < len; ++i) {
                // Copied byte by byte, since the source may run into bytes just added: back 2 and
                // len 5 after "ab" add "ababa".
                out.push_back(out[from + i]);
            }
        }
    }
    out.resize(size);
    return out;
}

Bytes repeat_byte(std::size_t size, std::uint8_t value) { return Bytes(size, value); }

Bytes repeat_text(const std::string& unit, std::size_t size) {
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i) {
        // unit must not be empty unless size is 0, as the index is taken modulo its length.
        out[i] = static_cast<std::uint8_t>(unit[i % unit.size()]);
    }
    return out;
}

}  // namespace quillon::test

// The stitched item stream of a spread run: following the parses that make it, finding its
// block boundaries with ct_tally's rules, and encoding each block on any thread.
//
// A block closes after the item whose tally says so: at 32767 items, or at 4096, 8192, ...
// items when fewer than half of them are matches and the estimated coded size (8 bits per
// item plus the distance bits) is below half the input bytes from the block's start to the
// cursor of that tally, which stands one past the item's first byte. The last item of a run
// that ends with a pending literal is recorded after the loop, and its tally's answer is not
// used. The totals these rules need come from the item stores' marks, so each check costs a
// walk of at most 63 items whatever the block's size.
//
// A block may be stored only while its first byte is still in the one-thread run's window
// when it closes. The window slides by 32768 at the first step end where the cursor stands at
// or past 65274 in the window and the window gets refilled: with the window full that is past
// 65274, near the input's end (fewer than 262 bytes ahead) already at 65274. window_base_at
// gives the window's start at any cursor from those rules.
#include <algorithm>

#include "deflate/bit_output.h"
#include "deflate/block_recorder.h"
#include "deflate/spread_internal.h"

namespace quillon {

namespace {

void append_to_bytes(void* owner, const std::uint8_t* bytes, std::uint32_t& count) {
    auto& out = *static_cast<std::vector<std::uint8_t>*>(owner);
    out.insert(out.end(), bytes, bytes + count);
    count = 0;
}

// The next item count of a block at which ct_tally looks for a close, after checked.
std::uint32_t next_check(std::uint32_t checked) {
    const std::uint32_t next = (checked / EARLY_CLOSE_STEP + 1) * EARLY_CLOSE_STEP;
    return next < MAX_ITEMS ? next : MAX_ITEMS;
}

}  // namespace

ItemPoint ItemStore::point_at(std::uint32_t index) const {
    if (index == count_) {
        return {end_, matches_, cost_};
    }
    const Mark& mark = marks_[index / MARK_SPACING];
    ItemPoint point{mark.position, mark.matches, mark.cost};
    std::uint32_t match = mark.matches;
    for (std::uint32_t i = index / MARK_SPACING * MARK_SPACING; i < index; ++i) {
        if (is_match(i)) {
            point.position += values_[i] + MIN_MATCH;
            point.matches += 1;
            point.cost += match_cost(dists_[match++]);
        } else {
            point.position += 1;
        }
    }
    return point;
}

std::uint32_t ItemStore::match_index_at(std::uint32_t index) const {
    if (index == count_) {
        return matches_;
    }
    std::uint32_t match = marks_[index / MARK_SPACING].matches;
    for (std::uint32_t i = index / MARK_SPACING * MARK_SPACING; i < index; ++i) {
        match += is_match(i) ? 1 : 0;
    }
    return match;
}

void SpreadBoard::stitch() {
    if (stream_complete_) {
        return;
    }
    if (stitch_task_ == nullptr) {
        ChunkSlot& first = slot(0);
        if (first.task == nullptr) {
            return;
        }
        stitch_task_ = first.task.get();
    }
    for (;;) {
        ParseTask& task = *stitch_task_;
        if (stitch_piece_ >= task.pieces.size() || task.pieces[stitch_piece_].end == Piece::End::Open) {
            return;
        }
        Piece& piece = task.pieces[stitch_piece_];
        feed({piece.store, stitch_from_, piece.store->count()});
        piece.store.reset();  // its items live on in the blocks made of them
        switch (piece.end) {
            case Piece::End::NextPiece: {
                // The stream went on through the next chunk: that chunk's own parse is useless.
                ChunkSlot& after = slot(piece.chunk + 1);
                if (after.claim == ChunkSlot::Claim::Own) {
                    report_.passed += 1;
                    cancel(*after.task);
                } else {
                    report_.taken_over += 1;
                }
                stitch_piece_ += 1;
                stitch_from_ = 0;
                break;
            }
            case Piece::End::Synced: {
                ParseTask& next = *slot(piece.synced_chunk).task;
                report_.synced += 1;
                report_.sync_distance += piece.sync_offset;
                report_.worst_sync = std::max(report_.worst_sync, piece.sync_offset);
                stitch_from_ = piece.synced_from;
                stitch_task_ = &next;
                stitch_piece_ = 0;
                next.record.reset();
                break;
            }
            case Piece::End::Ended:
                stream_complete_ = true;
                loose_literal_ = piece.loose_literal;
                scan_blocks();
                return;
            case Piece::End::Open: return;
        }
        scan_blocks();
    }
}

void SpreadBoard::feed(const Span& span) {
    if (span.from == span.to) {
        return;
    }
    const ItemPoint local = span.store->point_at(span.from);
    FedSpan fed{span, fed_end_, {0, fed_totals_.matches - local.matches, fed_totals_.cost - local.cost}};
    const ItemPoint local_end = span.store->point_at(span.to);
    fed_totals_ = {local_end.position, local_end.matches + fed.offset.matches, local_end.cost + fed.offset.cost};
    fed_end_ += span.to - span.from;
    fed_.push_back(std::move(fed));
}

ItemPoint SpreadBoard::point(std::uint64_t item) const {
    if (item == fed_end_) {
        return fed_totals_;
    }
    for (const FedSpan& fed : fed_) {
        const std::uint64_t count = fed.span.to - fed.span.from;
        if (item < fed.first + count) {
            const ItemPoint local =
                fed.span.store->point_at(fed.span.from + static_cast<std::uint32_t>(item - fed.first));
            return {local.position, local.matches + fed.offset.matches, local.cost + fed.offset.cost};
        }
    }
    return fed_totals_;
}

void SpreadBoard::scan_blocks() {
    for (;;) {
        const std::uint32_t n = next_check(block_checked_);
        const std::uint64_t item = block_first_ + n - 1;
        // A close after an item is told once the item after it came, or the stream is complete.
        if (item + 1 > fed_end_ || (item + 1 == fed_end_ && !stream_complete_)) {
            break;
        }
        bool close = n == MAX_ITEMS;
        if (n % EARLY_CLOSE_STEP == 0) {
            const ItemPoint first = point(block_first_);
            const ItemPoint at = point(item);
            const ItemPoint after = point(item + 1);
            const auto estimate = static_cast<std::uint32_t>((n * 8 + (after.cost - first.cost)) / 8);
            const auto covered = static_cast<std::int64_t>(at.position + 1 - first.position);
            close = after.matches - first.matches < n / 2 && static_cast<std::int64_t>(estimate) < covered / 2;
        }
        if (stream_complete_ && item + 1 == fed_end_ && loose_literal_) {
            close = false;
        }
        if (close) {
            close_block_at(item + 1, false);
            continue;
        }
        if (n == MAX_ITEMS) {
            break;
        }
        block_checked_ = n;
    }
    if (stream_complete_ && !final_block_made_) {
        final_block_made_ = true;
        close_block_at(fed_end_, true);
    }
}

std::uint64_t SpreadBoard::window_base_at(std::uint64_t cursor) const {
    if (cursor < SLIDE_AT) {
        return 0;
    }
    const bool ended = input_ended_.load(std::memory_order_acquire);
    const std::uint64_t size = available_.load(std::memory_order_acquire);
    // The cursor at which the slide that makes the window start at k * 32768 comes.
    const auto slide_point = [&](std::uint64_t k) {
        const std::uint64_t base_before = (k - 1) * WINDOW_HALF;
        if (ended && size < base_before + WINDOW_SIZE) {
            return std::max(base_before + SLIDE_AT, size + 1 - MIN_LOOKAHEAD);
        }
        return base_before + SLIDE_AT + 1;
    };
    const std::uint64_t latest = (cursor - SLIDE_AT) / WINDOW_HALF + 1;
    const std::uint64_t slides = slide_point(latest) <= cursor ? latest : latest - 1;
    return slides * WINDOW_HALF;
}

void SpreadBoard::close_block_at(std::uint64_t end_item, bool is_final) {
    auto job = std::make_unique<BlockJob>();
    for (const FedSpan& fed : fed_) {
        const std::uint64_t count = fed.span.to - fed.span.from;
        const std::uint64_t from = std::max(block_first_, fed.first);
        const std::uint64_t to = std::min(end_item, fed.first + count);
        if (from < to) {
            job->spans.push_back({fed.span.store, fed.span.from + static_cast<std::uint32_t>(from - fed.first),
                                  fed.span.from + static_cast<std::uint32_t>(to - fed.first)});
        }
    }
    const ItemPoint first = point(block_first_);
    const ItemPoint end = point(end_item);
    job->start = first.position;
    job->length = static_cast<std::uint32_t>(end.position - first.position);
    // The step that closes it: one past the last item's first byte; the final block closes at
    // the input's end.
    const std::uint64_t closing_cursor =
        is_final || end_item == block_first_ ? end.position : point(end_item - 1).position + 1;
    job->data_present = first.position >= window_base_at(closing_cursor);
    job->is_final = is_final;
    ready_blocks_.push_back(job.get());
    ready_count_.fetch_add(1, std::memory_order_relaxed);
    blocks_.push_back(std::move(job));
    report_.blocks += 1;
    block_first_ = end_item;
    block_checked_ = 0;
    while (!fed_.empty() && fed_.front().first + (fed_.front().span.to - fed_.front().span.from) <= block_first_) {
        fed_.pop_front();
    }
}

void SpreadBoard::encode_block(BlockJob& job, PooledState* pooled_state) {
    CompressorState& s = *pooled_state->state;
    s.text_flag_word = &pooled_state->no_attributes;
    s.error_text = nullptr;
    s.chosen_level = run_.level;
    // ct_tally's early close looks at cursor - block_origin; its answers are not used here.
    s.cursor = 0;
    s.block_origin = 0;
    reset_block(s);
    for (const Span& span : job.spans) {
        span.store->replay(span.from, span.to,
                           [&s](std::uint32_t distance, std::uint32_t value) { ct_tally(s, distance, value); });
    }
    job.form = choose_block_form(s, job.data_present, job.length);
    if (job.form.kind != BlockForm::Stored) {
        s.owner = &job.bytes;
        s.flush_callback = append_to_bytes;
        start_bit_output(s, pooled_state->out_area.get(), BLOCK_OUT_AREA);
        emit_coded_block(s, job.form, job.is_final);
        check_block_size(s);
        s.flush_callback(s.owner, s.out_area, s.out_fill);
        job.tail_value = s.bit_accumulator;
        job.tail_bits = s.bit_fill;
    }
    reset_block(s);
    {
        std::lock_guard lock(mutex_);
        note_errors(s);
        give_back_state(&s);
        job.done = true;
    }
    progress_.notify_all();
}

}  // namespace quillon

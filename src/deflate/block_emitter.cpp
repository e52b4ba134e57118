// Closing a DEFLATE block: choosing stored, fixed or dynamic codes, and sending it.
//
// At a block's close the dynamic literal/length and distance codes are built from the
// block's frequencies; the builder counts the block's bits both under those codes and under
// the fixed codes of RFC 1951. The code lengths of the dynamic codes are run-length coded
// with the code-length alphabet (16 repeats the previous length, 17 and 18 repeat zero),
// whose own code is built from the counted runs; the header this costs is added to the
// dynamic size. The smallest form wins: stored when it is no larger than the better coded
// form (and its bytes are still in the window and fit a 16-bit LEN), then fixed codes when no
// larger than dynamic ones. The run's output size is accounted for block by block and checked
// against the bits the bit writer really produced.
#include "deflate/bit_output.h"
#include "deflate/deflate_internal.h"

namespace quillon {

namespace {

constexpr std::uint16_t CLASSIFY_TEXT = 0xFFFF;  // attributes word asking for text detection
constexpr std::uint16_t END_MARKER = 0xFFFF;     // run-coding end marker; no real length equals it
constexpr int FIXED_DIST_BITS = 5;               // every fixed distance code has 5 bits
constexpr std::uint32_t BLOCK_HEADER_BITS = 3;   // BFINAL and BTYPE
// Block header bits plus the up to 7 bits to the next byte boundary.
constexpr std::uint32_t HEADER_AND_PAD = BLOCK_HEADER_BITS + 7;
constexpr std::uint32_t STORED_LEN_BYTES = 4;  // LEN and NLEN
constexpr std::uint32_t TYPE_FIXED = 2;        // BTYPE 01, shifted past BFINAL
constexpr std::uint32_t TYPE_DYNAMIC = 4;      // BTYPE 10, shifted past BFINAL
// Dynamic header fields: HLIT, HDIST (5 bits each), HCLEN (4), 3 bits per code-length length.
constexpr int HLIT_BITS = 5;
constexpr int HDIST_BITS = 5;
constexpr int HCLEN_BITS = 4;
constexpr int CODE_LEN_LENGTH_BITS = 3;
constexpr std::int32_t MIN_LIT_CODES = 257;
constexpr std::int32_t MIN_DIST_CODES = 1;
constexpr std::int32_t MIN_CODE_LEN_CODES = 4;
// Fixed literal/length code lengths (RFC 1951 3.2.6).
constexpr int FIXED_LIT8_END = 144;  // 0..143: 8 bits
constexpr int FIXED_LIT9_END = 256;  // 144..255: 9 bits
constexpr int FIXED_LIT7_END = 280;  // 256..279: 7 bits, 280..287: 8 bits
// A text byte: 7 to 127; a block is text when other literals are at most a quarter of them.
constexpr int FIRST_TEXT_BYTE = 7;
constexpr int LAST_TEXT_BYTE = 127;

inline void send_symbol(CompressorState& s, const CodeTreeEntry* tree, std::uint32_t symbol) {
    append_bits(s, tree[symbol].freq_or_code, tree[symbol].parent_or_bits);
}

// The run rule shared by counting and sending the code lengths of one tree.
template <typename EmitRun>
void walk_length_runs(const CodeTreeEntry* tree, std::int32_t top, EmitRun emit_run) {
    // A run of a length that differs from the one before sends that length once before a
    // repeat code, so it needs one more length than a run of the same length again.
    constexpr std::int32_t MAX_NEW_RUN = MAX_REPEAT_PREVIOUS + 1;
    constexpr std::int32_t MIN_NEW_RUN = MIN_REPEAT + 1;
    std::int32_t len_before = -1;
    std::int32_t len_after = tree[0].parent_or_bits;
    std::int32_t run_count = 0;
    std::int32_t max_run = MAX_NEW_RUN;
    std::int32_t min_run = MIN_NEW_RUN;
    if (len_after == 0) {
        max_run = MAX_REPEAT_ZERO_LONG;
        min_run = MIN_REPEAT;
    }
    for (std::int32_t x = 0; x <= top; ++x) {
        const std::int32_t len_here = len_after;
        len_after = tree[x + 1].parent_or_bits;
        run_count += 1;
        if (run_count < max_run && len_here == len_after) {
            continue;
        }
        emit_run(len_here, len_before, run_count, min_run);
        run_count = 0;
        len_before = len_here;
        if (len_after == 0) {
            max_run = MAX_REPEAT_ZERO_LONG;
            min_run = MIN_REPEAT;
        } else if (len_here == len_after) {
            max_run = MAX_REPEAT_PREVIOUS;
            min_run = MIN_REPEAT;
        } else {
            max_run = MAX_NEW_RUN;
            min_run = MIN_NEW_RUN;
        }
    }
}

}  // namespace

void reset_block(CompressorState& s) {
    for (int n = 0; n < LIT_LEN_SYMBOLS; ++n) {
        s.lit_tree[n].freq_or_code = 0;
    }
    for (int n = 0; n < DIST_CODES; ++n) {
        s.dist_tree[n].freq_or_code = 0;
    }
    for (int n = 0; n < CODE_LEN_SYMBOLS; ++n) {
        s.codelen_tree[n].freq_or_code = 0;
    }
    s.fixed_bits = 0;
    s.dynamic_bits = 0;
    s.flag_byte_count = 0;
    s.match_count = 0;
    s.item_count = 0;
    s.lit_tree[END_OF_BLOCK].freq_or_code = 1;
    s.pending_flags = 0;
    s.pending_flag_bit = 1;
}

void ct_init(CompressorState& s, std::uint16_t* attributes_word) {
    s.text_flag_word = attributes_word;
    s.out_bytes = 0;
    s.out_extra_bits = 0;
    if (fixed_codes_built(s)) {
        return;
    }

    std::int32_t len_index = 0;
    for (int code = 0; code < LENGTH_CODES - 1; ++code) {
        s.len_code_start[code] = len_index;
        for (std::int32_t n = 0; n < (1 << LENGTH_EXTRA_BITS[code]); ++n) {
            s.length_symbol_of[len_index++] = static_cast<std::uint8_t>(code);
        }
    }
    if (len_index != MATCH_LENGTH_VALUES) {
        record_error(s, "ct_init: length != 256");
    }
    // Length 258 has its own code without extra bits, not the last value of code 27.
    s.length_symbol_of[MAX_MATCH - MIN_MATCH] = LENGTH_CODES - 1;

    std::int32_t dist_index = 0;
    constexpr int NEAR_DIST_CODES = 16;  // codes whose distances index the table directly
    for (int code = 0; code < NEAR_DIST_CODES; ++code) {
        s.dist_code_start[code] = dist_index;
        for (std::int32_t n = 0; n < (1 << DIST_EXTRA_BITS[code]); ++n) {
            s.dist_symbol_of[dist_index++] = static_cast<std::uint8_t>(code);
        }
    }
    if (dist_index != NEAR_DISTANCES) {
        record_error(s, "ct_init: dist != 256");
    }
    dist_index >>= FAR_DISTANCE_SHIFT;
    for (int code = NEAR_DIST_CODES; code < DIST_CODES; ++code) {
        s.dist_code_start[code] = dist_index << FAR_DISTANCE_SHIFT;
        for (std::int32_t n = 0; n < (1 << (DIST_EXTRA_BITS[code] - FAR_DISTANCE_SHIFT)); ++n) {
            s.dist_symbol_of[NEAR_DISTANCES + dist_index++] = static_cast<std::uint8_t>(code);
        }
    }
    if (dist_index != FAR_DISTANCE_SLOTS) {
        record_error(s, "ct_init: 256+dist != 512");
    }

    for (auto& count : s.length_count) {
        count = 0;
    }
    for (int n = 0; n < FIXED_LIT_LEN_SYMBOLS; ++n) {
        const int bits = n < FIXED_LIT8_END ? 8 : n < FIXED_LIT9_END ? 9 : n < FIXED_LIT7_END ? 7 : 8;
        s.fixed_lit_tree[n].parent_or_bits = static_cast<std::uint16_t>(bits);
        s.length_count[bits] += 1;
    }
    assign_codes(s, s.fixed_lit_tree, FIXED_LIT_LEN_SYMBOLS - 1);

    for (int n = 0; n < DIST_CODES; ++n) {
        s.fixed_dist_tree[n].parent_or_bits = FIXED_DIST_BITS;
        s.fixed_dist_tree[n].freq_or_code = static_cast<std::uint16_t>(mirror_bits(n, FIXED_DIST_BITS));
    }
    reset_block(s);
}

void classify_text(CompressorState& s) {
    std::uint32_t non_text = 0;
    std::uint32_t text = 0;
    for (int n = 0; n < LITERAL_COUNT; ++n) {
        if (n >= FIRST_TEXT_BYTE && n <= LAST_TEXT_BYTE) {
            text += s.lit_tree[n].freq_or_code;
        } else {
            non_text += s.lit_tree[n].freq_or_code;
        }
    }
    *s.text_flag_word = non_text > text / 4 ? 0 : 1;
}

void count_length_runs(CompressorState& s, CodeTreeEntry* tree, std::int32_t top) {
    tree[top + 1].parent_or_bits = END_MARKER;
    CodeTreeEntry* counts = s.codelen_tree;
    walk_length_runs(
        tree, top,
        [counts](std::int32_t len_here, std::int32_t len_before, std::int32_t run_count, std::int32_t min_run) {
            if (run_count < min_run) {
                counts[len_here].freq_or_code = static_cast<std::uint16_t>(counts[len_here].freq_or_code + run_count);
            } else if (len_here != 0) {
                if (len_here != len_before) {
                    counts[len_here].freq_or_code += 1;
                }
                counts[REPEAT_PREVIOUS].freq_or_code += 1;
            } else if (run_count <= MAX_REPEAT_ZERO_SHORT) {
                counts[REPEAT_ZERO_SHORT].freq_or_code += 1;
            } else {
                counts[REPEAT_ZERO_LONG].freq_or_code += 1;
            }
        });
}

void send_length_runs(CompressorState& s, const CodeTreeEntry* tree, std::int32_t top) {
    walk_length_runs(
        tree, top, [&s](std::int32_t len_here, std::int32_t len_before, std::int32_t run_count, std::int32_t min_run) {
            const CodeTreeEntry* cl = s.codelen_tree;
            if (run_count < min_run) {
                for (std::int32_t n = 0; n < run_count; ++n) {
                    send_symbol(s, cl, static_cast<std::uint32_t>(len_here));
                }
            } else if (len_here != 0) {
                if (len_here != len_before) {
                    send_symbol(s, cl, static_cast<std::uint32_t>(len_here));
                    run_count -= 1;
                }
                if (run_count < MIN_REPEAT || run_count > MAX_REPEAT_PREVIOUS) {
                    record_error(s, " 3_6?");
                }
                send_symbol(s, cl, REPEAT_PREVIOUS);
                append_bits(s, static_cast<std::uint32_t>(run_count - MIN_REPEAT),
                            CODE_LEN_EXTRA_BITS[REPEAT_PREVIOUS]);
            } else if (run_count <= MAX_REPEAT_ZERO_SHORT) {
                send_symbol(s, cl, REPEAT_ZERO_SHORT);
                append_bits(s, static_cast<std::uint32_t>(run_count - MIN_REPEAT),
                            CODE_LEN_EXTRA_BITS[REPEAT_ZERO_SHORT]);
            } else {
                send_symbol(s, cl, REPEAT_ZERO_LONG);
                append_bits(s, static_cast<std::uint32_t>(run_count - MIN_REPEAT_ZERO_LONG),
                            CODE_LEN_EXTRA_BITS[REPEAT_ZERO_LONG]);
            }
        });
}

std::int32_t build_codelen_code(CompressorState& s) {
    count_length_runs(s, s.lit_tree, s.lit_spec.highest_symbol);
    count_length_runs(s, s.dist_tree, s.dist_spec.highest_symbol);
    build_huffman(s, s.codelen_spec);
    std::int32_t max_index = CODE_LEN_SYMBOLS - 1;
    while (max_index >= MIN_CODE_LEN_CODES - 1 && s.codelen_tree[CODE_LEN_ORDER[max_index]].parent_or_bits == 0) {
        max_index -= 1;
    }
    s.dynamic_bits +=
        static_cast<std::uint32_t>(CODE_LEN_LENGTH_BITS * (max_index + 1) + HLIT_BITS + HDIST_BITS + HCLEN_BITS);
    return max_index;
}

void send_code_lengths(CompressorState& s, std::int32_t lit_n, std::int32_t dist_n, std::int32_t cl_n) {
    if (lit_n < MIN_LIT_CODES || dist_n < MIN_DIST_CODES || cl_n < MIN_CODE_LEN_CODES) {
        record_error(s, "not enough codes");
    }
    if (lit_n > LIT_LEN_SYMBOLS || dist_n > DIST_CODES || cl_n > CODE_LEN_SYMBOLS) {
        record_error(s, "too many codes");
    }
    append_bits(s, static_cast<std::uint32_t>(lit_n - MIN_LIT_CODES), HLIT_BITS);
    append_bits(s, static_cast<std::uint32_t>(dist_n - MIN_DIST_CODES), HDIST_BITS);
    append_bits(s, static_cast<std::uint32_t>(cl_n - MIN_CODE_LEN_CODES), HCLEN_BITS);
    for (std::int32_t rank = 0; rank < cl_n; ++rank) {
        append_bits(s, s.codelen_tree[CODE_LEN_ORDER[rank]].parent_or_bits, CODE_LEN_LENGTH_BITS);
    }
    send_length_runs(s, s.lit_tree, lit_n - 1);
    send_length_runs(s, s.dist_tree, dist_n - 1);
}

namespace {

// The bits of one block's items, gathered in a 64-bit register instead of the state's 32-bit
// accumulator: an item's codes and extra bits (at most 48) go in before byte pairs go out, and
// pairs go out while more than 16 bits wait, so the pairs, their flushes and the bits left
// waiting at the end are those that append_bits would have given.
class ItemBits {
public:
    explicit ItemBits(CompressorState& s) : s_(s), waiting_(s.bit_accumulator), fill_(s.bit_fill) {}
    ~ItemBits() {
        s_.bit_accumulator = static_cast<std::uint32_t>(waiting_);
        s_.bit_fill = fill_;
        s_.bits_emitted += emitted_;
    }
    // As append_bits, but bytes go out only at end_item.
    void add(std::uint32_t value, int n) {
        if (n < 1 || n > MAX_CODE_BITS) [[unlikely]] {
            record_error(s_, "invalid length");
        }
        emitted_ += static_cast<std::uint32_t>(n);
        waiting_ |= static_cast<std::uint64_t>(value) << fill_;
        fill_ += n;
    }
    void add_symbol(const CodeTreeEntry* tree, std::uint32_t symbol) {
        add(tree[symbol].freq_or_code, tree[symbol].parent_or_bits);
    }
    void end_item() {
        while (fill_ > PAIR_BITS) {
            put_byte_pair(s_, static_cast<std::uint32_t>(waiting_));
            waiting_ >>= PAIR_BITS;
            fill_ -= PAIR_BITS;
        }
    }

private:
    static constexpr int PAIR_BITS = 16;
    CompressorState& s_;
    std::uint64_t waiting_;
    int fill_;
    std::uint32_t emitted_ = 0;
};

}  // namespace

void encode_items(CompressorState& s, const CodeTreeEntry* ltree, const CodeTreeEntry* dtree) {
    ItemBits bits(s);
    std::uint32_t match_index = 0;
    std::uint32_t flags = 0;
    for (std::uint32_t i = 0; i < s.item_count; ++i) {
        if ((i & 7) == 0) {
            flags = s.item_flags[i >> 3];
        }
        const std::uint32_t value = s.item_bytes[i];
        if ((flags & 1) == 0) {
            bits.add_symbol(ltree, value);
        } else {
            const std::uint32_t lsym = s.length_symbol_of[value];
            bits.add_symbol(ltree, LITERAL_COUNT + 1 + lsym);
            if (LENGTH_EXTRA_BITS[lsym] != 0) {
                bits.add(value - static_cast<std::uint32_t>(s.len_code_start[lsym]), LENGTH_EXTRA_BITS[lsym]);
            }
            const std::uint32_t sd = s.item_dists[match_index++];
            std::uint32_t dsym = dist_code_of(s, sd);
            if (dsym >= DIST_CODES) [[unlikely]] {
                record_error(s, "bad d_code");
                dsym = DIST_CODES - 1;
            }
            bits.add_symbol(dtree, dsym);
            if (DIST_EXTRA_BITS[dsym] != 0) {
                bits.add(sd - static_cast<std::uint32_t>(s.dist_code_start[dsym]), DIST_EXTRA_BITS[dsym]);
            }
        }
        bits.end_item();
        flags >>= 1;
    }
    bits.add_symbol(ltree, END_OF_BLOCK);
    bits.end_item();
}

// Under the fixed codes no item costs more than 9 bits per byte it covers (a literal at most 9,
// a match of 3 bytes at most 7 + 5 + 13 = 25), and a block is never coded larger than that. A
// coded block adds its 3 header bits and a 7-bit end-of-block code to its items; a stored
// block is chosen only when its 4 LEN/NLEN bytes and its data fit the coded form's bits
// rounded up with 10 to spare, so with its header and up to 7 bits of alignment it passes the
// items by at most 27 bits. Every block but the last holds at least EARLY_CLOSE_STEP items, and
// the last byte of the run may be part-filled.
std::uint64_t max_compressed_size(std::uint64_t input_size) {
    constexpr std::uint64_t MAX_BITS_PER_BYTE = 9;
    constexpr std::uint64_t MAX_BLOCK_FRAME_BITS = 27;
    const std::uint64_t blocks = input_size / EARLY_CLOSE_STEP + 1;
    return (input_size * MAX_BITS_PER_BYTE + blocks * MAX_BLOCK_FRAME_BITS + 7) / 8;
}

BlockForm choose_block_form(CompressorState& s, bool data_present, std::uint32_t block_len) {
    s.item_flags[s.flag_byte_count] = s.pending_flags;
    if (s.block_observer != nullptr) {
        s.block_observer(s, s.observer_context);
    }
    if (*s.text_flag_word == CLASSIFY_TEXT) {
        classify_text(s);
    }
    build_huffman(s, s.lit_spec);
    build_huffman(s, s.dist_spec);
    BlockForm form;
    form.max_index = build_codelen_code(s);

    const std::uint32_t dyn_bytes = (s.dynamic_bits + HEADER_AND_PAD) / 8;
    const std::uint32_t fixed_bytes = (s.fixed_bits + HEADER_AND_PAD) / 8;
    const std::uint32_t best = fixed_bytes <= dyn_bytes ? fixed_bytes : dyn_bytes;
    if (block_len + STORED_LEN_BYTES <= best && data_present && block_len <= MAX_STORED_LENGTH) {
        form.kind = BlockForm::Stored;
    } else if (fixed_bytes == best) {
        form.kind = BlockForm::Fixed;
        form.coded_bits = BLOCK_HEADER_BITS + s.fixed_bits;
    } else {
        form.kind = BlockForm::Dynamic;
        form.coded_bits = BLOCK_HEADER_BITS + s.dynamic_bits;
    }
    return form;
}

void emit_stored_block(CompressorState& s, const std::uint8_t* data, std::uint32_t block_len, bool is_final) {
    append_bits(s, is_final ? 1 : 0, BLOCK_HEADER_BITS);
    s.out_bytes += (s.out_extra_bits + HEADER_AND_PAD) / 8 + block_len + STORED_LEN_BYTES;
    s.out_extra_bits = 0;
    emit_stored(s, data, block_len, true);
}

void emit_coded_block(CompressorState& s, const BlockForm& form, bool is_final) {
    const std::uint32_t final_bit = is_final ? 1 : 0;
    if (form.kind == BlockForm::Fixed) {
        append_bits(s, TYPE_FIXED + final_bit, BLOCK_HEADER_BITS);
        encode_items(s, s.fixed_lit_tree, s.fixed_dist_tree);
    } else {
        append_bits(s, TYPE_DYNAMIC + final_bit, BLOCK_HEADER_BITS);
        send_code_lengths(s, s.lit_spec.highest_symbol + 1, s.dist_spec.highest_symbol + 1, form.max_index + 1);
        encode_items(s, s.lit_tree, s.dist_tree);
    }
    count_coded_bits(s, form.coded_bits);
}

void count_coded_bits(CompressorState& s, std::uint32_t coded_bits) {
    s.out_extra_bits += coded_bits;
    s.out_bytes += s.out_extra_bits / 8;
    s.out_extra_bits %= 8;
}

void check_block_size(CompressorState& s) {
    if (s.out_bytes * 8 + s.out_extra_bits != s.bits_emitted) {
        record_error(s, "bad compressed size");
    }
}

std::uint32_t finish_stream(CompressorState& s) {
    align_output(s);
    s.out_extra_bits += 7;
    return s.out_bytes + s.out_extra_bits / 8;
}

std::uint32_t close_block(CompressorState& s, const std::uint8_t* data, std::uint32_t block_len, bool is_final) {
    const BlockForm form = choose_block_form(s, data != nullptr, block_len);
    if (form.kind == BlockForm::Stored) {
        emit_stored_block(s, data, block_len, is_final);
    } else {
        emit_coded_block(s, form, is_final);
    }
    check_block_size(s);
    reset_block(s);
    if (is_final) {
        return finish_stream(s);
    }
    return s.out_bytes + s.out_extra_bits / 8;
}

}  // namespace quillon

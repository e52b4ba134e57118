// Layout of the compressor state and the steps that the compressor's files share.
#pragma once

#include <cstdint>

#include "deflate/compressor.h"

namespace quillon {

// ---- Format and window limits (RFC 1951 and the window scheme of the match finder) ----

inline constexpr std::uint32_t kMinMatch = 3;            // shortest match DEFLATE can code
inline constexpr std::uint32_t kMaxMatch = 258;          // longest match DEFLATE can code
inline constexpr std::uint32_t kWindowHalf = 32768;      // history kept behind the cursor after a slide
inline constexpr std::uint32_t kWindowSize = 2 * kWindowHalf;  // the whole input window
// Room the cursor keeps ahead: a longest match plus the 3 bytes a hash looks at, plus 1.
inline constexpr std::uint32_t kMinLookahead = kMaxMatch + kMinMatch + 1;  // 262
// Farthest source of a match: the window half minus the lookahead, so that a source is never
// in the half that the next slide discards.
inline constexpr std::uint32_t kMaxDistance = kWindowHalf - kMinLookahead;  // 32506
inline constexpr std::uint32_t kSlideAt = kWindowHalf + kMaxDistance;       // 65274
// A 3-byte match this far back costs more than its three literals (lazy levels only).
inline constexpr std::uint32_t kTooFarForMinMatch = 4096;
// The word compare and the prefetches of the match finder may load a few bytes past the
// window's end; they are zero padding and never decide a match (lengths are cut to the
// valid input).
inline constexpr std::uint32_t kWindowPadding = 32;

inline constexpr std::uint32_t kHashBits = 15;
inline constexpr std::uint32_t kHashSize = 1u << kHashBits;   // 32768 chains
inline constexpr std::uint32_t kHashMask = kHashSize - 1;
inline constexpr std::uint32_t kHashShift = 5;                // three bytes fill the 15 bits
inline constexpr std::uint32_t kChainMask = kWindowHalf - 1;  // chain_links is indexed modulo 32768
inline constexpr int kLinksPerEntry = 4;                     // chain positions in one chain_links entry
inline constexpr int kLinkBits = 16;

inline constexpr int kLiteralCount = 256;
inline constexpr int kEndOfBlock = 256;
inline constexpr int kLengthCodes = 29;
inline constexpr int kLitLenSymbols = kLiteralCount + 1 + kLengthCodes;  // 286
inline constexpr int kFixedLitLenSymbols = 288;  // the fixed code also covers the two unused ones
inline constexpr int kDistCodes = 30;
inline constexpr int kCodeLenSymbols = 19;
inline constexpr int kMaxCodeBits = 15;     // longest literal/length or distance code
inline constexpr int kMaxCodeLenBits = 7;   // longest code-length code
inline constexpr int kLitTreeNodes = 2 * kLitLenSymbols + 1;   // symbols, then inner nodes
inline constexpr int kDistTreeNodes = 2 * kDistCodes + 1;
inline constexpr int kCodeLenTreeNodes = 2 * kCodeLenSymbols + 1;
inline constexpr int kHeapSlots = kLitTreeNodes;  // 573: queue from slot 1, removal list from the top

// Code-length symbols that repeat a length (RFC 1951 3.2.7).
inline constexpr int kRepeatPrevious = 16;   // previous length 3 to 6 times, 2 extra bits
inline constexpr int kRepeatZeroShort = 17;  // zero 3 to 10 times, 3 extra bits
inline constexpr int kRepeatZeroLong = 18;   // zero 11 to 138 times, 7 extra bits

// A block holds at most 32767 items, so its item count fits 15 bits.
inline constexpr std::uint32_t kItemCapacity = 32768;
inline constexpr std::uint32_t kMaxItems = kItemCapacity - 1;
inline constexpr std::uint32_t kFlagBytes = kItemCapacity / 8;
// Every 4096 items a block of mostly literals is checked for an early close.
inline constexpr std::uint32_t kEarlyCloseStep = 4096;
// A stored block's LEN field has 16 bits.
inline constexpr std::uint32_t kMaxStoredLength = 0xFFFF;

// ---- Code trees ----

// One node of a code tree. While a block is collected: frequency and parent (or depth-free
// bookkeeping while the tree is built); after the build: mirrored code and code length.
struct CodeTreeEntry {
    std::uint16_t freq_or_code;
    std::uint16_t parent_or_bits;
};

// The description of one code tree, fixed when the state is created.
struct CodeTreeSpec {
    CodeTreeEntry* nodes;               // dynamic tree: symbols first, inner nodes after them
    const CodeTreeEntry* fixed_nodes;   // fixed tree of the alphabet, or nullptr
    const std::int32_t* extra_table;    // extra bits from first_extra_symbol on
    std::int32_t first_extra_symbol;
    std::int32_t symbol_count;
    std::int32_t length_limit;
    std::int32_t highest_symbol;        // set by build_huffman
};

// ---- The state ----

struct CompressorState {
    void* owner;
    std::int32_t chosen_level;
    CompressorReadCallback read_callback;
    CompressorFlushCallback flush_callback;

    CodeTreeEntry lit_tree[kLitTreeNodes];
    CodeTreeEntry dist_tree[kDistTreeNodes];
    CodeTreeEntry fixed_lit_tree[kFixedLitLenSymbols];
    CodeTreeEntry fixed_dist_tree[kDistCodes];
    CodeTreeEntry codelen_tree[kCodeLenTreeNodes];
    CodeTreeSpec lit_spec;
    CodeTreeSpec dist_spec;
    CodeTreeSpec codelen_spec;

    std::uint16_t length_count[kMaxCodeBits + 1];
    std::int32_t node_heap[kHeapSlots];
    std::int32_t heap_count;
    std::int32_t sorted_start;
    std::uint8_t node_depth[kHeapSlots];

    std::uint8_t length_symbol_of[256];
    std::uint8_t dist_symbol_of[512];
    std::int32_t len_code_start[kLengthCodes];
    std::int32_t dist_code_start[kDistCodes];

    std::uint8_t item_bytes[kItemCapacity];
    std::uint16_t item_dists[kItemCapacity];
    std::uint8_t item_flags[kFlagBytes];
    std::uint32_t item_count;
    std::uint32_t match_count;
    std::uint32_t flag_byte_count;
    std::uint8_t pending_flags;
    std::uint8_t pending_flag_bit;
    std::uint32_t dynamic_bits;
    std::uint32_t fixed_bits;
    std::uint32_t out_bytes;
    std::uint32_t out_extra_bits;
    std::uint16_t* text_flag_word;

    std::uint32_t bit_accumulator;
    std::int32_t bit_fill;
    std::uint8_t* out_area;
    std::uint32_t out_fill;
    std::uint32_t out_capacity;
    std::uint32_t bits_emitted;

    std::uint8_t input_window[kWindowSize + kWindowPadding];
    // Window positions fit 16 bits. chain_links holds, per position modulo 32768, the four
    // positions before it in its hash chain, the nearest in the low 16 bits: one load serves
    // four steps of the chain walk (match_finder.h).
    std::uint64_t chain_links[kWindowHalf];
    std::uint16_t chain_head[kHashSize];
    std::uint32_t window_limit;
    std::int32_t block_origin;
    std::int32_t may_slide;
    std::uint32_t rolling_hash;
    std::uint32_t prior_match_len;
    std::uint32_t cursor;
    std::uint32_t found_match_pos;
    std::int32_t input_ended;
    std::uint32_t bytes_ahead;
    std::uint32_t chain_limit;
    std::uint32_t lazy_limit;
    std::uint32_t good_enough;
    std::uint32_t stop_length;
    const char* error_text;

    // Test seam: when set, called at every block close with the block's items recorded
    // (item_bytes, item_dists, item_flags complete), before the block is emitted.
    void (*block_observer)(const CompressorState& state, void* context);
    void* observer_context;
};

// Extra bits per length code, per distance code and per code-length symbol (RFC 1951 3.2.5).
extern const std::int32_t kLengthExtraBits[kLengthCodes];
extern const std::int32_t kDistExtraBits[kDistCodes];
extern const std::int32_t kCodeLenExtraBits[kCodeLenSymbols];
// Order in which the code-length code lengths are sent (RFC 1951 3.2.7).
extern const std::uint8_t kCodeLenOrder[kCodeLenSymbols];

// Records a failed internal check; the run goes on.
inline void record_error(CompressorState& s, const char* message) { s.error_text = message; }

// The distance code of sd = distance - 1 (sd below 32768).
inline std::uint32_t dist_code_of(const CompressorState& s, std::uint32_t sd) {
    return sd < 256 ? s.dist_symbol_of[sd] : s.dist_symbol_of[256 + ((sd >> 7) & 0xFF)];
}

// ---- Bit output (bit_output.h holds append_bits) ----
void align_output(CompressorState& s);
void emit_stored(CompressorState& s, const std::uint8_t* data, std::uint32_t length, bool with_header);

// ---- Huffman code construction ----
void build_huffman(CompressorState& s, CodeTreeSpec& spec);
void heap_settle(CompressorState& s, const CodeTreeEntry* tree, std::int32_t slot);
void derive_bit_lengths(CompressorState& s, CodeTreeSpec& spec);
void assign_codes(CompressorState& s, CodeTreeEntry* tree, std::int32_t top);
std::uint32_t mirror_bits(std::uint32_t value, int n);

// ---- Block recording and emission (block_recorder.h holds ct_tally) ----
void ct_init(CompressorState& s, std::uint16_t* attributes_word);
void reset_block(CompressorState& s);
std::uint32_t close_block(CompressorState& s, const std::uint8_t* data, std::uint32_t block_len, bool is_final);
void encode_items(CompressorState& s, const CodeTreeEntry* ltree, const CodeTreeEntry* dtree);
std::int32_t build_codelen_code(CompressorState& s);
void count_length_runs(CompressorState& s, CodeTreeEntry* tree, std::int32_t top);
void send_length_runs(CompressorState& s, const CodeTreeEntry* tree, std::int32_t top);
void send_code_lengths(CompressorState& s, std::int32_t lit_n, std::int32_t dist_n, std::int32_t cl_n);
void classify_text(CompressorState& s);

// ---- Match finder (match_finder.h holds link_position and search_chain) ----
void refill_window(CompressorState& s);

// ---- Compression driver ----
void start_window(CompressorState& s, std::int32_t level, std::uint16_t* flags_word);
std::uint32_t compress_stream(CompressorState& s);
std::uint32_t compress_greedy(CompressorState& s);

}  // namespace quillon

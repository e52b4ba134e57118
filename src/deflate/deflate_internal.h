// Layout of the compressor state and the steps that the compressor's files share.
#pragma once

#include <cstdint>

#include "deflate/compressor.h"

namespace quillon {

// ---- Format and window limits (RFC 1951 and the window scheme of the match finder) ----

inline constexpr std::uint32_t MIN_MATCH = 3;                  // shortest match DEFLATE can code
inline constexpr std::uint32_t MAX_MATCH = 258;                // longest match DEFLATE can code
inline constexpr std::uint32_t WINDOW_HALF = 32768;            // history kept behind the cursor after a slide
inline constexpr std::uint32_t WINDOW_SIZE = 2 * WINDOW_HALF;  // the whole input window
// Room the cursor keeps ahead: a longest match plus the 3 bytes a hash looks at, plus 1.
inline constexpr std::uint32_t MIN_LOOKAHEAD = MAX_MATCH + MIN_MATCH + 1;  // 262
// Farthest source of a match: the window half minus the lookahead, so that a source is never
// in the half that the next slide discards.
inline constexpr std::uint32_t MAX_DISTANCE = WINDOW_HALF - MIN_LOOKAHEAD;  // 32506
inline constexpr std::uint32_t SLIDE_AT = WINDOW_HALF + MAX_DISTANCE;       // 65274
// A 3-byte match this far back costs more than its three literals (lazy levels only).
inline constexpr std::uint32_t TOO_FAR_FOR_MIN_MATCH = 4096;
// The word compare and the prefetches of the match finder may load a few bytes past the
// window's end; they are zero padding and never decide a match (lengths are cut to the
// valid input).
inline constexpr std::uint32_t WINDOW_PADDING = 32;

inline constexpr std::uint32_t HASH_BITS = 15;
inline constexpr std::uint32_t HASH_SIZE = 1u << HASH_BITS;  // 32768 chains
inline constexpr std::uint32_t HASH_MASK = HASH_SIZE - 1;
inline constexpr std::uint32_t HASH_SHIFT = 5;                // three bytes fill the 15 bits
inline constexpr std::uint32_t CHAIN_MASK = WINDOW_HALF - 1;  // chain_links is indexed modulo 32768
inline constexpr int LINKS_PER_WORD = 4;                      // chain positions in one 64-bit word
inline constexpr int LINKS_PER_ENTRY = 2 * LINKS_PER_WORD;    // chain positions in one chain_links entry
inline constexpr int LINK_BITS = 16;
inline constexpr std::uint32_t LINK_MASK = (1u << LINK_BITS) - 1;  // one position of a chain_links entry

inline constexpr int LITERAL_COUNT = 256;
inline constexpr int END_OF_BLOCK = 256;
inline constexpr int LENGTH_CODES = 29;
inline constexpr int LIT_LEN_SYMBOLS = LITERAL_COUNT + 1 + LENGTH_CODES;  // 286
inline constexpr int FIXED_LIT_LEN_SYMBOLS = 288;  // the fixed code also covers the two unused ones
inline constexpr int DIST_CODES = 30;
inline constexpr int CODE_LEN_SYMBOLS = 19;
inline constexpr int MAX_CODE_BITS = 15;                        // longest literal/length or distance code
inline constexpr int MAX_CODE_LEN_BITS = 7;                     // longest code-length code
inline constexpr int LIT_TREE_NODES = 2 * LIT_LEN_SYMBOLS + 1;  // symbols, then inner nodes
inline constexpr int DIST_TREE_NODES = 2 * DIST_CODES + 1;
inline constexpr int CODE_LEN_TREE_NODES = 2 * CODE_LEN_SYMBOLS + 1;
inline constexpr int HEAP_SLOTS = LIT_TREE_NODES;  // 573: queue from slot 1, removal list from the top

// Code-length symbols that repeat a length (RFC 1951 3.2.7).
inline constexpr int REPEAT_PREVIOUS = 16;    // previous length 3 to 6 times, 2 extra bits
inline constexpr int REPEAT_ZERO_SHORT = 17;  // zero 3 to 10 times, 3 extra bits
inline constexpr int REPEAT_ZERO_LONG = 18;   // zero 11 to 138 times, 7 extra bits
inline constexpr int MIN_REPEAT = 3;          // shortest run each of the three codes covers
inline constexpr int MAX_REPEAT_PREVIOUS = 6;
inline constexpr int MAX_REPEAT_ZERO_SHORT = 10;
inline constexpr int MIN_REPEAT_ZERO_LONG = MAX_REPEAT_ZERO_SHORT + 1;
inline constexpr int MAX_REPEAT_ZERO_LONG = 138;

// A block holds at most 32767 items, so its item count fits 15 bits.
inline constexpr std::uint32_t ITEM_CAPACITY = 32768;
inline constexpr std::uint32_t MAX_ITEMS = ITEM_CAPACITY - 1;
inline constexpr std::uint32_t FLAG_BYTES = ITEM_CAPACITY / 8;
// Every 4096 items a block of mostly literals is checked for an early close (levels 3 up).
inline constexpr std::int32_t LAST_LEVEL_WITHOUT_EARLY_CLOSE = 2;
inline constexpr std::uint32_t EARLY_CLOSE_STEP = 4096;
// A stored block's LEN field has 16 bits.
inline constexpr std::uint32_t MAX_STORED_LENGTH = 0xFFFF;

// Sizes of the symbol lookup tables (block_emitter.cpp builds them, ct_init).
inline constexpr int MATCH_LENGTH_VALUES = MAX_MATCH - MIN_MATCH + 1;  // 256: match length - 3
inline constexpr int NEAR_DISTANCES = 256;    // distances - 1 below this index dist_symbol_of directly
inline constexpr int FAR_DISTANCE_SHIFT = 7;  // farther ones index it by (distance - 1) / 128
inline constexpr int FAR_DISTANCE_SLOTS = WINDOW_HALF >> FAR_DISTANCE_SHIFT;   // 256
inline constexpr int DIST_SYMBOL_TABLE = NEAR_DISTANCES + FAR_DISTANCE_SLOTS;  // 512

// One chain_links entry: the eight positions before a position in its hash chain, the
// nearest four in `near` and the next four in `far`, each word's nearest in its low 16 bits.
struct alignas(16) ChainEntry {
    std::uint64_t near;
    std::uint64_t far;
};

// ---- Code trees ----

// One node of a code tree. While a block is collected: the symbol's frequency (an inner node:
// the sum of its children's) and, while the tree is built, the index of its parent; after
// the build: the code, bit-mirrored so that bit 0 goes out first, and its length in bits
// (0: the symbol is not part of the code).
struct CodeTreeEntry {
    std::uint16_t freq_or_code;
    std::uint16_t parent_or_bits;
};

// The description of one code tree, fixed when the state is created (create_compressor).
struct CodeTreeSpec {
    CodeTreeEntry* nodes;              // dynamic tree: symbols first, inner nodes after them
    const CodeTreeEntry* fixed_nodes;  // fixed tree of the alphabet, or nullptr
    const std::int32_t* extra_table;   // extra bits from first_extra_symbol on
    std::int32_t first_extra_symbol;   // first symbol with an entry in extra_table
    std::int32_t symbol_count;         // symbols of the alphabet
    std::int32_t length_limit;         // longest code allowed, in bits
    std::int32_t highest_symbol;       // largest symbol of the current code; set by build_huffman
};

// ---- The state ----

// All working memory of one compressor. Each banner names the part of the compressor that
// owns the fields below it: only that part writes them, the others at most read them.
struct CompressorState {
    // ---- The run (compress_driver.cpp: compress_entry, start_window) ----
    void* owner;                             // handed back to flush_callback; read by compressor_owner
    std::int32_t chosen_level;               // 1 to 8
    CompressorReadCallback read_callback;    // the entry's bytes (match_finder.cpp refills with it)
    CompressorFlushCallback flush_callback;  // the compressed bytes (bit output calls it)
    const char* error_text;                  // message of the last failed internal check, or nullptr
    // Test seam: when set, called at every block close with the block's items recorded
    // (item_bytes, item_dists, item_flags complete), before the block is emitted.
    void (*block_observer)(const CompressorState& state, void* context);
    void* observer_context;  // handed to block_observer

    // ---- Bit output (bit_output.h, bit_output.cpp) ----
    std::uint32_t bit_accumulator;  // bits not yet stored as bytes, the oldest in bit 0
    std::int32_t bit_fill;          // valid bits in bit_accumulator
    std::uint8_t* out_area;         // the run's output buffer (the writer's)
    std::uint32_t out_fill;         // bytes waiting in out_area
    std::uint32_t out_capacity;     // size of out_area
    std::uint32_t bits_emitted;     // bits produced in this run, for close_block's size check

    // ---- Block items (block_recorder.h: ct_tally; block_emitter.cpp) ----
    std::uint8_t length_symbol_of[MATCH_LENGTH_VALUES];  // match length - 3 => length code 0..28
    std::uint8_t dist_symbol_of[DIST_SYMBOL_TABLE];      // distance lookup (dist_code_of) => code 0..29
    std::int32_t len_code_start[LENGTH_CODES];           // length code => its first match length - 3
    std::int32_t dist_code_start[DIST_CODES];            // distance code => its first distance - 1
    std::uint8_t item_bytes[ITEM_CAPACITY];              // per item: the literal byte, or the match length - 3
    std::uint16_t item_dists[ITEM_CAPACITY];             // per match: the distance - 1
    std::uint8_t item_flags[FLAG_BYTES];  // one bit per item, 1 for a match: item i is bit i % 8 of byte i / 8
    std::uint32_t item_count;             // items recorded in the current block
    std::uint32_t match_count;            // matches recorded in the current block
    std::uint32_t flag_byte_count;        // complete bytes stored in item_flags
    std::uint8_t pending_flags;           // flag byte being filled
    std::uint8_t pending_flag_bit;        // bit of pending_flags for the next item (1, 2, 4, ... 128)
    std::uint32_t dynamic_bits;           // the current block's size in bits with dynamic codes, header included
    std::uint32_t fixed_bits;             // the same with the fixed codes
    std::uint32_t out_bytes;              // whole bytes of the blocks closed so far in this run
    std::uint32_t out_extra_bits;         // their bits beyond out_bytes
    std::uint16_t* text_flag_word;        // the entry's internal attributes word (classify_text)

    // ---- Code trees (huffman.cpp builds them; block_emitter.cpp sends with them) ----
    CodeTreeEntry lit_tree[LIT_TREE_NODES];               // dynamic literal/length tree, inner nodes from 286 on
    CodeTreeEntry dist_tree[DIST_TREE_NODES];             // dynamic distance tree
    CodeTreeEntry fixed_lit_tree[FIXED_LIT_LEN_SYMBOLS];  // fixed literal/length code (built by ct_init)
    CodeTreeEntry fixed_dist_tree[DIST_CODES];            // fixed distance code; see fixed_codes_built
    CodeTreeEntry codelen_tree[CODE_LEN_TREE_NODES];      // dynamic code-length tree
    CodeTreeSpec lit_spec;                                // describes lit_tree
    CodeTreeSpec dist_spec;                               // describes dist_tree
    CodeTreeSpec codelen_spec;                            // describes codelen_tree
    std::uint16_t length_count[MAX_CODE_BITS + 1];        // codes of each length 0 to 15
    std::int32_t node_heap[HEAP_SLOTS];  // priority queue from slot 1; the removal list from the top down
    std::int32_t heap_count;             // entries in the priority queue
    std::int32_t sorted_start;           // lowest slot of the removal list
    std::uint32_t node_key[HEAP_SLOTS];  // per node: frequency << 8 | depth of its subtree, the heap's order

    // ---- Window and chains (match_finder.h, match_finder.cpp) ----
    std::uint8_t input_window[WINDOW_SIZE + WINDOW_PADDING];  // two halves of 32768 bytes, then padding
    // Window positions fit 16 bits. chain_links holds, per position modulo 32768, the eight
    // positions before it in its hash chain: one load serves eight steps of the chain walk
    // (match_finder.h).
    ChainEntry chain_links[WINDOW_HALF];
    std::uint16_t chain_head[HASH_SIZE];  // per hash: the latest position linked; 0 means none
    std::uint32_t window_limit;           // usable size of input_window: 0 until the run starts
    std::int32_t may_slide;               // the window slides when the cursor nears its end
    std::uint32_t rolling_hash;           // hash of the three bytes at the last linked position
    std::uint32_t found_match_pos;        // where the best match of the last search begins
    std::int32_t input_ended;             // read_callback has reported the end of the input
    // Owned by the encoding loops (compress_driver.cpp), read by the finder:
    std::uint32_t cursor;           // window position of the next byte to encode
    std::uint32_t bytes_ahead;      // valid input bytes in input_window from cursor on
    std::int32_t block_origin;      // where the current block begins; negative once slid past
    std::uint32_t prior_match_len;  // length of the match one position back (lazy); 2 when greedy

    // ---- Search settings (start_window copies them from the level's row) ----
    std::uint32_t chain_limit;  // most chain candidates examined per search
    std::uint32_t lazy_limit;   // lazy: no search after a match this long; greedy: longest match
                                // whose inner positions are still linked
    std::uint32_t good_enough;  // a previous match this long cuts the chain_limit to a quarter
    std::uint32_t stop_length;  // a match this long ends a search; lowered near the input's end
};

// Extra bits per length code, per distance code and per code-length symbol (RFC 1951 3.2.5).
extern const std::int32_t LENGTH_EXTRA_BITS[LENGTH_CODES];
extern const std::int32_t DIST_EXTRA_BITS[DIST_CODES];
extern const std::int32_t CODE_LEN_EXTRA_BITS[CODE_LEN_SYMBOLS];
// Order in which the code-length code lengths are sent (RFC 1951 3.2.7).
extern const std::uint8_t CODE_LEN_ORDER[CODE_LEN_SYMBOLS];

// Records a failed internal check in error_text; the run goes on.
inline void record_error(CompressorState& s, const char* message) { s.error_text = message; }

// The distance code of sd = distance - 1 (sd below 32768), from dist_symbol_of.
inline std::uint32_t dist_code_of(const CompressorState& s, std::uint32_t sd) {
    return sd < NEAR_DISTANCES
               ? s.dist_symbol_of[sd]
               : s.dist_symbol_of[NEAR_DISTANCES + ((sd >> FAR_DISTANCE_SHIFT) & (FAR_DISTANCE_SLOTS - 1))];
}

// The fixed codes and the symbol tables are built by ct_init and kept while the state lives;
// a fixed distance code of length 0, which no built table has, marks them as not built.
inline bool fixed_codes_built(const CompressorState& s) { return s.fixed_dist_tree[0].parent_or_bits != 0; }
// Makes the next ct_init build them again (compress_entry does so before every run).
inline void forget_fixed_codes(CompressorState& s) { s.fixed_dist_tree[0].parent_or_bits = 0; }

// ---- Bit output (bit_output.h holds append_bits) ----

// Sends the pending bits (bit_accumulator) as whole bytes, the last one padded with zero bits,
// and flushes out_area; rounds bits_emitted up to a byte.
void align_output(CompressorState& s);
// Aligns, then (with_header) writes LEN and NLEN of a stored block and hands `length` bytes
// at data to flush_callback straight; adds every bit to bits_emitted.
void emit_stored(CompressorState& s, const std::uint8_t* data, std::uint32_t length, bool with_header);

// Appends a bit string made elsewhere, as append_bits would have sent it bit by bit: the
// byte_count bytes at bytes (bit 0 of the first byte first), then the tail_bits (0 to 16) low
// bits of tail_value.
void append_bit_string(CompressorState& s, const std::uint8_t* bytes, std::uint32_t byte_count,
                       std::uint32_t tail_value, int tail_bits);

// ---- Huffman code construction ----

// Builds the length-limited code of spec from the frequencies in spec.nodes: writes the
// codes and lengths into spec.nodes, sets spec.highest_symbol, adds the block's bits under
// this code to dynamic_bits and under spec.fixed_nodes to fixed_bits. Uses node_heap,
// heap_count, sorted_start, node_key and length_count as scratch.
void build_huffman(CompressorState& s, CodeTreeSpec& spec);
// Moves the node in heap slot `slot` down node_heap until both its children order after it
// (by node_key: frequency, ties by subtree depth).
void heap_settle(CompressorState& s, std::int32_t slot);
// Gives every node of the removal list (node_heap from sorted_start) its depth, capped at
// spec.length_limit with the excess repaid, as the code lengths of spec.nodes; counts them in
// length_count and adds the block's bits to dynamic_bits and fixed_bits.
void derive_bit_lengths(CompressorState& s, CodeTreeSpec& spec);
// Assigns canonical codes (RFC 1951 3.2.2) to symbols 0 to top of tree from their lengths and
// length_count, stored bit-mirrored; records "inconsistent bit counts" when the lengths do
// not form a complete prefix code.
void assign_codes(CompressorState& s, CodeTreeEntry* tree, std::int32_t top);
// The n low bits of value in reverse order.
std::uint32_t mirror_bits(std::uint32_t value, int n);

// ---- Block recording and emission (block_recorder.h holds ct_tally) ----

// Starts a run's block output: keeps the attributes word in text_flag_word, clears out_bytes
// and out_extra_bits, builds the symbol tables and the fixed codes unless fixed_codes_built,
// and starts the first block (reset_block).
void ct_init(CompressorState& s, std::uint16_t* attributes_word);
// Empties the block: symbol frequencies 0 (end of block 1), items, flags and block sizes.
void reset_block(CompressorState& s);
// Closes the block of block_len input bytes (data: its bytes in the window, or nullptr when
// slid out): emits it stored, fixed or dynamic, whichever is smallest; checks out_bytes
// against bits_emitted ("bad compressed size"); resets the block; aligns the output after
// the final one. Returns the bytes of the run so far, a final partial byte counted whole.
std::uint32_t close_block(CompressorState& s, const std::uint8_t* data, std::uint32_t block_len, bool is_final);
// How a block is sent: the smallest of the three forms, as close_block chooses it.
struct BlockForm {
    enum Kind { Stored, Fixed, Dynamic } kind = Stored;
    std::int32_t max_index = 0;    // the last code-length code to send (dynamic), from build_codelen_code
    std::uint32_t coded_bits = 0;  // a coded block's size in bits, its 3 header bits included
};
// The first steps of close_block: completes the item flags, builds the block's codes and picks
// its form; stored only when data_present (its bytes are at hand) and block_len fits LEN.
BlockForm choose_block_form(CompressorState& s, bool data_present, std::uint32_t block_len);
// Sends a stored block of block_len bytes at data (header, alignment, LEN, NLEN, the bytes) and
// accounts for it in out_bytes and out_extra_bits.
void emit_stored_block(CompressorState& s, const std::uint8_t* data, std::uint32_t block_len, bool is_final);
// Sends a fixed or dynamic block of the recorded items in the form chosen and accounts for it.
void emit_coded_block(CompressorState& s, const BlockForm& form, bool is_final);
// Accounts for coded_bits more bits of output in out_bytes and out_extra_bits.
void count_coded_bits(CompressorState& s, std::uint32_t coded_bits);
// Records "bad compressed size" when out_bytes and out_extra_bits differ from bits_emitted.
void check_block_size(CompressorState& s);
// Ends the run's output after its last block: aligns to a byte and flushes; returns the run's
// size in bytes.
std::uint32_t finish_stream(CompressorState& s);
// Sends the block's items with the literal/length tree ltree and the distance tree dtree,
// then the end-of-block symbol.
void encode_items(CompressorState& s, const CodeTreeEntry* ltree, const CodeTreeEntry* dtree);
// Counts the run-length coded lengths of lit_tree and dist_tree into codelen_tree, builds the
// code-length code and adds the dynamic header's bits to dynamic_bits. Returns the index in
// CODE_LEN_ORDER of the last code-length code to send (at least 3).
std::int32_t build_codelen_code(CompressorState& s);
// Adds the code-length symbols that send the lengths of tree's symbols 0 to top to the
// frequencies of codelen_tree; writes the end marker into tree[top + 1].
void count_length_runs(CompressorState& s, CodeTreeEntry* tree, std::int32_t top);
// Sends the lengths of tree's symbols 0 to top with codelen_tree, as count_length_runs counted them.
void send_length_runs(CompressorState& s, const CodeTreeEntry* tree, std::int32_t top);
// Sends a dynamic block's header after its type: HLIT, HDIST, HCLEN, the code-length code
// lengths and the two trees' lengths; records "not enough codes" or "too many codes".
void send_code_lengths(CompressorState& s, std::int32_t lit_n, std::int32_t dist_n, std::int32_t cl_n);
// Sets *text_flag_word to 1 when the block's literals look like text, 0 otherwise.
void classify_text(CompressorState& s);

// ---- Match finder (match_finder.h holds link_position and search_chain) ----

// Reads input behind the valid bytes until bytes_ahead reaches the lookahead or the input
// ends, sliding the window first when the cursor has reached its slide point.
void refill_window(CompressorState& s);

// ---- Compression driver ----

// The levels whose runs use the lazy loop (the others use the greedy one).
inline constexpr std::int32_t FIRST_LAZY_LEVEL = 4;

// Copies the search settings of level (1 to 8) into the state: good_enough, lazy_limit,
// stop_length and chain_limit.
void apply_level_settings(CompressorState& s, std::int32_t level);
// The bit a run of level ORs into the entry's flags word (none for levels 3 to 7).
std::uint16_t level_flag_bits(std::int32_t level);

// Starts a run's window: clears chain_head, copies the level's search settings, ORs the
// level's bit into *flags_word, reads the first input and seeds rolling_hash.
void start_window(CompressorState& s, std::int32_t level, std::uint16_t* flags_word);
// Encodes the whole input with the loop of chosen_level and closes the final block; returns
// close_block's count of the run's bytes.
std::uint32_t compress_stream(CompressorState& s);
// The greedy loop (levels 1 to 3): takes every match at once. Contract of compress_stream.
std::uint32_t compress_greedy(CompressorState& s);
// The lazy loop (levels 4 to 8): emits a match one position late, unless the next position
// has a longer one. Contract of compress_stream.
std::uint32_t compress_lazy(CompressorState& s);

}  // namespace quillon

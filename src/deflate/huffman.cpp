// Length-limited canonical Huffman codes for the literal/length, distance and code-length
// alphabets.
//
// Algorithm. The used symbols go into a binary min-heap ordered by frequency, ties broken by
// the depth of the subtree (the shallower counts as smaller), so that equal weights build a
// flat tree. The two smallest nodes are removed and joined under a new inner node until one
// node is left; every removed node is written to a list that grows downwards from the top of
// the heap array, so the list holds each parent before its children. Walking that list gives
// every node its depth; a depth over the alphabet's limit is cut to the limit and counted as
// excess. The excess is then repaid as in a Kraft sum: each step takes one code from the
// deepest level below the limit that has one, splits it into two one level deeper and removes
// one code at the limit. Finally the lengths are handed out again by count, longest first, to
// the symbols in removal order (least frequent first), and canonical codes are assigned by
// RFC 1951 3.2.2, stored bit-mirrored so that they leave the bit writer least significant
// bit first.
//
// While it works, the builder also adds the block's symbol bits (with extra bits) under the
// new code to dynamic_bits and under the fixed code to fixed_bits, for the choice of the
// block form.
#include "deflate/deflate_internal.h"

namespace quillon {

namespace {

// The removal-order list fills the heap array from its last slot downwards.
constexpr std::int32_t LIST_END = HEAP_SLOTS;
// The last code of a complete prefix code: all ones at the longest length.
constexpr std::uint16_t LAST_LONGEST_CODE = (1u << MAX_CODE_BITS) - 1;  // 0x7FFF
// Symbols forced into a code that has fewer than two come from the lowest ones.
constexpr std::int32_t FORCED_SYMBOL_LIMIT = 2;

// A node's ordering key: its frequency above the depth of its subtree, so that node a orders
// before node b (lower frequency, or equal frequency and no deeper subtree) exactly when
// key a <= key b.
constexpr int DEPTH_BITS = 8;
constexpr std::uint32_t DEPTH_MASK = (1u << DEPTH_BITS) - 1;
inline std::uint32_t ordering_key(std::uint16_t freq, std::uint32_t depth) {
    return (static_cast<std::uint32_t>(freq) << DEPTH_BITS) | depth;
}

inline bool node_smaller(const CompressorState& s, std::int32_t a, std::int32_t b) {
    return s.node_key[a] <= s.node_key[b];
}

}  // namespace

void heap_settle(CompressorState& s, std::int32_t slot) {
    const std::int32_t moving = s.node_heap[slot];
    std::int32_t child = slot * 2;
    while (child <= s.heap_count) {
        if (child < s.heap_count && node_smaller(s, s.node_heap[child + 1], s.node_heap[child])) {
            child += 1;
        }
        if (node_smaller(s, moving, s.node_heap[child])) {
            break;
        }
        s.node_heap[slot] = s.node_heap[child];
        slot = child;
        child *= 2;
    }
    s.node_heap[slot] = moving;
}

void derive_bit_lengths(CompressorState& s, CodeTreeSpec& spec) {
    CodeTreeEntry* tree = spec.nodes;
    const std::int32_t cap = spec.length_limit;
    for (auto& count : s.length_count) {
        count = 0;
    }
    tree[s.node_heap[s.sorted_start]].parent_or_bits = 0;

    std::int32_t excess = 0;
    for (std::int32_t slot = s.sorted_start + 1; slot < LIST_END; ++slot) {
        const std::int32_t x = s.node_heap[slot];
        std::int32_t nb = tree[tree[x].parent_or_bits].parent_or_bits + 1;
        if (nb > cap) {
            nb = cap;
            excess += 1;
        }
        tree[x].parent_or_bits = static_cast<std::uint16_t>(nb);
        if (x > spec.highest_symbol) {
            continue;
        }
        s.length_count[nb] += 1;
        const std::int32_t extra = x >= spec.first_extra_symbol ? spec.extra_table[x - spec.first_extra_symbol] : 0;
        const std::uint32_t freq = tree[x].freq_or_code;
        s.dynamic_bits += freq * static_cast<std::uint32_t>(nb + extra);
        if (spec.fixed_nodes != nullptr) {
            s.fixed_bits += freq * static_cast<std::uint32_t>(spec.fixed_nodes[x].parent_or_bits + extra);
        }
    }
    if (excess == 0) {
        return;
    }

    while (excess > 0) {
        std::int32_t nb = cap - 1;
        while (s.length_count[nb] == 0) {
            nb -= 1;
        }
        s.length_count[nb] -= 1;
        s.length_count[nb + 1] += 2;
        s.length_count[cap] -= 1;
        excess -= 2;
    }

    std::int32_t slot = LIST_END;
    for (std::int32_t nb = cap; nb >= 1; --nb) {
        std::int32_t left = s.length_count[nb];
        while (left != 0) {
            const std::int32_t y = s.node_heap[--slot];
            if (y > spec.highest_symbol) {
                continue;
            }
            const std::int32_t old = tree[y].parent_or_bits;
            if (old != nb) {
                s.dynamic_bits += static_cast<std::uint32_t>(nb - old) * tree[y].freq_or_code;
                tree[y].parent_or_bits = static_cast<std::uint16_t>(nb);
            }
            left -= 1;
        }
    }
}

std::uint32_t mirror_bits(std::uint32_t value, int n) {
    std::uint32_t mirrored = 0;
    for (int i = 0; i < n; ++i) {
        mirrored = (mirrored << 1) | (value & 1);
        value >>= 1;
    }
    return mirrored;
}

void assign_codes(CompressorState& s, CodeTreeEntry* tree, std::int32_t top) {
    std::uint16_t first_code[MAX_CODE_BITS + 1];
    first_code[0] = 0;
    std::uint16_t code = 0;
    for (int nb = 1; nb <= MAX_CODE_BITS; ++nb) {
        code = static_cast<std::uint16_t>((code + s.length_count[nb - 1]) << 1);
        first_code[nb] = code;
    }
    if (static_cast<std::uint16_t>(first_code[MAX_CODE_BITS] + s.length_count[MAX_CODE_BITS] - 1) !=
        LAST_LONGEST_CODE) {
        record_error(s, "inconsistent bit counts");
    }
    for (std::int32_t x = 0; x <= top; ++x) {
        const int nb = tree[x].parent_or_bits;
        if (nb == 0) {
            continue;
        }
        tree[x].freq_or_code = static_cast<std::uint16_t>(mirror_bits(first_code[nb], nb));
        first_code[nb] += 1;
    }
}

void build_huffman(CompressorState& s, CodeTreeSpec& spec) {
    CodeTreeEntry* tree = spec.nodes;
    s.heap_count = 0;
    s.sorted_start = LIST_END;
    std::int32_t top_symbol = -1;

    for (std::int32_t x = 0; x < spec.symbol_count; ++x) {
        if (tree[x].freq_or_code != 0) {
            s.node_heap[++s.heap_count] = x;
            top_symbol = x;
            s.node_key[x] = ordering_key(tree[x].freq_or_code, 0);
        } else {
            tree[x].parent_or_bits = 0;
        }
    }

    while (s.heap_count < 2) {
        std::int32_t x = 0;
        if (top_symbol < FORCED_SYMBOL_LIMIT) {
            x = ++top_symbol;
        }
        s.node_heap[++s.heap_count] = x;
        tree[x].freq_or_code = 1;
        s.node_key[x] = ordering_key(1, 0);
        s.dynamic_bits -= 1;
        if (spec.fixed_nodes != nullptr) {
            s.fixed_bits -= spec.fixed_nodes[x].parent_or_bits;
        }
    }
    spec.highest_symbol = top_symbol;

    for (std::int32_t k = s.heap_count / 2; k >= 1; --k) {
        heap_settle(s, k);
    }

    std::int32_t next_node = spec.symbol_count;
    while (s.heap_count >= 2) {
        const std::int32_t x = s.node_heap[1];
        s.node_heap[1] = s.node_heap[s.heap_count--];
        heap_settle(s, 1);
        const std::int32_t y = s.node_heap[1];

        s.node_heap[--s.sorted_start] = x;
        s.node_heap[--s.sorted_start] = y;

        tree[next_node].freq_or_code = static_cast<std::uint16_t>(tree[x].freq_or_code + tree[y].freq_or_code);
        const std::uint32_t depth_x = s.node_key[x] & DEPTH_MASK;
        const std::uint32_t depth_y = s.node_key[y] & DEPTH_MASK;
        const std::uint32_t deeper = depth_x >= depth_y ? depth_x : depth_y;
        s.node_key[next_node] = ordering_key(tree[next_node].freq_or_code, (deeper + 1) & DEPTH_MASK);
        tree[x].parent_or_bits = static_cast<std::uint16_t>(next_node);
        tree[y].parent_or_bits = static_cast<std::uint16_t>(next_node);

        s.node_heap[1] = next_node++;
        heap_settle(s, 1);
    }
    s.node_heap[--s.sorted_start] = s.node_heap[1];

    derive_bit_lengths(s, spec);
    assign_codes(s, tree, top_symbol);
}

}  // namespace quillon

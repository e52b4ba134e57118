// Creating and releasing the compressor state, and what the writer reads back from it.
#include <new>

#include "deflate/deflate_internal.h"

namespace quillon {

CompressorState* create_compressor() {
    // Value-initialised: the window starts zeroed, so even the bytes behind the valid input
    // that a word compare may load have a defined value.
    auto* s = new (std::nothrow) CompressorState{};
    if (s == nullptr) {
        return nullptr;
    }
    s->lit_spec = {
        s->lit_tree, s->fixed_lit_tree, LENGTH_EXTRA_BITS, LITERAL_COUNT + 1, LIT_LEN_SYMBOLS, MAX_CODE_BITS, 0};
    s->dist_spec = {s->dist_tree, s->fixed_dist_tree, DIST_EXTRA_BITS, 0, DIST_CODES, MAX_CODE_BITS, 0};
    s->codelen_spec = {s->codelen_tree, nullptr, CODE_LEN_EXTRA_BITS, 0, CODE_LEN_SYMBOLS, MAX_CODE_LEN_BITS, 0};
    return s;
}

void destroy_compressor(CompressorState* state) { delete state; }

void* compressor_owner(const CompressorState& state) { return state.owner; }

std::string_view error_text(const CompressorState& state) {
    return state.error_text != nullptr ? std::string_view(state.error_text) : std::string_view();
}

}  // namespace quillon

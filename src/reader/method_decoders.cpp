// Which decoder reads which method, of those this build has.
#include "reader/method_decoder.h"

namespace quillon {

// Picks the decoder by method and passes on its null on failure; the cases compiled in must match
// method_has_decoder, which tests the same switches.
std::unique_ptr<MethodDecoder> make_method_decoder(std::uint32_t method, std::uint64_t uncompressed_size) {
    switch (method) {
        case records::METHOD_DEFLATE64: return make_deflate64_decoder();
#if QUILLON_WITH_BZIP2
        case records::METHOD_BZIP2: return make_bzip2_decoder();
#endif
#if QUILLON_WITH_LZMA
        case records::METHOD_LZMA: return make_lzma_decoder(uncompressed_size);
        case records::METHOD_XZ: return make_xz_decoder();
#endif
#if QUILLON_WITH_ZSTD
        case records::METHOD_ZSTD:
        case records::METHOD_ZSTD_OLD: return make_zstd_decoder();
#endif
        // Without LZMA no other case uses the size; the cast avoids an unused-parameter warning.
        default: (void)uncompressed_size; return nullptr;
    }
}

}  // namespace quillon

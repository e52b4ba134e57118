// The decoders of the compression methods other than stored and deflated, each behind one
// interface, so that entry data reading streams them all the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "zipformat/records.h"

namespace quillon {

// What one decode step came to.
enum class DecodeStatus {
    Going,    // took input or gave output; call again with more input or room
    End,      // the compressed stream ended
    Damaged,  // the data cannot be decoded; reason() says why
};

// Bytes to decode and room for what they give; each step moves both along.
struct DecodeBuffers {
    const std::uint8_t* in;
    std::size_t in_left;
    std::uint8_t* out;
    std::size_t out_left;
    bool input_ends;  // no compressed byte follows those in the buffer
};

class MethodDecoder {
public:
    virtual ~MethodDecoder() = default;
    // Decodes what it can of buffers' input into its room. Going with nothing taken or given
    // happens only when more input is needed and input_ends is false.
    virtual DecodeStatus decode(DecodeBuffers& buffers) = 0;
    // Why the data were found damaged, in words, as the decoder's library gives it.
    virtual const char* reason() const = 0;
};

// A decoder for method (the entry's real one), for an entry of the uncompressed size given
// (LZMA streams need not mark their end); null when this build does not read the method or
// memory runs out.
std::unique_ptr<MethodDecoder> make_method_decoder(std::uint32_t method, std::uint64_t uncompressed_size);

// Whether this build reads method through a MethodDecoder (stored and deflated are read by
// entry data reading itself). The libraries a build found are named by QUILLON_WITH_BZIP2,
// QUILLON_WITH_LZMA and QUILLON_WITH_ZSTD (see CMakeLists.txt), for the reader and its tests.
constexpr bool method_has_decoder(std::uint32_t method) {
    switch (method) {
        case records::METHOD_DEFLATE64: return true;
        case records::METHOD_BZIP2: return QUILLON_WITH_BZIP2 != 0;
        case records::METHOD_LZMA:
        case records::METHOD_XZ: return QUILLON_WITH_LZMA != 0;
        case records::METHOD_ZSTD:
        case records::METHOD_ZSTD_OLD: return QUILLON_WITH_ZSTD != 0;
        default: return false;
    }
}

// Whether this build reads entries in method: stored, deflated, or one with a decoder.
constexpr bool method_is_read(std::uint32_t method) {
    return method == records::METHOD_STORED || method == records::METHOD_DEFLATED || method_has_decoder(method);
}

// A new Decoder once its start() succeeded; null when memory runs out or start() fails. What
// the decoders' own make functions return.
template <typename Decoder>
std::unique_ptr<MethodDecoder> started_decoder() {
    std::unique_ptr<Decoder> decoder(new (std::nothrow) Decoder);
    if (!decoder || !decoder->start()) return nullptr;
    return decoder;
}

// The decoders make_method_decoder chooses among, each in its own file.
std::unique_ptr<MethodDecoder> make_bzip2_decoder();
std::unique_ptr<MethodDecoder> make_lzma_decoder(std::uint64_t uncompressed_size);
std::unique_ptr<MethodDecoder> make_xz_decoder();
std::unique_ptr<MethodDecoder> make_zstd_decoder();
std::unique_ptr<MethodDecoder> make_deflate64_decoder();

}  // namespace quillon

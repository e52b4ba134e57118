// The DEFLATE compressor as the archive writer uses it: one state per writer, one run per entry.
#pragma once

#include <cstdint>
#include <string_view>

namespace quillon {

// All working memory of one compressor (window, hash chains, trees, block items), allocated
// once and reused for every entry of one writer. Opaque here; deflate/deflate_internal.h
// holds its layout for the compressor's own files and tests.
struct CompressorState;

// Supplies the entry's bytes. Copies at most `maximum` bytes to `destination` and returns how
// many it copied; it may return fewer than asked at any time. A return of 0 or
// READ_ENDED (0xFFFFFFFF) ends the input: the compressor never calls it again in that run.
// The writer finds itself through compressor_owner(state). The first call of a run asks for
// 65536 bytes; later calls ask for the free part of the window, never fewer than 2 bytes.
using CompressorReadCallback = std::uint32_t (*)(CompressorState& state, std::uint8_t* destination,
                                                 std::uint32_t maximum);

// Consumes `count` bytes at `bytes` (writes them to the archive) and sets `count` to 0 before it
// returns, whether or not the write succeeded: reporting a failed write is the writer's
// business, the compressor never learns of it. A call with `count` 0 must do nothing. `bytes`
// is either the run's output area or, for a stored block, a stretch of the compressor's window;
// the callback must not keep the pointer after it returns. Called when the output area has no
// room for the next bytes (fewer than 2 left, or fewer than 8 while whole bytes are copied in
// words), at every byte alignment (before each stored block and at the
// end of the run) and twice per stored block (its LEN/NLEN bytes, then its data).
using CompressorFlushCallback = void (*)(void* owner, const std::uint8_t* bytes, std::uint32_t& count);

// A read callback's "input has ended" value besides 0.
inline constexpr std::uint32_t READ_ENDED = 0xFFFFFFFF;

// The levels a run accepts; the writer asks for WRITER_LEVEL unless told otherwise.
inline constexpr int LOWEST_LEVEL = 1;
inline constexpr int HIGHEST_LEVEL = 9;
inline constexpr int WRITER_LEVEL = 8;
// The generation of the compressor's output: raised whenever some input at some level gives other
// bytes than before (tests/deflate/stability_test.cpp holds digests of known streams, which then
// change too). Archives carry it (see writer/earlier_archive.h), so that a re-pack never takes
// data from an archive whose compressor would not give them again.
inline constexpr std::uint8_t OUTPUT_GENERATION = 1;

// Creates a compressor state; nullptr when the memory (about 750 KiB) cannot be had.
CompressorState* create_compressor();
// Releases a state from create_compressor (nullptr is fine).
void destroy_compressor(CompressorState* state);

// The `owner` of the current run, for the read callback.
void* compressor_owner(const CompressorState& state);

// Everything one run needs besides the state.
struct CompressionRun {
    void* owner = nullptr;                         // handed to `flush` and kept for compressor_owner
    CompressorReadCallback read = nullptr;         // the entry's bytes
    CompressorFlushCallback flush = nullptr;       // the compressed bytes
    std::uint8_t* out_area = nullptr;              // output buffer filled between flushes
    std::uint32_t out_capacity = 0;                // its size, at least 2 (a byte pair)
    int level = WRITER_LEVEL;                      // LOWEST_LEVEL to HIGHEST_LEVEL
    std::uint16_t* internal_attributes = nullptr;  // entry's internal attributes word; when it holds
                                                   // 0xFFFF, each block's close sets it to 1 (text)
                                                   // or 0 (binary); any other value is left alone;
                                                   // nullptr: none
    std::uint16_t* flags = nullptr;                // entry's general purpose flags word, the level's
                                                   // bit ORed in (records::FLAG_MAXIMUM for 8 and 9,
                                                   // FLAG_FAST for 1 and 2); nullptr: none
};

// Compresses one whole input into a raw DEFLATE stream (RFC 1951, no wrapper) and returns the
// number of compressed bytes modulo 2^32, every one of which has gone through `flush` when it
// returns (the output area is empty). Clears the state's error text first; afterwards
// error_text tells whether an internal check failed (the writer then fails the add).
// A level outside LOWEST_LEVEL to HIGHEST_LEVEL records "bad pack level" and produces no
// output (result 0).
std::uint32_t compress_entry(CompressorState& state, const CompressionRun& run);

// The most bytes a run over input_size bytes can produce, at any level: the archive writer
// settles a header's size fields from it before the run.
std::uint64_t max_compressed_size(std::uint64_t input_size);

// The message of the last failed internal check of the current or last run ("bad pack level",
// "no future", ...), or empty when every check passed.
std::string_view error_text(const CompressorState& state);

}  // namespace quillon

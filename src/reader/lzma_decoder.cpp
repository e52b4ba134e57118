// Methods 14 (LZMA, behind its ZIP header) and 95 (a whole .xz stream), decoded by liblzma.
#include <lzma.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "reader/method_decoder.h"

namespace quillon {
namespace {

// The most memory a stream may make liblzma use: room for the largest dictionaries that the
// presets of xz and 7-Zip choose (64 MiB), with their decoder's own tables.
constexpr std::uint64_t MEMORY_LIMIT = 256u << 20;

// An LZMA entry opens with a 4-byte header (LZMA SDK major and minor version, then the size of
// the properties, 5) and the 5 property bytes: (pb * 5 + lp) * 9 + lc, then the dictionary size
// in 4 little-endian bytes.
constexpr std::size_t ZIP_LZMA_HEADER_SIZE = 4;
constexpr std::size_t LZMA_PROPERTIES_SIZE = 5;
constexpr std::size_t LZMA_PREFIX_SIZE = ZIP_LZMA_HEADER_SIZE + LZMA_PROPERTIES_SIZE;
constexpr unsigned LC_LP_PB_LIMIT = 9 * 5 * 5;  // the first property byte's values

const char* lzma_words(lzma_ret result) {
    switch (result) {
        case LZMA_MEM_ERROR: return "LZMA: out of memory";
        case LZMA_MEMLIMIT_ERROR: return "LZMA: the stream needs more than 256 MiB of memory";
        case LZMA_FORMAT_ERROR: return "xz: the data do not start as an xz stream";
        case LZMA_OPTIONS_ERROR: return "LZMA: the stream's options are not supported";
        case LZMA_DATA_ERROR: return "LZMA: the data are damaged";
        case LZMA_BUF_ERROR: return "LZMA: the stream ends early";
        case LZMA_UNSUPPORTED_CHECK: return "xz: the stream's integrity check is not supported";
        default: return "LZMA: the data cannot be decoded";
    }
}

class LzmaDecoder final : public MethodDecoder {
public:
    // Until start_xz, the stream is taken to open with the ZIP LZMA header, and the raw decoder
    // starts once that was read.
    explicit LzmaDecoder(std::uint64_t uncompressed_size) : uncompressed_size_(uncompressed_size) {}
    ~LzmaDecoder() override { lzma_end(&stream_); }

    bool start_xz() {
        started_ = lzma_stream_decoder(&stream_, MEMORY_LIMIT, LZMA_CONCATENATED) == LZMA_OK;
        return started_;
    }

    DecodeStatus decode(DecodeBuffers& buffers) override {
        if (!started_) {
            const std::size_t k = std::min(LZMA_PREFIX_SIZE - prefix_length_, buffers.in_left);
            std::memcpy(prefix_ + prefix_length_, buffers.in, k);
            prefix_length_ += k;
            buffers.in += k;
            buffers.in_left -= k;
            if (prefix_length_ < LZMA_PREFIX_SIZE) {
                if (!buffers.input_ends) return DecodeStatus::Going;
                return damaged("LZMA: the entry ends inside its header");
            }
            if (const char* refused = start_raw()) return damaged(refused);
        }
        stream_.next_in = buffers.in;
        stream_.avail_in = buffers.in_left;
        stream_.next_out = buffers.out;
        stream_.avail_out = buffers.out_left;
        const lzma_ret result = lzma_code(&stream_, buffers.input_ends ? LZMA_FINISH : LZMA_RUN);
        const std::size_t taken = buffers.in_left - stream_.avail_in;
        const std::size_t given = buffers.out_left - stream_.avail_out;
        buffers.in += taken;
        buffers.in_left -= taken;
        buffers.out += given;
        buffers.out_left -= given;
        if (result == LZMA_STREAM_END) return DecodeStatus::End;
        if (result != LZMA_OK) return damaged(lzma_words(result));
        return DecodeStatus::Going;
    }

    const char* reason() const override { return reason_; }

private:
    DecodeStatus damaged(const char* why) {
        reason_ = why;
        return DecodeStatus::Damaged;
    }

    // Starts the raw LZMA decoder from the header read; null, or why the header is refused.
    const char* start_raw() {
        const std::uint8_t* properties = prefix_ + ZIP_LZMA_HEADER_SIZE;
        const unsigned properties_size = prefix_[2] | prefix_[3] << 8;
        if (properties_size != LZMA_PROPERTIES_SIZE || properties[0] >= LC_LP_PB_LIMIT) {
            return "LZMA: the entry's header is not valid";
        }
        options_.lc = properties[0] % 9;
        options_.lp = properties[0] / 9 % 5;
        options_.pb = properties[0] / 45;
        options_.dict_size =
            properties[1] | properties[2] << 8 | properties[3] << 16 | static_cast<std::uint32_t>(properties[4]) << 24;
        options_.dict_size = std::max<std::uint32_t>(options_.dict_size, LZMA_DICT_SIZE_MIN);
        if (options_.dict_size > MEMORY_LIMIT) return lzma_words(LZMA_MEMLIMIT_ERROR);
        // The uncompressed size is known; the stream may also end with an end marker after it
        // (flag bit 1 says so, but a reader need not trust the flag to find one).
        options_.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
        options_.ext_size_low = static_cast<std::uint32_t>(uncompressed_size_);
        options_.ext_size_high = static_cast<std::uint32_t>(uncompressed_size_ >> 32);
        const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options_}, {LZMA_VLI_UNKNOWN, nullptr}};
        const lzma_ret result = lzma_raw_decoder(&stream_, filters);
        if (result != LZMA_OK) return lzma_words(result);
        started_ = true;
        return nullptr;
    }

    lzma_stream stream_ = LZMA_STREAM_INIT;
    lzma_options_lzma options_{};
    std::uint64_t uncompressed_size_;
    bool started_ = false;
    std::uint8_t prefix_[LZMA_PREFIX_SIZE] = {};
    std::size_t prefix_length_ = 0;
    const char* reason_ = "";
};

}  // namespace

std::unique_ptr<MethodDecoder> make_lzma_decoder(std::uint64_t uncompressed_size) {
    return std::unique_ptr<MethodDecoder>(new (std::nothrow) LzmaDecoder(uncompressed_size));
}

std::unique_ptr<MethodDecoder> make_xz_decoder() {
    std::unique_ptr<LzmaDecoder> decoder(new (std::nothrow) LzmaDecoder(0));
    if (!decoder || !decoder->start_xz()) return nullptr;
    return decoder;
}

}  // namespace quillon

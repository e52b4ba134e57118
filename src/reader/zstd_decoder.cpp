// Methods 93 and 20: Zstandard frames, decoded by libzstd.
#include <zstd.h>

#include "reader/method_decoder.h"

namespace quillon {
namespace {

class ZstdDecoder final : public MethodDecoder {
public:
    // libzstd's default window limit (2^27 bytes) bounds the memory a frame may ask for.
    bool start() { return (stream_ = ZSTD_createDStream()) != nullptr; }
    ~ZstdDecoder() override { ZSTD_freeDStream(stream_); }

    DecodeStatus decode(DecodeBuffers& buffers) override {
        ZSTD_inBuffer in{buffers.in, buffers.in_left, 0};
        ZSTD_outBuffer out{buffers.out, buffers.out_left, 0};
        const std::size_t result = ZSTD_decompressStream(stream_, &out, &in);
        buffers.in += in.pos;
        buffers.in_left -= in.pos;
        buffers.out += out.pos;
        buffers.out_left -= out.pos;
        if (ZSTD_isError(result)) {
            reason_ = ZSTD_getErrorName(result);
            return DecodeStatus::Damaged;
        }
        // 0: a frame is complete and flushed. Frames may follow one another (as the zstd tool
        // writes them when it works on several threads); the stream ends with the input.
        if (result == 0) {
            frame_done_ = true;
        } else if (in.pos > 0 || out.pos > 0) {
            frame_done_ = false;
        }
        if (frame_done_ && buffers.in_left == 0 && buffers.input_ends) return DecodeStatus::End;
        if (in.pos == 0 && out.pos == 0 && buffers.in_left == 0 && buffers.input_ends) {
            reason_ = "the zstd frame ends early";
            return DecodeStatus::Damaged;
        }
        return DecodeStatus::Going;
    }

    const char* reason() const override { return reason_; }

private:
    ZSTD_DStream* stream_ = nullptr;
    bool frame_done_ = false;  // the last frame begun is complete
    const char* reason_ = "";
};

}  // namespace

std::unique_ptr<MethodDecoder> make_zstd_decoder() { return started_decoder<ZstdDecoder>(); }

}  // namespace quillon

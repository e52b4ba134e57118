// Method 12: a bzip2 stream, decoded by libbz2.
#include <bzlib.h>

#include <limits>

#include "reader/method_decoder.h"

namespace quillon {
namespace {

// libbz2 counts its buffers in unsigned int: hand it at most this much at once.
constexpr std::size_t MOST_PER_CALL = std::numeric_limits<unsigned int>::max();

// Each answer is a string literal, so the pointer reason() hands out stays valid after the decoder
// is destroyed.
const char* bzip2_words(int result) {
    switch (result) {
        case BZ_DATA_ERROR: return "bzip2: the data are damaged (a block's check fails)";
        case BZ_DATA_ERROR_MAGIC: return "bzip2: the data do not start as a bzip2 stream";
        case BZ_MEM_ERROR: return "bzip2: out of memory";
        case BZ_PARAM_ERROR: return "bzip2: the stream's parameters are not valid";
        default: return "bzip2: the data cannot be decoded";
    }
}

class Bzip2Decoder final : public MethodDecoder {
public:
    bool start() {
        // verbosity 0, small 0: the faster decoder (about 3.7 MB for the largest blocks).
        started_ = BZ2_bzDecompressInit(&stream_, 0, 0) == BZ_OK;
        return started_;
    }
    // Only a stream whose initialisation succeeded is ended.
    ~Bzip2Decoder() override {
        if (started_) BZ2_bzDecompressEnd(&stream_);
    }

    DecodeStatus decode(DecodeBuffers& buffers) override {
        // What exceeds the limit waits for a later call: with 5 GiB left, 4,294,967,295 bytes are
        // offered now and 1,073,741,825 remain.
        const unsigned in = static_cast<unsigned>(std::min(buffers.in_left, MOST_PER_CALL));
        const unsigned out = static_cast<unsigned>(std::min(buffers.out_left, MOST_PER_CALL));
        stream_.next_in = const_cast<char*>(reinterpret_cast<const char*>(buffers.in));
        stream_.avail_in = in;
        stream_.next_out = reinterpret_cast<char*>(buffers.out);
        stream_.avail_out = out;
        const int result = BZ2_bzDecompress(&stream_);
        // libbz2 lowers both avail counts as it works: 1000 bytes offered and 200 left means 800
        // taken. The caller's buffers advance before the result is examined, so output made by the
        // call that ends the stream is counted too.
        const unsigned taken = in - stream_.avail_in;
        const unsigned given = out - stream_.avail_out;
        buffers.in += taken;
        buffers.in_left -= taken;
        buffers.out += given;
        buffers.out_left -= given;
        if (result == BZ_STREAM_END) return DecodeStatus::End;
        if (result != BZ_OK) {
            reason_ = bzip2_words(result);
            return DecodeStatus::Damaged;
        }
        // Running short of input still gives BZ_OK, so a truncated stream shows only as a call
        // that moves nothing when no input is left or to come.
        if (taken == 0 && given == 0 && buffers.in_left == 0 && buffers.input_ends) {
            reason_ = "bzip2: the stream ends early";
            return DecodeStatus::Damaged;
        }
        return DecodeStatus::Going;
    }

    const char* reason() const override { return reason_; }

private:
    // Zeroed because libbz2 reads the allocator fields on initialisation, and null ones select
    // malloc and free. Its state then points back to this struct, which must not move while the
    // stream is in use.
    bz_stream stream_{};
    bool started_ = false;
    const char* reason_ = "";
};

}  // namespace

std::unique_ptr<MethodDecoder> make_bzip2_decoder() { return started_decoder<Bzip2Decoder>(); }

}  // namespace quillon

// Byte strings for the test programs: joining, seeded pseudo-random bytes and zlib's raw inflate.
#include <zlib.h>

#include "support/test_support.h"

namespace quillon::test {

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

Bytes random_bytes(std::size_t size, std::uint32_t seed) {
    // xorshift32; the top byte of each state is the output.
    std::uint32_t state = seed * 2654435761u + 1;
    Bytes out(size);
    for (auto& b : out) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        b = static_cast<std::uint8_t>(state >> 24);
    }
    return out;
}

Bytes inflate_raw(const Bytes& stream, bool& ok) {
    constexpr int RAW_WINDOW_BITS = -15;  // no zlib or gzip wrapper
    ok = false;
    z_stream z{};
    if (inflateInit2(&z, RAW_WINDOW_BITS) != Z_OK) {
        return {};
    }
    Bytes out;
    std::vector<std::uint8_t> chunk(1 << 16);
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = chunk.data();
        z.avail_out = static_cast<uInt>(chunk.size());
        rc = inflate(&z, Z_NO_FLUSH);
        out.insert(out.end(), chunk.data(), chunk.data() + (chunk.size() - z.avail_out));
        if (rc == Z_BUF_ERROR && z.avail_in == 0) {
            break;
        }
    }
    ok = rc == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    return out;
}

}  // namespace quillon::test

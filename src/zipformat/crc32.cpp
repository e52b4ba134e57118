// CRC-32: the standard table for the cipher's key steps, and zlib's crc32 for data.
//
// zlib computes the same CRC-32 (the same polynomial, initial value and final complement),
// several bytes per step and about twice as fast as a table sliced by eight; it is linked
// already for inflating.
#include "zipformat/crc32.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace quillon {
namespace {

constexpr std::uint32_t POLYNOMIAL = 0xEDB88320;  // reflected form of 0x04C11DB7

constexpr Crc32Table make_table() {
    Crc32Table table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t reg = n;
        for (int bit = 0; bit < 8; ++bit) reg = (reg & 1) ? (reg >> 1) ^ POLYNOMIAL : reg >> 1;
        table[n] = reg;
    }
    return table;
}

constexpr Crc32Table TABLE = make_table();

}  // namespace

const Crc32Table& crc32_table() { return TABLE; }

std::uint32_t crc32_update(std::uint32_t crc, const void* data, std::size_t size) {
    const auto* p = static_cast<const Bytef*>(data);
    uLong value = crc;
    // zlib takes counts of its own 32-bit unsigned type.
    while (size > 0) {
        const auto chunk = static_cast<uInt>(std::min<std::size_t>(size, std::numeric_limits<uInt>::max()));
        value = ::crc32(value, p, chunk);
        p += chunk;
        size -= chunk;
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace quillon

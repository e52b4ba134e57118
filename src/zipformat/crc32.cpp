// CRC-32, table-driven and sliced by eight.
//
// The byte-at-a-time table gives the standard values; for speed eight derived tables let one
// step fold eight input bytes into the register (slicing-by-8): table k maps a byte to its
// contribution after k further zero bytes. The result is the same as one byte at a time.
#include "zipformat/crc32.h"


namespace quillon {
namespace {

constexpr std::uint32_t POLYNOMIAL = 0xEDB88320;  // reflected form of 0x04C11DB7
constexpr int SLICES = 8;

using SliceTables = std::array<Crc32Table, SLICES>;

constexpr SliceTables make_tables() {
    SliceTables tables{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t reg = n;
        for (int bit = 0; bit < 8; ++bit) reg = (reg & 1) ? (reg >> 1) ^ POLYNOMIAL : reg >> 1;
        tables[0][n] = reg;
    }
    for (std::uint32_t n = 0; n < 256; ++n) {
        for (int k = 1; k < SLICES; ++k) {
            const std::uint32_t prev = tables[k - 1][n];
            tables[k][n] = tables[0][prev & 0xFF] ^ (prev >> 8);
        }
    }
    return tables;
}

constexpr SliceTables TABLES = make_tables();

std::uint32_t load_le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

const Crc32Table& crc32_table() { return TABLES[0]; }

std::uint32_t crc32_update(std::uint32_t crc, const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::uint32_t reg = ~crc;
    while (size >= SLICES) {
        const std::uint32_t low = load_le32(p) ^ reg;
        const std::uint32_t high = load_le32(p + 4);
        reg = TABLES[7][low & 0xFF] ^ TABLES[6][(low >> 8) & 0xFF] ^ TABLES[5][(low >> 16) & 0xFF] ^
              TABLES[4][low >> 24] ^ TABLES[3][high & 0xFF] ^ TABLES[2][(high >> 8) & 0xFF] ^
              TABLES[1][(high >> 16) & 0xFF] ^ TABLES[0][high >> 24];
        p += SLICES;
        size -= SLICES;
    }
    while (size-- > 0) reg = crc32_step(TABLES[0], reg, *p++);
    return ~reg;
}

}  // namespace quillon

// CRC-32 of ZIP: reflected polynomial 0xEDB88320, initial value all ones, final complement.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace quillon {

using Crc32Table = std::array<std::uint32_t, 256>;

// The standard 256-entry table (entry n is the CRC register after shifting n through 8 steps).
const Crc32Table& crc32_table();

// Continues a CRC-32: crc is the value so far (0 for none), as zlib's crc32(crc, data, size).
std::uint32_t crc32_update(std::uint32_t crc, const void* data, std::size_t size);

// One register step of the table update, without the complements: the step the traditional
// PKWARE cipher's key update uses.
inline std::uint32_t crc32_step(const Crc32Table& table, std::uint32_t reg, std::uint8_t byte) {
    return table[(reg ^ byte) & 0xFF] ^ (reg >> 8);
}

}  // namespace quillon

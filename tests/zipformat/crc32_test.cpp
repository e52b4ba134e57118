// The CRC-32 gives the standard check values and agrees with zlib's, fed whole or in pieces.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "zipformat/crc32.h"

namespace quillon {
namespace {

TEST(Crc32Test, GivesTheStandardCheckValues) {
    const std::string check = "123456789";
    EXPECT_EQ(crc32_update(0, check.data(), check.size()), 0xCBF43926u);
    EXPECT_EQ(crc32_update(0, nullptr, 0), 0u);
    EXPECT_EQ(crc32_update(0, "a", 1), 0xE8B7BE43u);
}

TEST(Crc32Test, TableIsTheStandardOne) {
    const Crc32Table& table = crc32_table();
    EXPECT_EQ(table[0], 0x00000000u);
    EXPECT_EQ(table[1], 0x77073096u);
    EXPECT_EQ(table[128], 0xEDB88320u);
    EXPECT_EQ(table[255], 0x2D02EF8Du);
}

TEST(Crc32Test, AgreesWithZlibOverManyLengthsWholeAndInPieces) {
    std::mt19937 random(1234);
    std::vector<std::uint8_t> data(70000);
    for (auto& byte : data) byte = static_cast<std::uint8_t>(random());

    for (std::size_t length : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 255u, 4096u, 65537u, 70000u}) {
        SCOPED_TRACE(length);
        const std::uint32_t expected = static_cast<std::uint32_t>(::crc32(0, data.data(), static_cast<uInt>(length)));
        EXPECT_EQ(crc32_update(0, data.data(), length), expected);

        // Uneven pieces, so slices start at every alignment.
        std::uint32_t crc = 0;
        std::size_t done = 0;
        for (std::size_t piece = 1; done < length; piece = piece % 13 + 1) {
            const std::size_t take = std::min(piece, length - done);
            crc = crc32_update(crc, data.data() + done, take);
            done += take;
        }
        EXPECT_EQ(crc, expected);
    }
}

TEST(Crc32Test, StepIsTheTableUpdateOfOneByte) {
    const Crc32Table& table = crc32_table();
    // Without the complements, one step on a zero register is a table look-up.
    EXPECT_EQ(crc32_step(table, 0, 0x61), table[0x61]);
    std::uint32_t reg = 0xFFFFFFFF;
    for (char c : std::string("123456789")) reg = crc32_step(table, reg, static_cast<std::uint8_t>(c));
    EXPECT_EQ(~reg, 0xCBF43926u);
}

}  // namespace
}  // namespace quillon

// The byte cursors read and write little-endian fields and never step outside their span.
#include <gtest/gtest.h>

#include <array>

#include "zipformat/byte_cursor.h"

namespace quillon {
namespace {

// Each test lays a ByteWriter or ByteReader over a small fixed array and calls it in sequence, as
// every call starts where the one before it stopped. Two tests fill their buffer exactly, and the
// last two ask for more than is left to show that a failed cursor stays failed.
TEST(ByteCursorTest, WritesAndReadsLittleEndianFieldsInOrder) {
    std::array<std::uint8_t, 9> buffer{};
    ByteWriter writer(buffer.data(), buffer.size());
    writer.uint32(0x04034B50);
    writer.uint16(0x0014);
    writer.uint8(0xAB);
    writer.bytes("xy", 2);
    ASSERT_TRUE(writer.ok());
    EXPECT_EQ(writer.position(), 9u);
    EXPECT_EQ(buffer, (std::array<std::uint8_t, 9>{0x50, 0x4B, 0x03, 0x04, 0x14, 0x00, 0xAB, 'x', 'y'}));

    ByteReader reader(buffer.data(), buffer.size());
    EXPECT_EQ(reader.uint32(), 0x04034B50u);
    EXPECT_EQ(reader.uint16(), 0x0014u);
    EXPECT_EQ(reader.uint8(), 0xABu);
    reader.skip(2);
    EXPECT_TRUE(reader.ok());
    EXPECT_EQ(reader.remaining(), 0u);
}

TEST(ByteCursorTest, Writes64BitFieldsLowByteFirst) {
    std::array<std::uint8_t, 8> buffer{};
    ByteWriter writer(buffer.data(), buffer.size());
    writer.uint64(0x0000000100000002);
    ASSERT_TRUE(writer.ok());
    EXPECT_EQ(buffer, (std::array<std::uint8_t, 8>{2, 0, 0, 0, 1, 0, 0, 0}));
    writer.uint64(1);  // no room left
    EXPECT_FALSE(writer.ok());
}

TEST(ByteCursorTest, ReadPastTheEndFailsAndGivesZero) {
    const std::array<std::uint8_t, 3> bytes{1, 2, 3};
    ByteReader reader(bytes.data(), bytes.size());
    EXPECT_EQ(reader.uint16(), 0x0201u);
    // One byte is left for a four-byte read, so the result is 0 and not a value built from the 3.
    EXPECT_EQ(reader.uint32(), 0u);
    EXPECT_FALSE(reader.ok());
    EXPECT_EQ(reader.uint8(), 0u);  // stays failed
}

TEST(ByteCursorTest, WritePastTheEndFailsAndLeavesTheRestAlone) {
    std::array<std::uint8_t, 6> buffer{};
    buffer.fill(0xEE);
    // The writer is given 5 of the 6 bytes, so a write past its size would change the last 0xEE.
    ByteWriter writer(buffer.data(), 5);
    writer.uint32(0x11223344);
    writer.uint16(0x5566);  // one byte short
    EXPECT_FALSE(writer.ok());
    writer.uint8(0x77);  // refused once failed
    // Offset 4 keeps 0xEE: the two-byte field wrote no half of itself.
    EXPECT_EQ(buffer, (std::array<std::uint8_t, 6>{0x44, 0x33, 0x22, 0x11, 0xEE, 0xEE}));
}

}  // namespace
}  // namespace quillon

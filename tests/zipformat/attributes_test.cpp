// External attributes both ways: the MS-DOS bits and Unix mode written for a file's platform
// attributes, and the platform attributes read from each host's external attributes.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/platform.h"
#include "zipformat/attributes.h"

namespace quillon {
namespace {

TEST(ExternalAttributesTest, MapsMsDosBitsAndUnixMode) {
    struct Case {
        std::uint32_t windows;
        bool execute;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {platform::FILE_ATTRIBUTE_READONLY | platform::FILE_ATTRIBUTE_HIDDEN, false, 0x81000003},
        {platform::FILE_ATTRIBUTE_ARCHIVE, false, 0x81800020},
        {platform::FILE_ATTRIBUTE_NORMAL, false, 0x81800000},
        {platform::FILE_ATTRIBUTE_SYSTEM | platform::FILE_ATTRIBUTE_ARCHIVE, true, 0x81C00024},
        {platform::FILE_ATTRIBUTE_DIRECTORY, false, 0x41800010},
        {platform::FILE_ATTRIBUTE_ARCHIVE | 0x2000 /* not content indexed */ | 0x100 /* temporary */, false,
         0x81800020},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.windows << " execute " << c.execute);
        EXPECT_EQ(external_attributes_of(c.windows, c.execute), c.expected);
    }
}

struct AttributeCase {
    std::uint8_t host;
    std::uint32_t external;
    std::uint32_t attributes;
};

class WindowsAttributesTest : public testing::TestWithParam<AttributeCase> {};

TEST_P(WindowsAttributesTest, GivesTheWindowsBits) {
    EXPECT_EQ(windows_attributes_of(GetParam().host, GetParam().external), GetParam().attributes);
}

INSTANTIATE_TEST_SUITE_P(Hosts, WindowsAttributesTest,
                         testing::Values(AttributeCase{3, 0x41ED0000, 0x30},  // Unix folder, owner may write
                                         AttributeCase{3, 0x81240000, 0x21},  // Unix file without owner write
                                         AttributeCase{3, 0x81A40000, 0x20},
                                         AttributeCase{3, 0x00000010, 0x21},  // DOS bits mean nothing on Unix
                                         AttributeCase{0, 0x10, 0x10}, AttributeCase{0, 0x27, 0x27},
                                         AttributeCase{11, 0x21, 0x21}, AttributeCase{14, 0x02, 0x02},
                                         AttributeCase{7, 0x30, 0x30},
                                         AttributeCase{0, 0x41ED0000, 0x00},  // a mode means nothing on DOS
                                         // Only the file type field says folder; its bit 0x4000
                                         // is also in sockets and block devices.
                                         AttributeCase{3, 0xC1ED0000, 0x20},  // socket
                                         AttributeCase{3, 0x61B60000, 0x20},  // block device
                                         AttributeCase{3, 0xFFFFFFFF, 0x20}));

}  // namespace
}  // namespace quillon

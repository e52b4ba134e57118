// Stored names: well-formed UTF-8 is read as UTF-8, anything else without the UTF-8 flag as code
// page 437, so legacy names stay apart and no byte of one turns into a separator.
#include <gtest/gtest.h>

#include <set>

#include "reader/entry_name.h"
#include "reader/reader_test_util.h"

namespace quillon {
namespace {

constexpr std::uint32_t FLAG_UTF8 = 0x0800;

struct DecodeCase {
    std::string stored;
    std::uint32_t flags;
    std::u16string decoded;
};

class DecodeEntryNameTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeEntryNameTest, GivesTheName) {
    const std::string& stored = GetParam().stored;
    const auto decoded = decode_entry_name(stored.data(), stored.size(), GetParam().flags);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(std::u16string(decoded.get()), GetParam().decoded);
}

INSTANTIATE_TEST_SUITE_P(Names, DecodeEntryNameTest,
                         testing::Values(DecodeCase{"plain/ascii.txt", 0, u"plain/ascii.txt"},
                                         DecodeCase{"caf\xC3\xA9", 0, u"caf\u00E9"},  // UTF-8 without the flag
                                         DecodeCase{"caf\xC3\xA9", FLAG_UTF8, u"caf\u00E9"},
                                         DecodeCase{"caf\x82", 0, u"caf\u00E9"},  // code page 437
                                         DecodeCase{"caf\x8A", 0, u"caf\u00E8"},
                                         DecodeCase{"\x8E\x99\x9A.txt", 0, u"\u00C4\u00D6\u00DC.txt"},
                                         DecodeCase{"caf\x82", FLAG_UTF8, u"caf\uFFFD"},  // the flag wins
                                         DecodeCase{"caf\xC3", 0, u"caf\u251C"},          // a sequence cut short
                                         DecodeCase{"\xC0\xAF"
                                                    "etc",
                                                    0, u"\u2514\u00BBetc"},  // overlong "/": no separator
                                         DecodeCase{"\xE0\x80\xAF", 0, u"\u03B1\u00C7\u00BB"},  // overlong 3-byte "/"
                                         DecodeCase{"\xED\xA0\x80", 0, u"\u03C6\u00E1\u00C7"},  // a surrogate
                                         DecodeCase{"\xF4\x90\x80\x80", 0,
                                                    u"\u2320\u00C9\u00C7\u00C7"},  // above U+10FFFF
                                         DecodeCase{"\xF0\x9F\x98\x80", 0, u"\U0001F600"},
                                         DecodeCase{"\xEF\xBF\xBD", 0, u"\uFFFD"},     // U+FFFD itself is valid
                                         DecodeCase{std::string("a\0b", 3), 0, u"a"},  // a zero byte ends the name
                                         DecodeCase{std::string("\0b", 2), 0, u""}, DecodeCase{"", 0, u""}));

TEST(Cp437Test, HighHalfIsNonAsciiAndOneToOne) {
    std::set<char16_t> seen;
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        const char16_t c = cp437_character(static_cast<std::uint8_t>(byte));
        EXPECT_GE(c, 0x80) << byte;  // never a separator, a dot or a drive colon
        EXPECT_TRUE(seen.insert(c).second) << byte;
    }
    for (int byte = 0; byte < 0x80; ++byte) EXPECT_EQ(cp437_character(static_cast<std::uint8_t>(byte)), byte);
    EXPECT_EQ(cp437_character(0x9E), u'\u20A7');
    EXPECT_EQ(cp437_character(0xB3), u'\u2502');
    EXPECT_EQ(cp437_character(0xE1), u'\u00DF');
    EXPECT_EQ(cp437_character(0xFF), u'\u00A0');
}

TEST(Cp437Test, LegacyNamesStayApartThroughEntryInformation) {
    const auto built = test::build_zip({{.name = "caf\x82.txt", .data = test::bytes_of("1")},
                                        {.name = "caf\x8A.txt", .data = test::bytes_of("2")},
                                        {.name = "caf\xC3\xA9.txt", .data = test::bytes_of("3"), .flags = FLAG_UTF8}});
    auto reader = test::open_memory(built.bytes);
    ASSERT_NE(reader, nullptr);
    const std::u16string expected[] = {u"caf\u00E9.txt", u"caf\u00E8.txt", u"caf\u00E9.txt"};
    for (std::int32_t i = 0; i < 3; ++i) {
        EntryInfo info;
        ASSERT_EQ(reader->get_entry_info(i, &info), RC_OK);
        EXPECT_EQ(std::u16string(info.name), expected[i]) << i;
    }
}

}  // namespace
}  // namespace quillon

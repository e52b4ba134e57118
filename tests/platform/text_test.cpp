// Text: UTF-16 <-> UTF-8 as the Windows code-page functions do it, never past the buffer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/utf8_strings.h"
#include "platform/platform_test_host.h"
#include "support/test_support.h"

namespace quillon::platform {
namespace {

// Filler for output buffers. A unit that the converter leaves unwritten, or one past the stated
// size that it overwrites, shows up in a comparison.
constexpr char GUARD = '#';
constexpr char16_t GUARD16 = u'#';
constexpr std::size_t GUARD_UNITS = 8;

// Whole strings rather than pointers, so that text with a zero inside keeps its length. The tests
// for ill-formed input use the type in one direction only, with the other field as the expected
// result.
struct TextCase {
    const char* what;
    std::u16string utf16;
    std::string utf8;
};

// Well-formed text, the same in both directions.
const TextCase WELL_FORMED[] = {
    {"ASCII", u"plain/ascii.txt", "plain/ascii.txt"},
    {"two bytes", u"caf\u00E9 \u00FC\u07FF", "caf\xC3\xA9 \xC3\xBC\xDF\xBF"},
    {"three bytes", u"\u20AC\u0800\uFFFD\uFFFF", "\xE2\x82\xAC\xE0\xA0\x80\xEF\xBF\xBD\xEF\xBF\xBF"},
    {"surrogate pairs", u"\U0001F600\U00010000\U0010FFFF", "\xF0\x9F\x98\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
    {"embedded zero", std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
};

// Converts in two calls: the first, with no buffer, measures, and the second fills a string of
// exactly that size. The length is passed explicitly, so no terminator is counted. Empty text
// measures 0, skips the second call and comes back empty.
std::string to_utf8(const std::u16string& text) {
    const int size = utf16_to_utf8(text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::string out(static_cast<std::size_t>(size), GUARD);
    if (size > 0) utf16_to_utf8(text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

// The mirror of to_utf8(), with sizes counted in UTF-16 units instead of bytes.
std::u16string to_utf16(const std::string& text) {
    const int size = utf8_to_utf16(text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::u16string out(static_cast<std::size_t>(size), GUARD16);
    if (size > 0) utf8_to_utf16(text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

TEST(TextConversionTest, WellFormedTextConvertsBothWays) {
    for (const TextCase& c : WELL_FORMED) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(to_utf8(c.utf16), c.utf8);
        EXPECT_EQ(to_utf16(c.utf8), c.utf16);
    }
}

TEST(TextConversionTest, EveryCodePointRoundTrips) {
    std::u16string all;
    for (char32_t code_point = 1; code_point <= 0x10FFFF; ++code_point) {
        // Surrogates are not characters of their own: alone they would turn into U+FFFD and not
        // come back.
        if (code_point >= 0xD800 && code_point < 0xE000) continue;
        if (code_point < 0x10000) {
            all += static_cast<char16_t>(code_point);
        } else {
            // Splits the 20 bits above 0x10000 into two halves of ten. For U+1F600 the rest is
            // 0xF600: its upper bits give 0x3D and so 0xD83D, its lower ten give 0x200 and so
            // 0xDE00.
            all += static_cast<char16_t>(0xD800 + ((code_point - 0x10000) >> 10));
            all += static_cast<char16_t>(0xDC00 + ((code_point - 0x10000) & 0x3FF));
        }
    }
    const std::string utf8 = to_utf8(all);
    EXPECT_EQ(utf8, test::utf8(all));  // against std::filesystem's own conversion
    EXPECT_EQ(to_utf16(utf8), all);
}

TEST(TextConversionTest, UnpairedSurrogatesBecomeReplacementCharacters) {
    // Each unpaired unit gives one U+FFFD, the bytes EF BF BD. In the last row only the first high
    // surrogate is lost; the second still pairs with the low one. The literals are split because a
    // "b" right after a \x escape would be read as another hex digit.
    const TextCase cases[] = {
        {"lone high",
         u"a\xD800"
         u"b",
         "a\xEF\xBF\xBD"
         "b"},
        {"lone low",
         u"a\xDC00"
         u"b",
         "a\xEF\xBF\xBD"
         "b"},
        {"high at the end", u"a\xD83D", "a\xEF\xBF\xBD"},
        {"reversed pair", u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"two highs, then a low", u"\xD83D\xD83D\xDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(to_utf8(c.utf16), c.utf8);
    }
}

TEST(TextConversionTest, IllFormedUtf8BecomesReplacementCharacters) {
    // Here the second field is the expected text and the third the input. A truncated but so far
    // valid sequence gives a single U+FFFD, as E2 82 before "x" does, while bytes that cannot
    // begin a sequence, such as C0 and AF, give one each.
    const TextCase cases[] = {
        {"stray trail byte", u"a\uFFFDb",
         "a\x80"
         "b"},
        {"lead bytes that never start a sequence", u"\uFFFD\uFFFD", "\xFF\xFE"},
        {"overlong two-byte slash", u"\uFFFD\uFFFD", "\xC0\xAF"},
        {"truncated three-byte form, then ASCII", u"\uFFFDx", "\xE2\x82x"},
        {"truncated at the end", u"a\uFFFD", "a\xF0\x9F\x98"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(to_utf16(c.utf8), c.utf16);
    }
}

// How many U+FFFD a sequence that is well-shaped but out of range gives is the converter's own
// choice (POSIX: one per byte, as Unicode recommends; Wine: fewer); never anything else.
TEST(TextConversionTest, OutOfRangeSequencesGiveOnlyReplacementCharacters) {
    const char* const cases[] = {
        "\xE0\x80\xAF",      // overlong three-byte form
        "\xF0\x80\x80\xAF",  // overlong four-byte form
        "\xED\xA0\x80",      // an encoded high surrogate
        "\xED\xBF\xBF",      // an encoded low surrogate
        "\xF4\x90\x80\x80",  // above U+10FFFF
        "\xF7\xBF\xBF\xBF",  // above U+10FFFF, with a lead byte beyond F4
    };
    for (const char* bytes : cases) {
        // PrintToString escapes the bytes, which are not printable text.
        SCOPED_TRACE(testing::PrintToString(std::string(bytes)));
        // The brackets show that the converter resumes after the bad sequence without swallowing a
        // neighbour.
        const std::u16string text = to_utf16(std::string("<") + bytes + ">");
        // Two brackets and at least one U+FFFD. The assertion also ends the test before `size() -
        // 2` could wrap around below.
        ASSERT_GE(text.size(), 3u);
        EXPECT_EQ(text.front(), u'<');
        EXPECT_EQ(text.back(), u'>');
        EXPECT_EQ(text.substr(1, text.size() - 2), std::u16string(text.size() - 2, u'\uFFFD'));
    }
    if (test::posix_backend()) {
        // After F4 only 80 to 8F may follow, so 90 does not continue it and each of the four bytes
        // is replaced alone.
        EXPECT_EQ(to_utf16("\xF4\x90\x80\x80"), u"\uFFFD\uFFFD\uFFFD\uFFFD");
        EXPECT_EQ(to_utf16("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");
    }
}

// Validity is what survives both conversions: every ill-formed kind above is refused, and text
// that holds U+FFFD itself is not taken for a failed conversion.
TEST(TextConversionTest, ValidUtf8IsTheTextThatSurvivesTheConversions) {
    // The empty string counts as valid although the converters refuse a length of 0. The last two
    // are U+FFFD itself and U+10FFFF, the highest code point.
    for (const char* valid : {"", "plain", "caf\xC3\xA9/cr\xC3\xA8me", "\xEF\xBF\xBD", "\xF4\x8F\xBF\xBF"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(valid)));
        EXPECT_TRUE(platform::is_valid_utf8(valid));
    }
    // In the last name E9 announces a three-byte sequence, but a full stop follows instead of a
    // trail byte, as happens with Latin-1 names.
    for (const char* invalid :
         {"a\x80"
          "b",
          "\xFF", "\xC0\xAF", "\xE2\x82x", "a\xF0\x9F\x98", "\xED\xA0\x80", "\xF4\x90\x80\x80", "name\xE9.txt"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(invalid)));
        EXPECT_FALSE(platform::is_valid_utf8(invalid));
    }
}

// With -1 the source is read up to its zero, which is converted and counted as well: three bytes
// for the euro sign make 4, one surrogate pair makes 3. The strings built from the arrays rely on
// that written terminator.
TEST(TextConversionTest, MinusOneLengthIncludesTheTerminator) {
    EXPECT_EQ(utf16_to_utf8(u"\u20AC", -1, nullptr, 0), 4);
    char utf8[8];
    ASSERT_EQ(utf16_to_utf8(u"\u20AC", -1, utf8, sizeof utf8), 4);
    EXPECT_EQ(std::string(utf8), "\xE2\x82\xAC");

    EXPECT_EQ(utf8_to_utf16("\xF0\x9F\x98\x80", -1, nullptr, 0), 3);
    char16_t utf16[8];
    ASSERT_EQ(utf8_to_utf16("\xF0\x9F\x98\x80", -1, utf16, 8), 3);
    EXPECT_EQ(std::u16string(utf16), u"\U0001F600");
}

TEST(TextConversionTest, TooSmallBufferFailsWithoutWritingPastIt) {
    const std::u16string source = u"ab\u20AC\U0001F600";  // 1 + 1 + 3 + 4 bytes, + 1 terminator
    // Starts at 1 because a size of 0 asks for the measure. At 9 all the text would fit but not
    // its terminator, and that must fail too.
    for (int size = 1; size < 10; ++size) {
        SCOPED_TRACE(size);
        // The converter is told only `size`, while the buffer has GUARD_UNITS more, so an overrun
        // lands in memory the test owns. What stands before `size` after a failure is left open.
        std::string buffer(static_cast<std::size_t>(size) + GUARD_UNITS, GUARD);
        EXPECT_EQ(utf16_to_utf8(source.c_str(), -1, buffer.data(), size), 0);
        EXPECT_EQ(last_error(), ERROR_INSUFFICIENT_BUFFER);
        EXPECT_EQ(buffer.substr(static_cast<std::size_t>(size)), std::string(GUARD_UNITS, GUARD));
    }
    const std::string utf8 = "ab\xE2\x82\xAC\xF0\x9F\x98\x80";  // 1 + 1 + 1 + 2 units, + 1 terminator
    for (int size = 1; size < 6; ++size) {
        SCOPED_TRACE(size);
        std::u16string buffer(static_cast<std::size_t>(size) + GUARD_UNITS, GUARD16);
        EXPECT_EQ(utf8_to_utf16(utf8.c_str(), -1, buffer.data(), size), 0);
        EXPECT_EQ(last_error(), ERROR_INSUFFICIENT_BUFFER);
        EXPECT_EQ(buffer.substr(static_cast<std::size_t>(size)), std::u16string(GUARD_UNITS, GUARD16));
    }
    // One unit more than the last failing size is enough, so the limit is exact in both
    // directions.
    char exact[10];
    EXPECT_EQ(utf16_to_utf8(source.c_str(), -1, exact, 10), 10);
    char16_t exact16[6];
    EXPECT_EQ(utf8_to_utf16(utf8.c_str(), -1, exact16, 6), 6);
}

// A return of 0 also means a buffer that is too small; only the last error tells the two apart, so
// it is read right after each call.
TEST(TextConversionTest, EmptySourceIsAnInvalidParameter) {
    char utf8[4];
    char16_t utf16[4];
    EXPECT_EQ(utf16_to_utf8(u"abc", 0, utf8, 4), 0);
    EXPECT_EQ(last_error(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(utf8_to_utf16("abc", 0, utf16, 4), 0);
    EXPECT_EQ(last_error(), ERROR_INVALID_PARAMETER);
}

}  // namespace
}  // namespace quillon::platform

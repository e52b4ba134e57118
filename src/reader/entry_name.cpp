// Entry names: the UTF-8 check and the code page 437 table.
//
// The ZIP format stores names in code page 437 unless general purpose bit 11 marks them as
// UTF-8. Most writers that leave the bit clear still write UTF-8 (ours does), and a name of
// several non-ASCII characters that happens to be well-formed UTF-8 is rare in code page 437, so
// a name is read as UTF-8 whenever it is well-formed, and as code page 437 only when it is not:
// then "caf\x82" and "caf\x8A" stay two names (café, cafè) instead of both becoming "caf\uFFFD".
#include "reader/entry_name.h"

#include <cstring>
#include <new>

#include "platform/platform.h"
#include "zipformat/records.h"

namespace quillon {
namespace {

constexpr unsigned char ASCII_END = 0x80;  // bytes below it are ASCII in UTF-8 and code page 437

// How the bytes after one range of lead bytes must look in well-formed UTF-8.
struct LeadRange {
    unsigned char first, last;                  // the lead bytes
    int trail_count;                            // continuation bytes that follow
    unsigned char trail_lowest, trail_highest;  // the range the first of them may take
};

// lead bytes => trail count, first trail range (Unicode Table 3-7); every later trail byte
// lies in 80-BF, and a lead byte outside these ranges (80-C1, F5-FF) is ill-formed.
constexpr LeadRange LEAD_RANGES[] = {
    {0xC2, 0xDF, 1, 0x80, 0xBF}, {0xE0, 0xE0, 2, 0xA0, 0xBF},  // no overlong 3-byte forms
    {0xE1, 0xEC, 2, 0x80, 0xBF}, {0xED, 0xED, 2, 0x80, 0x9F},  // no surrogates
    {0xEE, 0xEF, 2, 0x80, 0xBF}, {0xF0, 0xF0, 3, 0x90, 0xBF},  // no overlong 4-byte forms
    {0xF1, 0xF3, 3, 0x80, 0xBF}, {0xF4, 0xF4, 3, 0x80, 0x8F},  // nothing above U+10FFFF
};
constexpr unsigned char TRAIL_LOWEST = 0x80;
constexpr unsigned char TRAIL_HIGHEST = 0xBF;

// Code page 437, bytes 80-FF => Unicode.
constexpr char16_t CP437_HIGH_HALF[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80-87
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88-8F
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90-97
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98-9F
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0-A7
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8-AF
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0-B7
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8-BF
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0-C7
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8-CF
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0-D7
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8-DF
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0-E7
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8-EF
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0-F7
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8-FF
};

const LeadRange* lead_range(unsigned char lead) {
    for (const LeadRange& range : LEAD_RANGES) {
        if (lead >= range.first && lead <= range.last) return &range;
    }
    return nullptr;
}

}  // namespace

bool is_valid_utf8(const char* text, std::size_t length) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    for (std::size_t at = 0; at < length;) {
        if (bytes[at] < ASCII_END) {
            ++at;
            continue;
        }
        const LeadRange* range = lead_range(bytes[at]);
        if (range == nullptr || length - at - 1 < static_cast<std::size_t>(range->trail_count)) return false;
        unsigned char lowest = range->trail_lowest;
        unsigned char highest = range->trail_highest;
        for (int trail = 1; trail <= range->trail_count; ++trail) {
            if (bytes[at + trail] < lowest || bytes[at + trail] > highest) return false;
            lowest = TRAIL_LOWEST;
            highest = TRAIL_HIGHEST;
        }
        at += 1 + static_cast<std::size_t>(range->trail_count);
    }
    return true;
}

char16_t cp437_character(std::uint8_t byte) {
    return byte < ASCII_END ? static_cast<char16_t>(byte) : CP437_HIGH_HALF[byte - ASCII_END];
}

std::unique_ptr<char16_t[]> decode_entry_name(const char* stored, std::size_t length, std::uint32_t flags) {
    if (const void* zero = std::memchr(stored, 0, length)) {
        length = static_cast<std::size_t>(static_cast<const char*>(zero) - stored);
    }
    std::unique_ptr<char16_t[]> name(new (std::nothrow) char16_t[length + 1]);
    if (!name) return nullptr;
    std::size_t units = 0;
    // (The conversion refuses an empty source; the loop below gives an empty name.)
    if (length > 0 && ((flags & records::FLAG_UTF8) != 0 || is_valid_utf8(stored, length))) {
        const int size = static_cast<int>(length);  // a name's length is a 16-bit field
        units = static_cast<std::size_t>(platform::utf8_to_utf16(stored, size, name.get(), size));
    } else {
        for (; units < length; ++units) name[units] = cp437_character(static_cast<std::uint8_t>(stored[units]));
    }
    name[units] = 0;
    return name;
}

}  // namespace quillon

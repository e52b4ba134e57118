// UTF-16 <-> UTF-8 conversion with the rules of the Windows code-page functions (CP_UTF8, flags 0).
//
// Both directions make one pass over the source. Each code point is decoded, replaced by U+FFFD
// when the source is ill-formed, and encoded into an Output that either only counts (output
// size 0, the caller asks for the size it needs) or stores while there is room and reports the
// first unit that does not fit, so nothing is ever written past the caller's buffer.
//
// UTF-16: a high surrogate followed by a low one forms one code point; any other surrogate is
// unpaired and becomes U+FFFD.
// UTF-8: the lead byte fixes the length of the sequence and the range its first trail byte may
// take, which rules out overlong forms (C0, C1, E0 80-9F, F0 80-8F), surrogates (ED A0-BF) and
// values above U+10FFFF (F4 90-BF, F5-FF). An ill-formed sequence is replaced by one U+FFFD per
// maximal part that could have begun a valid sequence, and decoding resumes at the byte that
// broke it, as Unicode recommends.
#include <cstddef>
#include <limits>
#include <string>

#include "platform/platform.h"

namespace quillon::platform {

namespace {

constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;
constexpr char32_t HIGH_SURROGATE_FIRST = 0xD800;
constexpr char32_t LOW_SURROGATE_FIRST = 0xDC00;
constexpr char32_t SURROGATE_END = 0xE000;         // one past the last low surrogate
constexpr char32_t SUPPLEMENTARY_FIRST = 0x10000;  // first code point that needs a surrogate pair
constexpr int SURROGATE_PAYLOAD_BITS = 10;
constexpr char32_t SURROGATE_PAYLOAD_MASK = 0x3FF;

constexpr int TRAIL_PAYLOAD_BITS = 6;
constexpr unsigned char TRAIL_MARKER = 0x80;  // 10xxxxxx
constexpr unsigned char TRAIL_MASK = 0x3F;
constexpr unsigned char TRAIL_LOWEST = 0x80;
constexpr unsigned char TRAIL_HIGHEST = 0xBF;

// Largest code point of each UTF-8 sequence length.
constexpr char32_t ONE_BYTE_LAST = 0x7F;
constexpr char32_t TWO_BYTES_LAST = 0x7FF;
constexpr char32_t THREE_BYTES_LAST = 0xFFFF;

// Lead-byte markers (the bits above the payload) of 2-, 3- and 4-byte sequences.
constexpr unsigned char TWO_BYTE_LEAD = 0xC0;
constexpr unsigned char THREE_BYTE_LEAD = 0xE0;
constexpr unsigned char FOUR_BYTE_LEAD = 0xF0;

// How one lead byte range is decoded: its trail count, payload mask and the range allowed for
// the first trail byte (the later ones always take 80-BF).
struct LeadRule {
    unsigned char lead_first;
    unsigned char lead_last;
    int trail_count;
    unsigned char payload_mask;
    unsigned char first_trail_lowest;
    unsigned char first_trail_highest;
};

// lead range => trail bytes, payload, first trail range (Unicode Table 3-7, well-formed UTF-8).
constexpr LeadRule LEAD_RULES[] = {
    {0xC2, 0xDF, 1, 0x1F, 0x80, 0xBF}, {0xE0, 0xE0, 2, 0x0F, 0xA0, 0xBF},  // no overlong 3-byte forms
    {0xE1, 0xEC, 2, 0x0F, 0x80, 0xBF}, {0xED, 0xED, 2, 0x0F, 0x80, 0x9F},  // no surrogates
    {0xEE, 0xEF, 2, 0x0F, 0x80, 0xBF}, {0xF0, 0xF0, 3, 0x07, 0x90, 0xBF},  // no overlong 4-byte forms
    {0xF1, 0xF3, 3, 0x07, 0x80, 0xBF}, {0xF4, 0xF4, 3, 0x07, 0x80, 0x8F},  // nothing above U+10FFFF
};

bool is_high_surrogate(char32_t unit) { return unit >= HIGH_SURROGATE_FIRST && unit < LOW_SURROGATE_FIRST; }
bool is_low_surrogate(char32_t unit) { return unit >= LOW_SURROGATE_FIRST && unit < SURROGATE_END; }

// Stores units into the caller's buffer while they fit, or only counts them for size 0.
template <typename Unit>
class Output {
public:
    Output(Unit* buffer, int size) : buffer_(buffer), size_(static_cast<std::size_t>(size)) {}

    // False when the unit does not fit (never when only counting).
    bool put(Unit unit) {
        if (size_ != 0) {
            if (count_ == size_) return false;
            buffer_[count_] = unit;
        }
        ++count_;
        return true;
    }

    std::size_t count() const { return count_; }

private:
    Unit* buffer_;
    std::size_t size_;
    std::size_t count_ = 0;
};

bool put_utf8(Output<char>& output, char32_t code_point) {
    const auto byte = [](unsigned value) { return static_cast<char>(static_cast<unsigned char>(value)); };
    const auto trail = [&](int shift) { return byte(TRAIL_MARKER | ((code_point >> shift) & TRAIL_MASK)); };
    if (code_point <= ONE_BYTE_LAST) return output.put(byte(code_point));
    if (code_point <= TWO_BYTES_LAST) {
        return output.put(byte(TWO_BYTE_LEAD | (code_point >> TRAIL_PAYLOAD_BITS))) && output.put(trail(0));
    }
    if (code_point <= THREE_BYTES_LAST) {
        return output.put(byte(THREE_BYTE_LEAD | (code_point >> (2 * TRAIL_PAYLOAD_BITS)))) &&
               output.put(trail(TRAIL_PAYLOAD_BITS)) && output.put(trail(0));
    }
    return output.put(byte(FOUR_BYTE_LEAD | (code_point >> (3 * TRAIL_PAYLOAD_BITS)))) &&
           output.put(trail(2 * TRAIL_PAYLOAD_BITS)) && output.put(trail(TRAIL_PAYLOAD_BITS)) && output.put(trail(0));
}

bool put_utf16(Output<char16_t>& output, char32_t code_point) {
    if (code_point < SUPPLEMENTARY_FIRST) return output.put(static_cast<char16_t>(code_point));
    const char32_t offset = code_point - SUPPLEMENTARY_FIRST;
    return output.put(static_cast<char16_t>(HIGH_SURROGATE_FIRST + (offset >> SURROGATE_PAYLOAD_BITS))) &&
           output.put(static_cast<char16_t>(LOW_SURROGATE_FIRST + (offset & SURROGATE_PAYLOAD_MASK)));
}

// Decodes the UTF-16 code point at source[*at], advancing *at past it.
char32_t decode_utf16(const char16_t* source, std::size_t count, std::size_t* at) {
    const char32_t unit = source[(*at)++];
    if (is_high_surrogate(unit) && *at < count && is_low_surrogate(source[*at])) {
        const char32_t low = source[(*at)++];
        return SUPPLEMENTARY_FIRST + ((unit - HIGH_SURROGATE_FIRST) << SURROGATE_PAYLOAD_BITS) +
               (low - LOW_SURROGATE_FIRST);
    }
    if (is_high_surrogate(unit) || is_low_surrogate(unit)) return REPLACEMENT_CHARACTER;
    return unit;
}

// Decodes the UTF-8 code point at source[*at], advancing *at past it, or past the maximal
// ill-formed part it begins (then U+FFFD).
char32_t decode_utf8(const unsigned char* source, std::size_t count, std::size_t* at) {
    const unsigned char lead = source[(*at)++];
    if (lead <= ONE_BYTE_LAST) return lead;
    for (const LeadRule& rule : LEAD_RULES) {
        if (lead < rule.lead_first || lead > rule.lead_last) continue;
        char32_t code_point = lead & rule.payload_mask;
        unsigned char lowest = rule.first_trail_lowest;
        unsigned char highest = rule.first_trail_highest;
        for (int trail = 0; trail < rule.trail_count; ++trail) {
            if (*at == count || source[*at] < lowest || source[*at] > highest) return REPLACEMENT_CHARACTER;
            code_point = (code_point << TRAIL_PAYLOAD_BITS) | (source[(*at)++] & TRAIL_MASK);
            lowest = TRAIL_LOWEST;
            highest = TRAIL_HIGHEST;
        }
        return code_point;
    }
    return REPLACEMENT_CHARACTER;
}

// The common argument checks; false with ERROR_INVALID_PARAMETER.
bool arguments_valid(const void* source, int length, const void* output, int output_size) {
    if (source == nullptr || length == 0 || output_size < 0 || (output_size > 0 && output == nullptr)) {
        set_last_error(ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

// The result of a finished conversion: the units written or needed, or 0 when they do not fit
// in an int.
int finished(std::size_t count) {
    if (count > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        set_last_error(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    return static_cast<int>(count);
}

int insufficient_buffer() {
    set_last_error(ERROR_INSUFFICIENT_BUFFER);
    return 0;
}

}  // namespace

int utf16_to_utf8(const char16_t* source, int length, char* output, int output_size) {
    if (!arguments_valid(source, length, output, output_size)) return 0;
    const std::size_t count =
        length < 0 ? std::char_traits<char16_t>::length(source) + 1 : static_cast<std::size_t>(length);
    Output<char> out(output, output_size);
    for (std::size_t at = 0; at < count;) {
        if (!put_utf8(out, decode_utf16(source, count, &at))) return insufficient_buffer();
    }
    return finished(out.count());
}

int utf8_to_utf16(const char* source, int length, char16_t* output, int output_size) {
    if (!arguments_valid(source, length, output, output_size)) return 0;
    const std::size_t count =
        length < 0 ? std::char_traits<char>::length(source) + 1 : static_cast<std::size_t>(length);
    const auto* bytes = reinterpret_cast<const unsigned char*>(source);
    Output<char16_t> out(output, output_size);
    for (std::size_t at = 0; at < count;) {
        if (!put_utf16(out, decode_utf8(bytes, count, &at))) return insufficient_buffer();
    }
    return finished(out.count());
}

}  // namespace quillon::platform

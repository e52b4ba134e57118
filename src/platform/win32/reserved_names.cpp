// Names Windows does not create as ordinary files: device names and alternate data streams.
//
// Win32 path handling maps a path part whose base name (what comes before its first ".",
// trailing spaces dropped) is a DOS device name onto that device, in any folder: writing to
// "out\CON.txt" writes to the console, to "NUL " into nothing. A ":" after the drive names a
// stream of the file before it ("notes.txt:hidden"), which no folder listing shows.
#include <algorithm>
#include <array>

#include "platform/platform.h"

namespace quillon::platform {
namespace {

constexpr std::array<const char16_t*, 4> THREE_LETTER_DEVICES = {u"CON", u"PRN", u"AUX", u"NUL"};
// The real-time clock's device, on Microsoft's list of reserved names too.
constexpr char16_t CLOCK_DEVICE[] = u"CLOCK$";
constexpr std::size_t CLOCK_DEVICE_LENGTH = sizeof CLOCK_DEVICE / sizeof(char16_t) - 1;
// COM0 to COM9 and LPT0 to LPT9: these prefixes and one digit, or one of the Latin-1
// superscript digits, which Windows takes for digits there too (COM\u00B9).
constexpr std::array<const char16_t*, 2> NUMBERED_DEVICES = {u"COM", u"LPT"};
constexpr std::array<char16_t, 3> SUPERSCRIPT_DIGITS = {u'\u00B9', u'\u00B2', u'\u00B3'};
constexpr std::size_t DEVICE_PREFIX_LENGTH = 3;

char16_t upper_ascii(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

// True when the first DEVICE_PREFIX_LENGTH units of text are prefix, ignoring ASCII case.
bool starts_with_device(const char16_t* text, const char16_t* prefix) {
    for (std::size_t i = 0; i < DEVICE_PREFIX_LENGTH; ++i) {
        if (upper_ascii(text[i]) != prefix[i]) return false;
    }
    return true;
}

bool is_device_digit(char16_t c) {
    return (c >= u'0' && c <= u'9') ||
           std::find(SUPERSCRIPT_DIGITS.begin(), SUPERSCRIPT_DIGITS.end(), c) != SUPERSCRIPT_DIGITS.end();
}

bool is_device_name(const char16_t* base, std::size_t length) {
    if (length == CLOCK_DEVICE_LENGTH) {
        std::size_t same = 0;
        while (same < length && upper_ascii(base[same]) == CLOCK_DEVICE[same]) ++same;
        if (same == length) return true;
    }
    if (length == DEVICE_PREFIX_LENGTH) {
        for (const char16_t* device : THREE_LETTER_DEVICES) {
            if (starts_with_device(base, device)) return true;
        }
    }
    if (length == DEVICE_PREFIX_LENGTH + 1 && is_device_digit(base[DEVICE_PREFIX_LENGTH])) {
        for (const char16_t* device : NUMBERED_DEVICES) {
            if (starts_with_device(base, device)) return true;
        }
    }
    return false;
}

}  // namespace

bool is_unsafe_path_component(const char16_t* component, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        if (component[i] == u':') return true;
    }
    std::size_t base_length = 0;
    while (base_length < length && component[base_length] != u'.') ++base_length;
    while (base_length > 0 && component[base_length - 1] == u' ') --base_length;
    return is_device_name(component, base_length);
}

}  // namespace quillon::platform

// Text for the terminal: conversions, output streams and number formats.
#include "text.h"

#include <cstdio>

#include "platform/platform.h"

namespace quillon::cli {
namespace {

constexpr double BYTES_PER_KIB = 1024.0;
constexpr const char* SIZE_UNITS[] = {"KiB", "MiB", "GiB", "TiB"};
// Control characters below this value are written as \u escapes in JSON.
constexpr unsigned char FIRST_PRINTABLE = 0x20;

void write_to(std::FILE* stream, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

}  // namespace

std::string to_utf8(const std::u16string& text) {
    if (text.empty()) return {};
    const int length = static_cast<int>(text.size());
    const int bytes = platform::utf16_to_utf8(text.data(), length, nullptr, 0);
    std::string result(static_cast<std::size_t>(bytes), '\0');
    platform::utf16_to_utf8(text.data(), length, result.data(), bytes);
    return result;
}

std::u16string to_utf16(const std::string& text) {
    if (text.empty()) return {};
    const int length = static_cast<int>(text.size());
    const int units = platform::utf8_to_utf16(text.data(), length, nullptr, 0);
    std::u16string result(static_cast<std::size_t>(units), u'\0');
    platform::utf8_to_utf16(text.data(), length, result.data(), units);
    return result;
}

void write_out(const std::string& text) { write_to(stdout, text); }
void write_error(const std::string& text) { write_to(stderr, text); }

void report_error(const std::string& message) { write_error("quillon: " + message + "\n"); }

std::string human_size(std::uint64_t bytes) {
    if (bytes < BYTES_PER_KIB) return std::to_string(bytes) + " B";
    double value = static_cast<double>(bytes) / BYTES_PER_KIB;
    std::size_t unit = 0;
    while (value >= BYTES_PER_KIB && unit + 1 < std::size(SIZE_UNITS)) {
        value /= BYTES_PER_KIB;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, SIZE_UNITS[unit]);
    return text;
}

std::string json_string(const std::string& text) {
    std::string result = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"': result += "\\\""; break;
            case '\\': result += "\\\\"; break;
            case '\n': result += "\\n"; break;
            case '\r': result += "\\r"; break;
            case '\t': result += "\\t"; break;
            default:
                if (byte < FIRST_PRINTABLE) {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\u%04x", byte);
                    result += escape;
                } else {
                    result += c;
                }
        }
    }
    return result + "\"";
}

}  // namespace quillon::cli

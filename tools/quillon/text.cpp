// Text for the terminal: conversions, output streams and number formats.
#include "text.h"

#include <cstdio>

namespace quillon::cli {
namespace {

constexpr double BYTES_PER_KIB = 1024.0;
constexpr const char* SIZE_UNITS[] = {"KiB", "MiB", "GiB", "TiB"};
// Control characters below this value are written as \u escapes in JSON.
constexpr unsigned char FIRST_PRINTABLE = 0x20;

// The C0 controls end below 0x20; DEL is 0x7F; the C1 controls run from 0x80 to 0x9F.
constexpr char16_t DELETE = 0x7F;
constexpr char16_t FIRST_C1 = 0x80;
constexpr char16_t LAST_C1 = 0x9F;

bool is_control(char16_t unit) {
    return unit < FIRST_PRINTABLE || unit == DELETE || (unit >= FIRST_C1 && unit <= LAST_C1);
}

std::string control_escape(char16_t unit) {
    switch (unit) {
        case u'\n': return "\\n";
        case u'\r': return "\\r";
        case u'\t': return "\\t";
        default: break;
    }
    char escape[8];
    std::snprintf(escape, sizeof escape, unit < FIRST_C1 ? "\\x%02x" : "\\u%04x", static_cast<unsigned>(unit));
    return escape;
}

void write_to(std::FILE* stream, const std::string& text) {
    // Writes by length, so a null byte inside the text does not end it. The flush makes text
    // without a newline, such as the progress line, appear at once.
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

}  // namespace

std::filesystem::path path_of(const std::u16string& path) { return std::filesystem::path(path); }

std::string shown_text(const std::u16string& text) {
    std::string result;
    std::size_t run_start = 0;
    // Runs one step past the end so that the last run is added too. For "a", newline, "b": at 1 it
    // adds "a" and \n, and at 3, the size, it adds "b". Whole runs are converted because a
    // surrogate pair converted one unit at a time would be broken.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !is_control(text[i])) continue;
        result += to_utf8(text.substr(run_start, i - run_start));
        if (i < text.size()) result += control_escape(text[i]);
        run_start = i + 1;
    }
    return result;
}

// Goes through UTF-16 because a C1 control takes two bytes in UTF-8 but is a single unit there,
// which is_control can test.
std::string shown_text(std::string_view utf8) { return shown_text(to_utf16(utf8)); }

void write_out(const std::string& text) { write_to(stdout, text); }

// Does not flush, unlike write_out, and returns false when fewer bytes were taken than given.
bool write_bytes_out(const void* bytes, std::size_t length) { return std::fwrite(bytes, 1, length, stdout) == length; }
void write_error(const std::string& text) { write_to(stderr, text); }

void report_error(const std::string& message) { write_error("quillon: " + message + "\n"); }

std::string human_size(std::uint64_t bytes) {
    if (bytes < BYTES_PER_KIB) return std::to_string(bytes) + " B";
    double value = static_cast<double>(bytes) / BYTES_PER_KIB;
    std::size_t unit = 0;
    // The second condition stops at the last unit, so larger sizes stay in TiB. 1536 bytes give
    // "1.5 KiB"; 1048576 become 1024.0, are divided once more and give "1.0 MiB".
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

// Text for the terminal: names shown safely, writing to stdout and stderr, and number formats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/utf8_strings.h"

namespace quillon::cli {

using platform::to_utf16;
using platform::to_utf8;

// A path argument as the library's C++ interface takes it.
std::filesystem::path path_of(const std::u16string& path);

// A name or path as a person should see it, in UTF-8: every control character (C0, DEL and C1)
// escaped, so that a name cannot move the cursor, change colours or start a new line. Line
// feed, carriage return and tab become \n, \r and \t, the other C0 controls and DEL \xHH, the
// C1 controls \uHHHH. Everything else, "\" too, stands as it is.
std::string shown_text(const std::u16string& text);
std::string shown_text(std::string_view utf8);

// Writes UTF-8 text to standard output or standard error as it stands.
void write_out(const std::string& text);
void write_error(const std::string& text);

// Writes bytes to standard output as they are; false when the write fails.
bool write_bytes_out(const void* bytes, std::size_t length);

// "quillon: " + message + newline, on standard error.
void report_error(const std::string& message);

// A byte count for people: "512 B", "12.3 KiB", "4.0 MiB", "1.2 GiB".
std::string human_size(std::uint64_t bytes);

// text as a JSON string literal, quotes included.
std::string json_string(const std::string& text);

}  // namespace quillon::cli

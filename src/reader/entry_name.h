// Decoding an entry's stored name: UTF-8, or code page 437 for the legacy names of writers that
// set no UTF-8 flag.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace quillon {

// True when the length bytes at text are well-formed UTF-8: no overlong forms, no surrogates,
// nothing above U+10FFFF, no sequence cut short.
bool is_valid_utf8(const char* text, std::size_t length);

// The character that byte stands for in code page 437 (the IBM PC character set, ASCII below
// 0x80), the encoding the ZIP format gives names that do not set general purpose bit 11.
char16_t cp437_character(std::uint8_t byte);

// The stored name (length bytes; a zero byte ends it early) as zero-terminated UTF-16: read as
// UTF-8 when flag bit 11 says so or the bytes are valid UTF-8 (ill-formed sequences then
// become U+FFFD), else as code page 437, as Info-ZIP unzip and Python's zipfile read such names.
// Every byte becomes at most one unit, so the result holds at most length + 1 units. Null when
// memory runs out.
std::unique_ptr<char16_t[]> decode_entry_name(const char* stored, std::size_t length, std::uint32_t flags);

}  // namespace quillon

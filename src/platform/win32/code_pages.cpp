// UTF-16 <-> UTF-8 through the system's code-page functions.
#include "platform/win32/kernel32.h"

namespace quillon::platform {

namespace {

// Hands both conversions straight to the system. Without flags, ill-formed input is replaced, not
// refused; output size 0 asks for the length needed, and a result of 0 means failure.
constexpr kernel32::DWORD NO_FLAGS = 0;

}  // namespace

int utf16_to_utf8(const char16_t* source, int length, char* output, int output_size) {
    return kernel32::WideCharToMultiByte(CP_UTF8, NO_FLAGS, kernel32::wide(source), length, output, output_size,
                                         nullptr, nullptr);
}

int utf8_to_utf16(const char* source, int length, char16_t* output, int output_size) {
    return kernel32::MultiByteToWideChar(CP_UTF8, NO_FLAGS, source, length, kernel32::wide(output), output_size);
}

}  // namespace quillon::platform

// The names people know the ZIP compression methods by.
#pragma once

#include <cstdint>

namespace quillon {

// "stored", "deflated", "bzip2", "LZMA", "AES", ... for the common methods of the application
// note (and WinZip's 99, AES); null for a method without a name here.
const char* method_name(std::uint32_t method);

}  // namespace quillon

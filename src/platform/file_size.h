// The size of a file named by its path, for progress figures.
#pragma once

#include <cstdint>
#include <string>

namespace quillon::platform {

// The size of the file at path; 0 when it cannot be opened or its information read.
std::uint64_t file_size_at(const std::u16string& path);

}  // namespace quillon::platform

// The unpacking operation a peer test program exercises: the internal one, or the exported
// Quillon::Zip::UnzipFile of the shared library.
#pragma once

#include <string>

namespace quillon::test {

// Unpacks archive below destination and returns the top-level name.
std::u16string unzip_under_test(const std::u16string& archive, const std::u16string& destination);

}  // namespace quillon::test

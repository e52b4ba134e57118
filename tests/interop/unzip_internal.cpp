// The peer tests through the internal unpacking operation.
#include "api/unpack_archive.h"
#include "interop/unzip_under_test.h"

namespace quillon::test {

std::u16string unzip_under_test(const std::u16string& archive, const std::u16string& destination) {
    return unpack_archive(archive.c_str(), destination.c_str());
}

}  // namespace quillon::test

// The peer tests through Quillon.dll's exported Quillon::Zip::UnzipFile.
#include "interop/unzip_under_test.h"
#include "quillon/zip.h"

namespace quillon::test {

// Calls the exported UnzipFile, copying both paths into the library's wide strings and its result
// back one code unit at a time, with no change of encoding.
std::u16string unzip_under_test(const std::u16string& archive, const std::u16string& destination) {
    const Quillon::WideString result =
        Quillon::Zip::UnzipFile(Quillon::WideString(archive.begin(), archive.end()),
                                Quillon::WideString(destination.begin(), destination.end()));
    return std::u16string(result.begin(), result.end());
}

}  // namespace quillon::test

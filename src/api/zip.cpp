// The exported class: both operations hand their copies of the arguments to the internal ones.
#include "quillon/zip.h"

#include "api/pack_folder.h"
#include "api/unpack_archive.h"

namespace Quillon {
namespace {

// WideString holds UTF-16 in 16-bit units on every platform, so the units copy across as they are.
std::u16string to_internal(const WideString& text) { return std::u16string(text.begin(), text.end()); }
WideString to_external(const std::u16string& text) { return WideString(text.begin(), text.end()); }

}  // namespace

WideString Zip::UnzipFile(WideString archivePath, WideString destinationFolder) {
    const std::u16string archive = to_internal(archivePath);
    const std::u16string destination = to_internal(destinationFolder);
    return to_external(quillon::unpack_archive(archive.c_str(), destination.c_str()));
}

std::int32_t Zip::ZipDirectory(WideString folderPath, WideString archivePath) {
    const std::u16string folder = to_internal(folderPath);
    const std::u16string archive = to_internal(archivePath);
    return quillon::pack_folder(folder.c_str(), archive.c_str());
}

}  // namespace Quillon

// Quillon: pack a project folder into a ZIP archive, and unpack a ZIP archive into a folder.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

// QUILLON_API marks the one exported class; the build defines it for the library itself.
#ifndef QUILLON_API
#define QUILLON_API
#endif

namespace Quillon {

// UTF-16 text: std::wstring where wchar_t is 16 bits wide (Windows), std::u16string elsewhere.
using WideString = std::conditional_t<sizeof(wchar_t) == 2, std::wstring, std::u16string>;

class QUILLON_API Zip {
public:
    Zip() = delete;

    // Extracts every entry of the archive at archivePath below destinationFolder, creating the
    // folders it needs, and returns the archive's top-level name: the first entry's name up to
    // its first "/". Returns the empty string when the archive cannot be opened or no entry
    // gives a name. A damaged entry is skipped; the others are still extracted.
    static WideString UnzipFile(WideString archivePath, WideString destinationFolder);

    // Packs the project folder at folderPath (a folder holding a readable project.json) into a
    // new archive at archivePath, replacing any file of that name. Returns 1, touching nothing,
    // when folderPath is not a project folder or the archive could not be written (archivePath
    // empty, a folder, in a folder that does not exist, or a write that failed); 0 otherwise,
    // also when some file could not be added.
    static std::int32_t ZipDirectory(WideString folderPath, WideString archivePath);
};

}  // namespace Quillon

// The archive a pack is about to replace, opened so that the pack can take its unchanged entries.
// Internal (src/api): what the exported class and the C interface stand on; never installed.
#pragma once

#include <string>

#include "reader/archive_catalog.h"
#include "writer/earlier_archive.h"
#include "zipformat/result_code.h"

namespace quillon {

struct EarlierPack {
    ArchiveCatalog catalog;  // holds the archive open
    EarlierArchive earlier;  // what the writer takes entries from
};

// What open_earlier_pack found.
enum class EarlierPackState {
    Opened,    // *pack holds the archive
    Missing,   // no file at path: nothing to take
    Unusable,  // a file is there, but it cannot be opened or read as an archive, or it is damaged
};

// Opens the archive at path as the earlier archive of a pack, with checksum as
// EarlierArchive::checksum. Entries that a fresh add could give (stored or deflated, without
// encryption or data descriptor, under a name the archive holds once) go into the map; the rest
// are compressed afresh. An archive with a damaged central record or local header is Unusable
// as a whole, with the last error of the failure (ERROR_SUCCESS when the file holds no usable
// ZIP archive).
EarlierPackState open_earlier_pack(const std::u16string& path, bool checksum, EarlierPack* pack);

}  // namespace quillon

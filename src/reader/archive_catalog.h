// An archive's central directory read whole: every entry's central record as stored, where its
// local header, data and span lie, and the archive comment. What taking entries whole into
// another archive needs (re-packing, deleting entries, setting the comment).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "reader/directory_cursor.h"
#include "zipformat/result_code.h"

namespace quillon {

struct CatalogEntry {
    std::vector<std::uint8_t> central_record;  // the whole central directory header, as stored
    std::string name;                          // its name bytes, as stored
    DirectoryRecord record;                    // its fixed fields, ZIP64 values applied
    std::uint64_t local_header_offset = 0;     // as stored (ZIP64 applied), before bytes_before
    std::uint64_t start = 0;                   // file position of its local header
    std::uint64_t data_position = 0;           // file position of its data
    // File position one past its span: the next entry's local header in file order, or the
    // central directory, so that a data descriptor and any bytes between entries go with it.
    std::uint64_t end = 0;
    // Its local header agrees with the central record (signature, method, CRC-32 and sizes
    // where the local header holds them, name) and its span is its own (entry_overlap.h).
    bool sound = false;
};

struct ArchiveCatalog {
    // The open archive, read through its cursor's input; closed with the catalog.
    std::unique_ptr<DirectoryCursor> cursor;
    std::vector<CatalogEntry> entries;     // in central directory order
    std::string comment;                   // the archive comment's bytes
    std::uint64_t bytes_before = 0;        // data in front of the archive (an executable stub)
    std::uint64_t first_entry = 0;         // file position where the entries begin
    std::uint64_t directory_position = 0;  // file position of the central directory

    // The archive's file, for copying its bytes.
    platform::FileHandle file() const { return cursor ? cursor->input->handle : nullptr; }
};

// The archive comment behind the end record the cursor was opened on, as stored (what the file
// holds of it when it runs past the end); empty for a salvaged cursor. May throw std::bad_alloc.
std::string read_archive_comment(DirectoryCursor& cursor);

// Reads the archive at path into *catalog. Local headers that disagree or cannot be read leave
// their entry not sound. Returns:
//   RC_OK;
//   RC_CANNOT_OPEN when the file cannot be opened (the last error tells why), holds no usable
//     end record (last error ERROR_SUCCESS), or memory runs out;
//   RC_BAD_ENTRY when a central record cannot be read (the archive is damaged).
ResultCode read_catalog(const char16_t* path, ArchiveCatalog* catalog);

}  // namespace quillon

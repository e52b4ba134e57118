// Salvaging a cut archive: a directory made from the local headers when the central directory
// cannot be used.
#pragma once

#include <memory>

#include "platform/platform.h"
#include "reader/archive_input.h"
#include "reader/directory_cursor.h"

namespace quillon {

// The bytes of a salvaged name that are kept: one more than the longest path any system takes,
// so that a longer name, cut here, is still too long and refused as it would be whole (a name's
// UTF-8 form is never shorter than its stored bytes: code page 437 and invalid bytes only grow).
constexpr std::size_t MAX_SALVAGED_NAME = platform::LONGEST_PATH_BYTES + 1;

// Walks the local headers of input from its first byte: each header is read, its data are
// measured (from the header's sizes, or by inflating to the end of the stream, or by finding
// the data descriptor that closes stored data), and the walk goes on after them; where an
// entry's end cannot be found, it goes on at the next local header signature after its name
// (after what a failed inflate took). Every entry whose header and name lie within the input is
// listed, recovered or not, with the first MAX_SALVAGED_NAME bytes of its name. Time grows with
// the input's size, never with its square: no byte is scanned again for each candidate header;
// the list takes at most about 8 MiB (some 95,000 entries), where the walk stops. Takes the input;
// null (the input released) when no local header is found or memory runs out. The cursor is
// on its first entry; entries that were not recovered are marked unsound, so that reading them
// answers RC_BAD_ENTRY.
std::unique_ptr<DirectoryCursor> salvage_cursor(std::unique_ptr<ArchiveInput> input);

// The central record a salvaged entry stands for: its local header's fields, an MS-DOS host,
// and the folder attribute for a name that ends in a separator (else the archive attribute).
DirectoryRecord salvaged_record(const SalvagedEntry& entry);

}  // namespace quillon

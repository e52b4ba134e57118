// Changing an archive in place: some entries left out, or another comment, every other byte of
// every kept entry (and of what precedes the first) copied as it is, and the result put in the old archive's place only once
// complete.
// Internal (src/api): what the exported class and the C interface stand on; never installed.
#pragma once

#include <string>
#include <vector>

#include "zipformat/result_code.h"

namespace quillon {

// Rewrites the archive at path: the bytes in front of its first entry (an executable stub) as
// they are, then the entries whose keep flag is true (keep holds one per entry in central
// directory order; null keeps them all), with comment as its comment (null keeps the old one).
// The new archive gets the old one's modification time, which tells a later pack when its
// entries' files were read. The old archive is as it was unless RC_OK. Returns:
//   RC_OK;
//   RC_CANNOT_OPEN when path cannot be opened or holds no ZIP archive, or the temporary file
//     cannot be created (the last error tells why);
//   RC_BAD_ENTRY for a damaged archive (a central record or local header that cannot be read or
//     does not agree, spans that overlap);
//   RC_BAD_ARGUMENT when keep does not hold one flag per entry;
//   RC_WRITE_FAILED when writing or putting the archive in place fails.
ResultCode rewrite_archive(const char16_t* path, const std::vector<bool>* keep, const std::string* comment);

}  // namespace quillon

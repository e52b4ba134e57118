// The temporary files an entry is written into before it is moved onto its name, and the
// removal of those a killed process left behind.
//
// A temporary lives in its target's folder (so that the move is one rename on one volume) under
// the name ".quillon-<process>-<number>", and is held with an exclusive lock (a handle that
// shares nothing) from its creation until it is moved or deleted. A temporary that can be
// locked, and is not this process's own, belongs to no live process: it is left over from one
// that was killed.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace quillon {

// Creates a new temporary file in folder (a path ending in a separator, or empty for the current
// folder) with attributes, exclusively (never through a link or over anything there) and held
// locked; its full path goes to path (MAX_PATH units). Returns the handle, or nullptr with the
// last error set (ERROR_FILENAME_EXCED_RANGE when the path would not fit in MAX_PATH units).
platform::FileHandle create_temporary_file(const char16_t* folder, std::uint32_t attributes,
                                           char16_t (&path)[platform::MAX_PATH]);

// Deletes the temporary at path (also a read-only one); the last error stays as it was.
void delete_temporary_file(const char16_t* path);

// Deletes from folder (as for create_temporary_file) every temporary that no live process
// holds. Failures are not reported; the last error stays as it was.
void remove_stale_temporaries(const char16_t* folder);

}  // namespace quillon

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

// Room for a temporary's name with its terminator.
constexpr std::size_t TEMPORARY_NAME_SIZE = 40;

// Creates a new temporary file in folder with attributes, exclusively (never through a link or
// over anything there) and held locked; its name goes to name. Returns the handle, or nullptr
// with the last error set (see platform::create_file_in_folder).
platform::FileHandle create_temporary_file(platform::FolderHandle folder, std::uint32_t attributes,
                                           char16_t (&name)[TEMPORARY_NAME_SIZE]);

// Deletes the temporary name in folder (also a read-only one); the last error stays as it was.
void delete_temporary_file(platform::FolderHandle folder, const char16_t* name);

// Deletes from folder every temporary that no live process holds. Failures are not reported;
// the last error stays as it was.
void remove_stale_temporaries(platform::FolderHandle folder);

}  // namespace quillon

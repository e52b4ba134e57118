// The opaque handle behind which the exported operations reach a writer or a reader.
#pragma once

#include <cstdint>

#include "zipformat/location_kind.h"
#include "zipformat/result_code.h"

namespace quillon {

class ArchiveReader;
class ArchiveWriter;

enum class HandleKind : std::int32_t {
    Reader = 1,
    Writer = 2,
};

// One created or opened archive: its kind and the object it owns. A handle exists only for an
// object that was set up successfully; nullptr stands for an archive that could not be.
struct ArchiveHandle {
    HandleKind kind;
    void* object;
};

// The checks every facade operation that takes a handle makes first, in this order:
// RC_BAD_ARGUMENT for no handle, RC_WRONG_KIND for a handle of the other kind, else RC_OK.
ResultCode check_handle(const ArchiveHandle* handle, HandleKind required);

// True when a handle is given and it is of reader kind. Never fails.
bool is_reader_handle(const ArchiveHandle* handle);

// The writer or reader behind a handle that passed check_handle for that kind.
inline ArchiveWriter* writer_of(const ArchiveHandle* handle) {
    return static_cast<ArchiveWriter*>(handle->object);
}
inline ArchiveReader* reader_of(const ArchiveHandle* handle) {
    return static_cast<ArchiveReader*>(handle->object);
}

}  // namespace quillon

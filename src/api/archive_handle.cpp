// Presence and kind checks shared by the facade operations.
#include "api/archive_handle.h"

namespace quillon {

ResultCode check_handle(const ArchiveHandle* handle, HandleKind required) {
    if (handle == nullptr) return RC_BAD_ARGUMENT;
    if (handle->kind != required) return RC_WRONG_KIND;
    return RC_OK;
}

bool is_reader_handle(const ArchiveHandle* handle) {
    return handle != nullptr && handle->kind == HandleKind::Reader;
}

}  // namespace quillon

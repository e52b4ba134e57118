// Names of the result codes, for messages and test output.
#include "zipformat/result_code.h"

namespace quillon {

// Maps a result code to its own identifier as text through one switch over exact values. The
// strings are literals, so a caller may keep the pointer and must not free it.
const char* result_code_name(ResultCode code) {
    switch (code) {
        case RC_OK: return "RC_OK";
        case RC_CANNOT_OPEN: return "RC_CANNOT_OPEN";
        case RC_WRITE_FAILED: return "RC_WRITE_FAILED";
        case RC_BAD_ENTRY: return "RC_BAD_ENTRY";
        case RC_READ_FAILED: return "RC_READ_FAILED";
        case RC_BAD_PASSWORD: return "RC_BAD_PASSWORD";
        case RC_UNSUPPORTED: return "RC_UNSUPPORTED";
        case RC_BAD_ARGUMENT: return "RC_BAD_ARGUMENT";
        case RC_CANCELLED: return "RC_CANCELLED";
        case RC_EARLIER_FAILURE: return "RC_EARLIER_FAILURE";
        case RC_CLOSED: return "RC_CLOSED";
        case RC_NOT_READY: return "RC_NOT_READY";
        case RC_CANNOT_SEEK: return "RC_CANNOT_SEEK";
        case RC_SIZE_MISMATCH: return "RC_SIZE_MISMATCH";
        case RC_DATA_FAILED: return "RC_DATA_FAILED";
        case RC_SOURCE_UNREADABLE: return "RC_SOURCE_UNREADABLE";
        case RC_NOT_TRIED: return "RC_NOT_TRIED";
        // ResultCode is a plain 32-bit integer, not an enum, so other values can arrive:
        // 0x00000300 ends here, and the result is never null.
        default: return "RC_UNKNOWN";
    }
}

}  // namespace quillon

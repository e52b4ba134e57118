// Result codes of every writer, reader and facade operation below the exported class.
#pragma once

#include <cstdint>

namespace quillon {

using ResultCode = std::uint32_t;

constexpr ResultCode RC_OK = 0x00000000;            // success
constexpr ResultCode RC_CANNOT_OPEN = 0x00000200;   // a file could not be opened or created; no usable end record
constexpr ResultCode RC_WRITE_FAILED = 0x00000400;  // a write failed or came back short; the compressor failed a check
constexpr ResultCode RC_BAD_ENTRY =
    0x00000700;  // a central header could not be reached or read, or its local header disagrees
constexpr ResultCode RC_READ_FAILED = 0x00000800;   // an entry's local extra field could not be read
constexpr ResultCode RC_BAD_PASSWORD = 0x00001000;  // the check byte of an encrypted entry's header did not match
constexpr ResultCode RC_UNSUPPORTED =
    0x00002000;  // the entry's compression method or encryption is not one the reader reads
constexpr ResultCode RC_BAD_ARGUMENT =
    0x00010000;  // no handle, empty name, missing path, unknown location kind, index out of range
constexpr ResultCode RC_CANCELLED = 0x00020000;  // the caller asked the work to stop; nothing of it was kept
constexpr ResultCode RC_EARLIER_FAILURE =
    0x00040000;                                    // the writer recorded a failure earlier and refuses further entries
constexpr ResultCode RC_CLOSED = 0x00050000;       // the writer is already closed
constexpr ResultCode RC_NOT_READY = 0x01000000;    // opened twice, or no output or source attached
constexpr ResultCode RC_CANNOT_SEEK = 0x02000000;  // a seek failed, or a handle cannot report its position
constexpr ResultCode RC_SIZE_MISMATCH =
    0x04000000;  // a source grew while it was read past the 4 GiB its local header holds
constexpr ResultCode RC_DATA_FAILED = 0x05000000;        // an entry's data could not be read or inflated
constexpr ResultCode RC_SOURCE_UNREADABLE = 0x06000000;  // reading the file an entry is packed from failed
constexpr ResultCode RC_NOT_TRIED = 0x07000000;  // an unpack worker left the entry alone: another found the disk full

// The code's name ("RC_CANNOT_OPEN"), or "RC_UNKNOWN" for a value that is none of the above.
const char* result_code_name(ResultCode code);

}  // namespace quillon

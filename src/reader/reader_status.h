// Statuses of the reader's lower layer (input, directory cursor, entry data); the upper layer
// turns them into result codes.
#pragma once

namespace quillon {

// 0 or a small negative value; entry data reading also passes zlib's negative results through
// (Z_STREAM_ERROR -2, Z_DATA_ERROR -3, Z_MEM_ERROR -4, Z_BUF_ERROR -5).
using ReaderStatus = int;

constexpr ReaderStatus STATUS_OK = 0;
constexpr ReaderStatus STATUS_IO_FAILED = -1;  // a field could not be read in full, a read failed, or a needed seek
constexpr ReaderStatus STATUS_NO_MORE = -100;  // no further entry (last record, or a record that failed)
constexpr ReaderStatus STATUS_BAD_ARGUMENT = -102;  // no cursor, no valid record under it, or no entry open
constexpr ReaderStatus STATUS_BAD_ARCHIVE = -103;   // a signature or a checked field does not match
constexpr ReaderStatus STATUS_NO_MEMORY = -104;     // an allocation failed
constexpr ReaderStatus STATUS_CRC_MISMATCH = -105;  // the delivered bytes do not give the recorded CRC-32
constexpr ReaderStatus STATUS_BAD_PASSWORD = -106;  // the encryption header's check byte did not match
constexpr ReaderStatus STATUS_UNSUPPORTED = -107;   // a compression method or an encryption that is not read
constexpr ReaderStatus STATUS_DAMAGED = -108;       // a method's decoder found the data damaged (see entry_damage)

}  // namespace quillon

// Reading the entry under the directory cursor: local header check, then its bytes, stored or
// inflated, decrypted when encrypted, with a running CRC-32.
#pragma once

#include <cstdint>
#include <memory>

#include <zlib.h>

#include "reader/aes_decryption.h"
#include "reader/directory_cursor.h"
#include "reader/method_decoder.h"
#include "reader/reader_status.h"
#include "reader/traditional_cipher.h"

namespace quillon {

// Compressed bytes read from the archive per refill: a whole read-ahead window, so a large
// entry's data go from the file into this buffer without a copy through the window.
constexpr std::uint32_t ENTRY_INPUT_BUFFER_SIZE = 65536;

// The one entry of a cursor that is open for reading.
struct EntryReadState {
    std::unique_ptr<std::uint8_t[]> input_buffer;  // compressed (decrypted) bytes read from the archive
    z_stream stream{};                       // next_in/avail_in: unread input; next_out/avail_out: the caller's buffer
    std::uint64_t data_position = 0;         // archive-relative offset of the next compressed byte
    bool inflate_ready = false;              // inflateInit2 succeeded
    std::unique_ptr<MethodDecoder> decoder;  // the methods other than stored and deflated
    const char* damage = "";                 // why the decoder found the data damaged
    bool stream_ended = false;               // inflate reported the end of the deflate stream
    std::uint32_t running_crc = 0;
    std::uint32_t expected_crc = 0;
    std::uint64_t compressed_left = 0;
    std::uint64_t uncompressed_left = 0;
    ArchiveInput* input = nullptr;  // the cursor's, not owned
    std::uint32_t method = 0;       // what the data are compressed with (for AES, the extra field's)
    std::uint64_t bytes_before = 0;
    bool check_crc = true;   // false for AE-2, which records no CRC-32
    bool encrypted = false;  // traditional PKWARE encryption
    // WinZip AES: the field, the decryption once the keys are made, and whether the salt and
    // verification value in front of the data are still to be read.
    AesField aes_field{};
    std::unique_ptr<AesDecryption> aes;
    bool aes_pending = false;
    const char* password = nullptr;  // the reader's, not owned
    bool password_given = false;     // false: no key can decrypt, whatever the check byte says
    TraditionalKeys keys{};
    std::uint32_t header_left = 0;  // encryption header bytes still to skip
    std::uint8_t check_byte = 0;    // the value the header's last byte must have
};

// Where an entry's local header puts its variable part.
struct LocalHeaderPlace {
    std::uint32_t variable_size = 0;  // local name length + local extra field length
    std::uint64_t extra_offset = 0;   // archive-relative offset of the local extra field
    std::uint32_t extra_length = 0;
};

// Reads the local header of the cursor's current record and compares it with the record: the
// signature, the method (equal), the name length, and, unless the local flag bit 3
// is set, the CRC-32 and both sizes (from the local ZIP64 field where a local size holds the
// sentinel). *place is filled from what was read, also on failure. Returns:
//   STATUS_OK;
//   STATUS_IO_FAILED when the input cannot seek or a field or the needed local extra field
//     cannot be read;
//   STATUS_BAD_ARCHIVE when a comparison fails or the ZIP64 field is too short;
//   STATUS_BAD_ARGUMENT without a cursor.
ReaderStatus check_local_header(DirectoryCursor* cursor, LocalHeaderPlace* place);

// Opens the cursor's current entry for reading (closing one still open), decrypting with
// password (null for none; it must outlive the open entry). A failed inflate set-up does not
// fail the open: the first read then gives Z_STREAM_ERROR. Returns:
//   STATUS_OK;
//   STATUS_BAD_ARGUMENT without a cursor or valid record;
//   STATUS_BAD_ARCHIVE when the entry overlaps another (see entry_overlap.h) or the local header
//     disagrees, or an AES entry's data are shorter than its salt, verification value and code;
//   STATUS_UNSUPPORTED for a method that is neither stored, deflated nor one with a decoder in
//     this build (see method_decoder.h; for AES, the method in its extra field), an AES entry
//     without a valid AES extra field, or strong encryption (flag bit 6);
//   STATUS_NO_MEMORY when memory runs out, also when the decoder cannot be made.
ReaderStatus open_entry_data(DirectoryCursor* cursor, const char* password);

// Reads and decrypts the whole encryption header of the open entry, when it is encrypted and
// the header was not read yet, so that a wrong password shows before any byte is delivered;
// an entry of size 0 still has its header. For AES: the salt and the verification value, from
// which the keys are made. Returns:
//   STATUS_OK, also for an entry that is not encrypted;
//   STATUS_BAD_PASSWORD when there is no password, the check byte or verification value
//     differs, or the data are shorter than the header;
//   STATUS_IO_FAILED when the header cannot be read, or the crypto provider fails;
//   STATUS_BAD_ARGUMENT without a cursor or open entry.
ReaderStatus read_encryption_header(DirectoryCursor* cursor);

// Delivers up to length uncompressed bytes into buffer. *end (may be null) becomes true when
// the call delivered the last byte, found nothing left to deliver, or met the end of the
// compressed stream; a stored entry whose data run out before its size gives 0 with *end false.
// Returns:
//   the number of bytes delivered;
//   STATUS_IO_FAILED for a failed seek or a short read of compressed data;
//   STATUS_BAD_ARGUMENT without a cursor or open entry;
//   STATUS_BAD_PASSWORD when the check byte differs;
//   zlib's negative result: Z_DATA_ERROR for corrupt data, Z_BUF_ERROR when the data end too
//     early;
//   STATUS_DAMAGED, for the methods with a decoder, when it found the data damaged
//     (entry_damage says why), also when the stream goes on past the recorded size.
std::int64_t read_entry_data(DirectoryCursor* cursor, void* buffer, std::uint32_t length, bool* end);

// Why the open entry's decoder found its data damaged, in words (empty when it did not).
const char* entry_damage(const DirectoryCursor* cursor);

// Closes the open entry. Returns:
//   STATUS_OK;
//   STATUS_BAD_ARGUMENT without a cursor or open entry;
//   STATUS_CRC_MISMATCH when every recorded byte was delivered and their CRC-32 is not the
//     recorded one (not checked for AE-2), or their AES authentication code is not the recorded
//     one, or when the compressed stream ended before the recorded size was delivered.
ReaderStatus close_entry_data(DirectoryCursor* cursor);

}  // namespace quillon

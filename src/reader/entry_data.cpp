// Entry data: local header check, refills, decryption, copy or inflate, and the CRC-32 check.
#include "reader/entry_data.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "reader/entry_info.h"
#include "zipformat/byte_cursor.h"
#include "zipformat/crc32.h"
#include "zipformat/records.h"

namespace quillon {
namespace {

// Window bits for inflateInit2: negative means a raw deflate stream (no zlib header or Adler-32
// trailer); 15 gives the 32 KiB window that DEFLATE allows.
constexpr int RAW_DEFLATE_WINDOW_BITS = -15;

// Bits 8 to 15 of the DOS time-and-date value (the time's high byte) and bits 24 to 31 of the
// CRC-32: the check byte of the encryption header with and without a data descriptor.
constexpr int TIME_CHECK_SHIFT = 8;
constexpr int CRC_CHECK_SHIFT = 24;

// Fills the input buffer with the next compressed bytes when it is empty.
ReaderStatus refill(EntryReadState& entry) {
    // STATUS_OK does not promise input. When the entry's compressed bytes are used up, avail_in
    // stays 0, and callers recognise that state by avail_in and compressed_left both being 0.
    if (entry.stream.avail_in != 0 || entry.compressed_left == 0) return STATUS_OK;
    const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(ENTRY_INPUT_BUFFER_SIZE, entry.compressed_left));
    // Each refill seeks to its own position, because other reads through the same cursor, such as
    // the next directory record, may have moved the input since the last one.
    if (seek_input(*entry.input, entry.bytes_before + entry.data_position) != STATUS_OK) return STATUS_IO_FAILED;
    if (read_bytes(*entry.input, entry.input_buffer.get(), 1, n) != n) return STATUS_IO_FAILED;
    entry.data_position += n;
    entry.compressed_left -= n;
    entry.stream.next_in = entry.input_buffer.get();
    entry.stream.avail_in = n;
    // The whole refill is decrypted in place, exactly once and in file order. For the
    // password-only encryption this includes the encryption header's bytes, so
    // skip_encryption_header finds them already decrypted.
    if (entry.aes) {
        if (!entry.aes->decrypt(entry.input_buffer.get(), n)) return STATUS_IO_FAILED;
    } else if (entry.encrypted) {
        decrypt_bytes(entry.keys, entry.input_buffer.get(), n);
    }
    return STATUS_OK;
}

// The AES field of the entry's local extra field; false when it has none that is valid.
bool read_aes_field(DirectoryCursor* cursor, const LocalHeaderPlace& place, AesField* field) {
    // The extra byte keeps the array non-empty when the extra field's length is 0. A failed
    // allocation, a short read and an absent field all give the same false, which open_entry_data
    // reports as STATUS_UNSUPPORTED.
    std::unique_ptr<std::uint8_t[]> extra(new (std::nothrow) std::uint8_t[place.extra_length + 1]);
    return extra &&
           read_record_at(*cursor->input, cursor->bytes_before + place.extra_offset, extra.get(), place.extra_length) ==
               place.extra_length &&
           find_aes_field(extra.get(), place.extra_length, field);
}

// Reads an AES entry's salt and verification value and makes its keys.
ReaderStatus start_aes(EntryReadState& entry) {
    // Only a null password counts as missing; an empty string is tried like any other.
    if (entry.password == nullptr) return STATUS_BAD_PASSWORD;
    const std::size_t salt_size = entry.aes_field.salt_size();
    std::uint8_t header[32 + aes_format::CHECK_SIZE];
    const std::size_t header_size = salt_size + aes_format::CHECK_SIZE;
    // The salt and verification value are read directly and not through refill, so they never
    // reach the input buffer, the decryption or the decoder.
    if (seek_input(*entry.input, entry.bytes_before + entry.data_position) != STATUS_OK ||
        read_bytes(*entry.input, header, 1, static_cast<std::uint32_t>(header_size)) != header_size) {
        return STATUS_IO_FAILED;
    }
    entry.aes.reset(new (std::nothrow) AesDecryption);
    if (!entry.aes) return STATUS_NO_MEMORY;
    std::uint8_t check[aes_format::CHECK_SIZE];
    std::memcpy(check, header + salt_size, sizeof check);
    const AesKeys keys = entry.aes->start(entry.aes_field, entry.password, header, check);
    if (keys != AesKeys::Ready) {
        // Without this reset, refill would decrypt with keys that were never made and
        // close_entry_data would check a code for them. data_position and aes_pending are still
        // unchanged here, so a later call starts again at the salt.
        entry.aes.reset();
        return keys == AesKeys::WrongPassword ? STATUS_BAD_PASSWORD : STATUS_IO_FAILED;
    }
    // Only the position moves. compressed_left needs no change, because open_entry_data has
    // already subtracted the overhead of the AES format from it.
    entry.data_position += header_size;
    entry.aes_pending = false;
    return STATUS_OK;
}

// Whether an AES entry's recorded authentication code is the one of all its data, also the
// bytes after the end of its compressed stream.
ReaderStatus check_authentication(EntryReadState& entry) {
    // The code covers the compressed bytes no reader asked for, so the rest of the data is run
    // through authenticate first, without decrypting it. This overwrites the input buffer, so it
    // may run only when the entry is about to be closed.
    while (entry.compressed_left > 0) {
        const auto n =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(ENTRY_INPUT_BUFFER_SIZE, entry.compressed_left));
        if (seek_input(*entry.input, entry.bytes_before + entry.data_position) != STATUS_OK ||
            read_bytes(*entry.input, entry.input_buffer.get(), 1, n) != n ||
            !entry.aes->authenticate(entry.input_buffer.get(), n)) {
            // A read that fails counts as a mismatch as well: the data could not be confirmed.
            return STATUS_CRC_MISMATCH;
        }
        entry.data_position += n;
        entry.compressed_left -= n;
    }
    // With compressed_left at 0, data_position stands just behind the encrypted data, where the
    // recorded code begins.
    std::uint8_t code[aes_format::CODE_SIZE];
    if (seek_input(*entry.input, entry.bytes_before + entry.data_position) != STATUS_OK ||
        read_bytes(*entry.input, code, 1, sizeof code) != sizeof code) {
        return STATUS_CRC_MISMATCH;
    }
    return entry.aes->authentic(code) ? STATUS_OK : STATUS_CRC_MISMATCH;
}

// Skips the encryption header's bytes at the front of the input; STATUS_BAD_PASSWORD when the
// last one has just been skipped and is not the check byte.
ReaderStatus skip_encryption_header(EntryReadState& entry) {
    // Without a password the header is not tried: the one-byte check would pass one entry in
    // 256 and let its garbage through.
    if (entry.header_left > 0 && !entry.password_given) return STATUS_BAD_PASSWORD;
    // The header may be spread over several refills. With header_left 12 and 5 bytes in the
    // buffer, k is 5, header_left becomes 7 and the caller has to refill and call again. Bytes
    // behind the header stay in the buffer as entry data.
    const std::uint32_t k = std::min(entry.header_left, entry.stream.avail_in);
    if (k == 0) return STATUS_OK;
    const std::uint8_t last = entry.stream.next_in[k - 1];
    entry.stream.next_in += k;
    entry.stream.avail_in -= k;
    entry.header_left -= k;
    // The comparison is made only in the call that takes header_left to 0; later calls leave at k
    // == 0 above, so entry data are never mistaken for the check byte.
    if (entry.header_left == 0 && last != entry.check_byte) return STATUS_BAD_PASSWORD;
    return STATUS_OK;
}

// The bytes of an entry whose every recorded byte was delivered must be the whole stream: the
// decoder is asked for one more byte until it finds the stream's end.
ReaderStatus finish_stream(EntryReadState& entry) {
    while (true) {
        if (refill(entry) != STATUS_OK) return STATUS_IO_FAILED;
        // The spare byte gives the decoder room to show that it has more output. It is thrown away
        // and enters neither the CRC-32 nor the caller's count.
        std::uint8_t spare = 0;
        DecodeBuffers buffers{entry.stream.next_in, entry.stream.avail_in, &spare, 1, entry.compressed_left == 0};
        const DecodeStatus status = entry.decoder->decode(buffers);
        // The decoder reports what it left, not what it took: with 100 bytes offered and in_left
        // 30, taken is 70.
        const auto taken = static_cast<uInt>(entry.stream.avail_in - buffers.in_left);
        entry.stream.next_in += taken;
        entry.stream.avail_in -= taken;
        if (status == DecodeStatus::End) {
            entry.stream_ended = true;
            return STATUS_OK;
        }
        if (status == DecodeStatus::Damaged) {
            entry.damage = entry.decoder->reason();
            return STATUS_DAMAGED;
        }
        if (buffers.out_left == 0) {
            entry.damage = "the compressed stream holds more than the entry's recorded size";
            return STATUS_DAMAGED;
        }
        // No input was taken and none will follow, so another pass would change nothing; without
        // this test the loop would not end on a truncated stream.
        if (taken == 0 && buffers.input_ends) {
            entry.damage = "the compressed stream ends early";
            return STATUS_DAMAGED;
        }
    }
}

// One step of a method with a decoder into the caller's room: the bytes it gave, or
// STATUS_DAMAGED. *ended tells that the stream ended or every recorded byte was delivered.
std::int64_t decode_step(EntryReadState& entry, bool* ended) {
    z_stream& stream = entry.stream;
    // The decoder writes straight into the caller's buffer. The room is at most uncompressed_left,
    // set so by read_entry_data, which is why the subtraction of produced below cannot wrap.
    DecodeBuffers buffers{stream.next_in, stream.avail_in, stream.next_out, stream.avail_out,
                          entry.compressed_left == 0};
    const DecodeStatus status = entry.decoder->decode(buffers);
    const auto taken = static_cast<uInt>(stream.avail_in - buffers.in_left);
    const auto produced = static_cast<uInt>(stream.avail_out - buffers.out_left);
    // The CRC-32 is taken before next_out moves, while it still points at the first new byte.
    entry.running_crc = crc32_update(entry.running_crc, stream.next_out, produced);
    stream.next_in += taken;
    stream.avail_in -= taken;
    stream.next_out += produced;
    stream.avail_out -= produced;
    stream.total_out += produced;
    entry.uncompressed_left -= produced;
    *ended = false;
    if (status == DecodeStatus::Damaged) {
        entry.damage = entry.decoder->reason();
        return STATUS_DAMAGED;
    }
    // The stream may end before the recorded size is reached. That is not an error here:
    // uncompressed_left stays above 0, and close_entry_data turns it into STATUS_CRC_MISMATCH.
    if (status == DecodeStatus::End) {
        entry.stream_ended = true;
        *ended = true;
    } else if (entry.uncompressed_left == 0) {
        // A failure here replaces the count, so the caller gets the status although the last bytes
        // are already in its buffer.
        if (const ReaderStatus finished = finish_stream(entry); finished != STATUS_OK) return finished;
        *ended = true;
    } else if (taken == 0 && produced == 0 && buffers.input_ends) {
        entry.damage = "the compressed stream ends early";
        return STATUS_DAMAGED;
    }
    // This can be 0 when the decoder took input without giving output yet; read_entry_data then
    // goes round again.
    return produced;
}

void free_entry(EntryReadState* entry) {
    // inflateEnd may only follow an inflateInit2 that succeeded; stored entries and those with a
    // decoder never set inflate_ready.
    if (entry->inflate_ready) inflateEnd(&entry->stream);
    delete entry;
}

}  // namespace

ReaderStatus check_local_header(DirectoryCursor* cursor, LocalHeaderPlace* place) {
    *place = LocalHeaderPlace{};
    if (cursor == nullptr) return STATUS_BAD_ARGUMENT;
    std::uint8_t bytes[records::local::FIXED_SIZE];
    // The reader is given only as many bytes as were really read, so a header cut off by the end
    // of the file shows up in the single ok() test after all fields are taken.
    ByteReader header(
        bytes, read_record_at(*cursor->input, cursor->bytes_before + cursor->local_header_offset, bytes, sizeof bytes));
    const std::uint32_t signature = header.uint32();
    header.skip(2);  // version needed to extract
    const std::uint16_t flags = header.uint16();
    const std::uint16_t method = header.uint16();
    header.skip(4);  // time and date
    const std::uint32_t crc = header.uint32();
    Zip64Fields sizes;
    sizes.compressed_size = header.uint32();
    sizes.uncompressed_size = header.uint32();
    const std::uint16_t name_length = header.uint16();
    const std::uint16_t extra_length = header.uint16();

    place->variable_size = static_cast<std::uint32_t>(name_length) + extra_length;
    // The offset is relative to the archive, without bytes_before, which is added when reading. A
    // local header at 1000 with a fixed part of 30 bytes and a name of 8 puts the extra field at
    // 1038.
    place->extra_offset = cursor->local_header_offset + records::local::FIXED_SIZE + name_length;
    place->extra_length = extra_length;
    if (!header.ok()) return STATUS_IO_FAILED;

    const DirectoryRecord& record = cursor->record;
    bool agrees =
        signature == records::local::SIGNATURE && method == record.method && name_length == record.name_length;
    // With a data descriptor the CRC-32 and sizes follow the data and the local header need not
    // hold them, so only signature, method and name length are compared and the central record's
    // values are used.
    if ((flags & records::FLAG_DATA_DESCRIPTOR) == 0) {
        if (needs_zip64(sizes)) {
            // The central sizes are already widened, so the local ones must be too; a sentinel
            // compared with the real size would refuse a sound ZIP64 entry.
            const ReaderStatus status =
                read_zip64_field(cursor, place->extra_offset, extra_length, Zip64Header::Local, &sizes);
            if (status != STATUS_OK) return status;
        }
        agrees = agrees && crc == record.crc32 && sizes.compressed_size == record.compressed_size &&
                 sizes.uncompressed_size == record.uncompressed_size;
    }
    return agrees ? STATUS_OK : STATUS_BAD_ARCHIVE;
}

ReaderStatus open_entry_data(DirectoryCursor* cursor, const char* password) {
    if (cursor == nullptr || !cursor->current_valid) return STATUS_BAD_ARGUMENT;
    // The earlier entry is closed even if this open fails later, and its closing status is
    // dropped. A caller that needs its CRC-32 result must call close_entry_data first.
    if (cursor->open_entry != nullptr) close_entry_data(cursor);
    if (cursor->unsound_span[cursor->current_index]) return STATUS_BAD_ARCHIVE;
    const DirectoryRecord& central = cursor->record;
    const bool aes = encryption_of(static_cast<std::uint16_t>(central.flags),
                                   static_cast<std::uint16_t>(central.method)) == Encryption::Aes;
    if (!aes && !method_is_read(central.method)) return STATUS_UNSUPPORTED;
    if ((central.flags & records::FLAG_STRONG_ENCRYPTION) != 0) return STATUS_UNSUPPORTED;
    LocalHeaderPlace place;
    if (check_local_header(cursor, &place) != STATUS_OK) return STATUS_BAD_ARCHIVE;
    // An AES entry names its method in its extra field.
    AesField aes_field;
    std::uint32_t method = central.method;
    if (aes) {
        if (!read_aes_field(cursor, place, &aes_field) || !method_is_read(aes_field.method)) return STATUS_UNSUPPORTED;
        // This keeps the later subtraction of the overhead from compressed_left from wrapping to a
        // huge size.
        if (central.compressed_size < aes_field.overhead()) return STATUS_BAD_ARCHIVE;
        method = aes_field.method;
    }

    EntryReadState* entry = new (std::nothrow) EntryReadState;
    if (entry == nullptr) return STATUS_NO_MEMORY;
    entry->input_buffer.reset(new (std::nothrow) std::uint8_t[ENTRY_INPUT_BUFFER_SIZE]);
    if (!entry->input_buffer) {
        delete entry;
        return STATUS_NO_MEMORY;
    }
    const DirectoryRecord& record = cursor->record;
    entry->expected_crc = record.crc32;
    entry->compressed_left = record.compressed_size;
    entry->uncompressed_left = record.uncompressed_size;
    // For an AES entry this is the method from the extra field, so reading can choose between
    // stored, decoder and inflate without regard to encryption.
    entry->method = method;
    if (aes) {
        entry->aes_field = aes_field;
        entry->aes_pending = true;
        entry->compressed_left -= aes_field.overhead();
        // AE-2 entries do not rely on the CRC-32; their authentication code alone vouches for the
        // data.
        entry->check_crc = aes_field.version != aes_format::VERSION_AE2;
    }
    // Only the pointer is kept. For an AES entry the string must stay alive until start_aes has
    // made the keys, which happens in read_encryption_header or the first read_entry_data.
    entry->password = password;
    // The input is borrowed from the cursor, so the entry must be closed before the cursor's input
    // goes.
    entry->input = cursor->input.get();
    entry->bytes_before = cursor->bytes_before;
    entry->stream.next_in = entry->input_buffer.get();
    entry->data_position = cursor->local_header_offset + records::local::FIXED_SIZE + place.variable_size;
    if (method_has_decoder(entry->method)) {
        entry->decoder = make_method_decoder(entry->method, entry->uncompressed_left);
        if (!entry->decoder) {
            delete entry;
            return STATUS_NO_MEMORY;
        }
    } else if (entry->method != records::METHOD_STORED) {
        entry->stream.zalloc = Z_NULL;
        entry->stream.zfree = Z_NULL;
        entry->stream.opaque = Z_NULL;
        entry->inflate_ready = inflateInit2(&entry->stream, RAW_DEFLATE_WINDOW_BITS) == Z_OK;
    }
    // AES entries carry the encrypted flag too. Leaving them out here keeps header_left at 0, so
    // no encryption header is skipped from their data.
    entry->encrypted = !aes && (record.flags & records::FLAG_ENCRYPTED) != 0;
    entry->header_left = entry->encrypted ? ENCRYPTION_HEADER_SIZE : 0;
    // A writer that uses a data descriptor does not know the CRC-32 when it writes the header, so
    // the time stands in. A dos_time_date of 0x5A217C40 gives 0x7C after the shift and the cast; a
    // CRC-32 of 0x1C291CA3 gives 0x1C.
    entry->check_byte = static_cast<std::uint8_t>((record.flags & records::FLAG_DATA_DESCRIPTOR) != 0
                                                      ? record.dos_time_date >> TIME_CHECK_SHIFT
                                                      : record.crc32 >> CRC_CHECK_SHIFT);
    entry->password_given = password != nullptr;
    entry->keys = keys_for_password(password);
    // The cursor gets the entry only once it is complete, so every failure above leaves the cursor
    // with no open entry.
    cursor->open_entry = entry;
    return STATUS_OK;
}

// Calling this is optional: it lets a password be tried before any data are asked for, and
// read_entry_data does the same work itself when it was not called. Data bytes that came in with
// the header stay buffered for the first read.
ReaderStatus read_encryption_header(DirectoryCursor* cursor) {
    if (cursor == nullptr || cursor->open_entry == nullptr) return STATUS_BAD_ARGUMENT;
    EntryReadState& entry = *cursor->open_entry;
    if (entry.aes_pending) return start_aes(entry);
    while (entry.header_left > 0) {
        // Data shorter than the header: no password can be right.
        if (entry.stream.avail_in == 0 && entry.compressed_left == 0) return STATUS_BAD_PASSWORD;
        if (refill(entry) != STATUS_OK) return STATUS_IO_FAILED;
        if (skip_encryption_header(entry) != STATUS_OK) return STATUS_BAD_PASSWORD;
    }
    return STATUS_OK;
}

std::int64_t read_entry_data(DirectoryCursor* cursor, void* buffer, std::uint32_t length, bool* end) {
    if (end != nullptr) *end = false;
    if (cursor == nullptr || cursor->open_entry == nullptr) return STATUS_BAD_ARGUMENT;
    // A length of 0 leaves *end false, even when the entry has been read to its end.
    if (length == 0) return 0;
    EntryReadState& entry = *cursor->open_entry;
    if (entry.aes_pending) {
        if (const ReaderStatus started = start_aes(entry); started != STATUS_OK) return started;
    }
    z_stream& stream = entry.stream;
    // The room is cut to what the entry still has to give: with length 4096 and 1000 bytes left it
    // is 1000, so no method can write beyond the recorded size.
    stream.avail_out = static_cast<uInt>(std::min<std::uint64_t>(length, entry.uncompressed_left));
    stream.next_out = static_cast<Bytef*>(buffer);
    if (stream.avail_out == 0) {
        if (end != nullptr) *end = true;
        return 0;
    }
    std::int64_t count = 0;
    while (stream.avail_out > 0) {
        // An error on a later pass is returned instead of the count, though earlier passes have
        // already written bytes and advanced the CRC-32 and the sizes.
        if (refill(entry) != STATUS_OK) return STATUS_IO_FAILED;
        if (skip_encryption_header(entry) != STATUS_OK) return STATUS_BAD_PASSWORD;
        if (entry.method == records::METHOD_STORED) {
            const std::uint32_t m = std::min(stream.avail_in, stream.avail_out);
            if (m == 0) {
                // The short count is returned with *end still false, so the caller can tell
                // missing data from a finished entry.
                if (entry.compressed_left == 0) return count;  // data used up before the recorded size
                continue;                                      // only header bytes were in this refill
            }
            std::memcpy(stream.next_out, stream.next_in, m);
            entry.running_crc = crc32_update(entry.running_crc, stream.next_out, m);
            stream.next_in += m;
            stream.next_out += m;
            stream.avail_in -= m;
            stream.avail_out -= m;
            stream.total_out += m;
            entry.uncompressed_left -= m;
            count += m;
            if (entry.uncompressed_left == 0 && end != nullptr) *end = true;
        } else if (entry.decoder) {
            if (stream.avail_in == 0 && entry.compressed_left > 0) continue;  // only header bytes so far
            bool ended = false;
            const std::int64_t produced = decode_step(entry, &ended);
            if (produced < 0) return produced;
            count += produced;
            if (ended) {
                if (end != nullptr) *end = true;
                return count;
            }
        } else {
            // inflate without input would answer Z_BUF_ERROR, which would be returned as a failure
            // below, so the loop fetches data first.
            if (stream.avail_in == 0 && entry.compressed_left > 0) continue;  // only header bytes so far
            const uLong before = stream.total_out;
            Bytef* const start = stream.next_out;
            const int result = inflate(&stream, Z_SYNC_FLUSH);
            // total_out counts over the entire entry, so the difference from before gives this
            // call's bytes.
            const std::uint32_t produced = static_cast<std::uint32_t>(stream.total_out - before);
            entry.running_crc = crc32_update(entry.running_crc, start, produced);
            entry.uncompressed_left -= produced;
            count += produced;
            if (result == Z_STREAM_END) entry.stream_ended = true;
            if (result == Z_STREAM_END || entry.uncompressed_left == 0) {
                if (end != nullptr) *end = true;
                return count;
            }
            // zlib's own code goes to the caller, for example Z_DATA_ERROR for a corrupt stream or
            // Z_BUF_ERROR when the input ran out early.
            if (result != Z_OK) return result;
        }
    }
    return count;
}

// The text belongs to the open entry, so it must be fetched before close_entry_data; after that
// the answer is an empty string.
const char* entry_damage(const DirectoryCursor* cursor) {
    return cursor != nullptr && cursor->open_entry != nullptr ? cursor->open_entry->damage : "";
}

ReaderStatus close_entry_data(DirectoryCursor* cursor) {
    if (cursor == nullptr || cursor->open_entry == nullptr) return STATUS_BAD_ARGUMENT;
    EntryReadState* entry = cursor->open_entry;
    ReaderStatus status = STATUS_OK;
    // The authentication code covers the complete data, so it is checked only for an entry read to
    // its end. One abandoned halfway closes with STATUS_OK.
    const bool read_whole = entry->uncompressed_left == 0 || entry->stream_ended;
    if (entry->uncompressed_left == 0 && entry->check_crc && entry->running_crc != entry->expected_crc) {
        status = STATUS_CRC_MISMATCH;
    }
    // This has to come before free_entry, since it still reads through the entry's buffer and
    // keys.
    if (read_whole && entry->aes && check_authentication(*entry) != STATUS_OK) status = STATUS_CRC_MISMATCH;
    // A stream that ends short of the recorded size is as damaged as one whose CRC-32 is wrong.
    if (entry->uncompressed_left != 0 && entry->stream_ended) status = STATUS_CRC_MISMATCH;
    free_entry(entry);
    // The destructor also closes an open entry, so a pointer left here would be freed twice.
    cursor->open_entry = nullptr;
    return status;
}

}  // namespace quillon

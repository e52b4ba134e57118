// Salvaging a cut archive from its local headers.
//
// Without a central directory, the only map of an archive is the chain of its local headers:
// each one gives a name and, unless flag bit 3 defers them to a data descriptor after the data,
// the sizes that lead to the next. Deferred sizes are found from the data themselves: a deflate
// stream marks its own end, so inflating it (and throwing the output away) measures it, and the
// data descriptor after it must then agree with its CRC-32; stored data end where a data
// descriptor follows whose compressed size is their length and whose CRC-32 is theirs. Where
// an entry cannot be measured (encrypted with deferred sizes, damaged, or cut off by the end of
// the file), the walk looks for the next local header signature after the header it could not
// use, so the entries after a damaged one are still found.
#include "reader/salvage.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include <zlib.h>

#include "reader/zip64_fields.h"
#include "zipformat/attributes.h"
#include "zipformat/byte_cursor.h"
#include "zipformat/crc32.h"
#include "zipformat/records.h"

namespace quillon {
namespace {

// Entry indexes are signed 32-bit values.
constexpr std::size_t MAX_SALVAGED_ENTRIES = std::numeric_limits<std::int32_t>::max();
// Bytes scanned or inflated per read.
constexpr std::uint32_t SALVAGE_CHUNK = 65536;
constexpr std::size_t SIGNATURE_SIZE = 4;
// Window bits for a raw deflate stream with DEFLATE's 32 KiB window.
constexpr int RAW_DEFLATE_WINDOW_BITS = -15;
// A data descriptor with its signature and 8-byte sizes, the longest form.
constexpr std::size_t LONGEST_DESCRIPTOR = records::zip64::DESCRIPTOR_SIZE;
// A data descriptor without signature and with 4-byte sizes, the shortest form.
constexpr std::uint64_t SHORTEST_DESCRIPTOR = records::descriptor::FIXED_SIZE - SIGNATURE_SIZE;

struct Buffers {
    std::unique_ptr<std::uint8_t[]> in{new (std::nothrow) std::uint8_t[SALVAGE_CHUNK]};
    std::unique_ptr<std::uint8_t[]> out{new (std::nothrow) std::uint8_t[SALVAGE_CHUNK]};
    bool ok() const { return in && out; }
};

bool is_signature(const std::uint8_t* at, std::uint32_t signature) {
    ByteReader reader(at, SIGNATURE_SIZE);
    return reader.uint32() == signature;
}

// Position of the first signature at or after from, or -1.
std::int64_t find_signature(ArchiveInput& input, std::uint64_t from, std::uint64_t size, std::uint32_t signature,
                            std::uint8_t* buffer) {
    for (std::uint64_t at = from; at + SIGNATURE_SIZE <= size;) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(SALVAGE_CHUNK, size - at));
        const std::size_t got = read_record_at(input, at, buffer, want);
        if (got < SIGNATURE_SIZE) return -1;
        for (std::size_t i = 0; i + SIGNATURE_SIZE <= got; ++i) {
            if (is_signature(buffer + i, signature)) return static_cast<std::int64_t>(at + i);
        }
        at += got - (SIGNATURE_SIZE - 1);  // a signature may straddle the chunks
    }
    return -1;
}

// Inflates the raw deflate stream at start to its end, giving the entry its sizes and CRC-32;
// false when the stream is damaged or the input ends first.
bool inflate_to_end(ArchiveInput& input, std::uint64_t start, std::uint64_t size, Buffers& buffers,
                    SalvagedEntry* entry) {
    z_stream stream{};
    if (inflateInit2(&stream, RAW_DEFLATE_WINDOW_BITS) != Z_OK) return false;
    std::uint64_t position = start;
    std::uint64_t produced = 0;
    std::uint32_t crc = 0;
    int result = Z_OK;
    while (result == Z_OK || result == Z_BUF_ERROR) {
        if (stream.avail_in == 0) {
            if (position >= size) break;
            const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(SALVAGE_CHUNK, size - position));
            const std::size_t got = read_record_at(input, position, buffers.in.get(), want);
            if (got == 0) break;
            position += got;
            stream.next_in = buffers.in.get();
            stream.avail_in = static_cast<uInt>(got);
        }
        stream.next_out = buffers.out.get();
        stream.avail_out = SALVAGE_CHUNK;
        result = inflate(&stream, Z_NO_FLUSH);
        const std::uint32_t made = SALVAGE_CHUNK - stream.avail_out;
        crc = crc32_update(crc, buffers.out.get(), made);
        produced += made;
        // No progress with input and room for output left: the walk cannot go on.
        if (result == Z_BUF_ERROR && stream.avail_in != 0 && made == 0) break;
    }
    const std::uint64_t consumed = position - start - stream.avail_in;
    inflateEnd(&stream);
    if (result != Z_STREAM_END) return false;
    entry->compressed_size = consumed;
    entry->uncompressed_size = produced;
    entry->crc32 = crc;
    return true;
}

// Finds where stored data of unknown length at start end: at a data descriptor signature whose
// compressed size (4 or 8 bytes) is their length and whose CRC-32 is theirs.
bool find_stored_end(ArchiveInput& input, std::uint64_t start, std::uint64_t size, Buffers& buffers,
                     SalvagedEntry* entry) {
    std::uint32_t crc = 0;
    std::uint64_t crc_to = start;  // the CRC-32 covers the bytes from start to here
    for (std::uint64_t at = start; at + SIGNATURE_SIZE <= size;) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(SALVAGE_CHUNK, size - at));
        const std::size_t got = read_record_at(input, at, buffers.in.get(), want);
        if (got < SIGNATURE_SIZE) return false;
        for (std::size_t i = 0; i + SIGNATURE_SIZE <= got; ++i) {
            if (!is_signature(buffers.in.get() + i, records::descriptor::SIGNATURE)) continue;
            const std::uint64_t end = at + i;
            crc = crc32_update(crc, buffers.in.get() + (crc_to - at), static_cast<std::size_t>(end - crc_to));
            crc_to = end;
            std::uint8_t bytes[LONGEST_DESCRIPTOR];
            ByteReader descriptor(bytes, read_record_at(input, end, bytes, sizeof bytes));
            descriptor.skip(SIGNATURE_SIZE);
            const std::uint32_t recorded_crc = descriptor.uint32();
            // 4-byte sizes, or the low half of 8-byte ones.
            const std::uint32_t narrow = descriptor.uint32();
            const std::uint64_t wide = static_cast<std::uint64_t>(descriptor.uint32()) << 32 | narrow;
            const std::uint64_t length = end - start;
            if (recorded_crc == crc && (narrow == length || wide == length)) {
                entry->compressed_size = entry->uncompressed_size = length;
                entry->crc32 = crc;
                return true;
            }
        }
        const std::uint64_t next = at + got - (SIGNATURE_SIZE - 1);
        crc = crc32_update(crc, buffers.in.get() + (crc_to - at), static_cast<std::size_t>(next - crc_to));
        crc_to = next;
        at = next;
    }
    return false;
}

// Whether the CRC-32 that the data descriptor at end records (with or without its signature) is
// the entry's. A descriptor the file ends before is taken on the word of the stream's end.
bool descriptor_agrees(ArchiveInput& input, std::uint64_t end, std::uint64_t size, const SalvagedEntry& entry) {
    if (size - end < SHORTEST_DESCRIPTOR) return true;
    std::uint8_t bytes[2 * SIGNATURE_SIZE];
    ByteReader descriptor(bytes, read_record_at(input, end, bytes, sizeof bytes));
    const std::uint32_t first = descriptor.uint32();
    const std::uint32_t second = descriptor.uint32();
    return (first == records::descriptor::SIGNATURE ? second : first) == entry.crc32;
}

// Reads the local header at header into *entry and measures its data; where the walk goes on.
std::uint64_t salvage_entry(ArchiveInput& input, std::uint64_t header, std::uint64_t size, Buffers& buffers,
                            SalvagedEntry* entry) {
    std::uint8_t bytes[records::local::FIXED_SIZE];
    ByteReader fields(bytes, read_record_at(input, header, bytes, sizeof bytes));
    fields.skip(SIGNATURE_SIZE);
    entry->version_needed = fields.uint16();
    entry->flags = fields.uint16();
    entry->method = fields.uint16();
    entry->dos_time_date = fields.uint32();
    entry->crc32 = fields.uint32();
    Zip64Fields sizes;
    sizes.compressed_size = fields.uint32();
    sizes.uncompressed_size = fields.uint32();
    const std::uint16_t name_length = fields.uint16();
    const std::uint16_t extra_length = fields.uint16();
    entry->local_header_offset = header;
    const std::uint64_t name_at = header + records::local::FIXED_SIZE;
    const std::uint64_t data_start = name_at + name_length + extra_length;
    const std::uint64_t resume = header + SIGNATURE_SIZE;
    entry->name.resize(name_length);
    if (!fields.ok() || read_record_at(input, name_at, reinterpret_cast<std::uint8_t*>(entry->name.data()),
                                       name_length) != name_length) {
        entry->name.clear();
        return resume;
    }
    if (data_start > size) return resume;

    const bool deferred = (entry->flags & records::FLAG_DATA_DESCRIPTOR) != 0;
    const bool encrypted = (entry->flags & records::FLAG_ENCRYPTED) != 0;
    if (!deferred && needs_zip64(sizes) &&
        read_record_at(input, name_at + name_length, buffers.in.get(), extra_length) == extra_length) {
        apply_zip64_field(buffers.in.get(), extra_length, Zip64Header::Local, &sizes);
    }
    if (!deferred && !needs_zip64(sizes)) {
        entry->compressed_size = sizes.compressed_size;
        entry->uncompressed_size = sizes.uncompressed_size;
        if (entry->compressed_size > size - data_start) return resume;
        entry->recovered = true;
        return data_start + entry->compressed_size;
    }
    const std::uint32_t header_crc = entry->crc32;
    bool measured = false;
    if (!encrypted && entry->method == records::METHOD_DEFLATED) {
        measured = inflate_to_end(input, data_start, size, buffers, entry);
        const std::uint64_t end = data_start + entry->compressed_size;
        measured = measured && (deferred ? descriptor_agrees(input, end, size, *entry) : entry->crc32 == header_crc);
    } else if (!encrypted && entry->method == records::METHOD_STORED && deferred) {
        measured = find_stored_end(input, data_start, size, buffers, entry);
    }
    if (!measured) return resume;
    entry->recovered = true;
    return data_start + entry->compressed_size;
}

}  // namespace

std::unique_ptr<DirectoryCursor> salvage_cursor(std::unique_ptr<ArchiveInput> input) {
    std::uint64_t size = 0;
    if (input_archive_size(*input, &size) != STATUS_OK) return nullptr;
    Buffers buffers;
    std::unique_ptr<DirectoryCursor> cursor(new (std::nothrow) DirectoryCursor);
    if (!buffers.ok() || !cursor) return nullptr;
    try {
        for (std::uint64_t from = 0;;) {
            const std::int64_t header = find_signature(*input, from, size, records::local::SIGNATURE, buffers.in.get());
            if (header < 0 || cursor->salvaged.size() >= MAX_SALVAGED_ENTRIES) break;
            SalvagedEntry entry;
            from = salvage_entry(*input, static_cast<std::uint64_t>(header), size, buffers, &entry);
            // A header without a name is no entry's: a signature that happens to be in the data.
            if (!entry.name.empty()) cursor->salvaged.push_back(std::move(entry));
        }
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    const auto count = static_cast<std::uint32_t>(cursor->salvaged.size());
    if (count == 0) return nullptr;
    cursor->unsound_span.reset(new (std::nothrow) bool[count]);
    cursor->extra_buffer.reset(new (std::nothrow) std::uint8_t[MAX_EXTRA_LENGTH]);
    if (!cursor->unsound_span || !cursor->extra_buffer) return nullptr;
    for (std::uint32_t i = 0; i < count; ++i) cursor->unsound_span[i] = !cursor->salvaged[i].recovered;
    cursor->bytes_before = input->start_offset;
    input->start_offset = 0;
    cursor->input = std::move(input);
    cursor->entry_count = count;
    first_entry(cursor.get());
    return cursor;
}

DirectoryRecord salvaged_record(const SalvagedEntry& entry) {
    DirectoryRecord record;
    // No central record: an MS-DOS host whose attributes say folder for a name that ends in a
    // separator, else archive.
    record.version_made_by = host::MSDOS << host::SHIFT | (entry.version_needed & 0xFF);
    record.version_needed = entry.version_needed;
    record.flags = entry.flags;
    record.method = entry.method;
    record.dos_time_date = entry.dos_time_date;
    record.crc32 = entry.crc32;
    record.compressed_size = entry.compressed_size;
    record.uncompressed_size = entry.uncompressed_size;
    record.name_length = static_cast<std::uint32_t>(entry.name.size());
    const char last = entry.name.empty() ? 0 : entry.name.back();
    record.external_attributes =
        last == '/' || last == '\\' ? dos_attribute::DIRECTORY : dos_attribute::ARCHIVE;
    return record;
}

}  // namespace quillon

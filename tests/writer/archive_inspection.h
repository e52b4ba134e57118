// Reading back an archive the writer made: a small parser of the ZIP layout of its own, classic
// and ZIP64, so the tests check the bytes on disk rather than the writer's view of them.
#pragma once

#include <cstdint>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "zipformat/records.h"

namespace quillon::test {

// The low byte comes first: bytes 0x34 0x12 give 0x1234. Both reads go through at(), so a field
// that runs past the end of b throws std::out_of_range instead of reading stray memory; the other
// field readers rest on this check.
inline std::uint16_t get16(const Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(b.at(at) | b.at(at + 1) << 8);
}
inline std::uint32_t get32(const Bytes& b, std::size_t at) {
    // Two little-endian halves, low half first: 50 4B 03 04 gives 0x4B50 and 0x0403, joined to
    // 0x04034B50. The high half is widened before the shift, as a 16-bit value would be promoted
    // to signed int and could overflow there.
    return static_cast<std::uint32_t>(get16(b, at)) | static_cast<std::uint32_t>(get16(b, at + 2)) << 16;
}
inline Bytes slice(const Bytes& b, std::size_t at, std::size_t count) {
    // Iterator arithmetic is not checked, so the range has to be tested before the copy. A count
    // of zero right at the end of b passes and gives an empty result, which a header without a
    // name or extra field needs.
    if (at + count > b.size()) throw std::out_of_range("slice past the end of the archive");
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + count));
}

// The values of a ZIP64 extra field (tag 1) in an extra field, in their order; empty when
// there is none.
inline std::vector<std::uint64_t> zip64_values(const Bytes& extra) {
    std::vector<std::uint64_t> values;
    // An extra field is a run of blocks, each a 2-byte tag, a 2-byte size and then size bytes. The
    // walk ends when fewer than four bytes are left, too few for another block header.
    for (std::size_t at = 0; at + 4 <= extra.size();) {
        const std::uint16_t tag = get16(extra, at);
        const std::uint16_t size = get16(extra, at + 2);
        if (tag == 0x0001) {
            // Only whole 8-byte values are taken: a size of 28 gives three values and leaves the
            // last four bytes unread. A size that claims more than extra holds makes get32 throw.
            for (std::size_t v = 0; v + 8 <= size; v += 8) {
                values.push_back(static_cast<std::uint64_t>(get32(extra, at + 4 + v)) |
                                 static_cast<std::uint64_t>(get32(extra, at + 8 + v)) << 32);
            }
        }
        // Blocks with other tags are stepped over by their size. A lone ZIP64 block of size 16
        // moves at from 0 to 20 and ends the walk.
        at += 4u + size;
    }
    return values;
}

// Fields as the header holds them, and below them the values they stand for: a 32-bit field
// that holds 0xFFFFFFFF takes the next value of its header's ZIP64 field.
struct LocalView {
    // Kept as read and not compared with the expected value, so that a test can check the
    // signature itself; the same goes for the other views.
    std::uint32_t signature, crc32, compressed_size, uncompressed_size;
    std::uint16_t version_needed, flags, method, dos_time, dos_date, name_length, extra_length;
    std::string name;
    Bytes extra;
    // Counted from the start of the archive, not from the header.
    std::uint64_t data_offset;
    std::vector<std::uint64_t> zip64;
    std::uint64_t compressed, uncompressed;
};

struct CentralView {
    std::uint32_t signature, crc32, compressed_size, uncompressed_size, external_attributes, local_offset;
    std::uint16_t version_made_by, version_needed, flags, method, dos_time, dos_date, name_length, extra_length,
        comment_length, disk_start, internal_attributes;
    std::string name;
    Bytes extra;
    std::vector<std::uint64_t> zip64;
    // Use these rather than the 32-bit fields above for arithmetic, since those may hold the
    // sentinel.
    std::uint64_t compressed, uncompressed, offset;
};

// The end record's fields stay as stored even when a ZIP64 end record is present; the larger
// counts and offsets are then in Zip64EndView.
struct EndView {
    std::uint32_t signature, directory_size, directory_offset;
    std::uint16_t disk, directory_disk, disk_records, total_records, comment_length;
};

// The ZIP64 end record and its locator, when the locator lies right before the end record.
struct Zip64EndView {
    std::uint32_t signature, disk, directory_disk, locator_signature, locator_disk, total_disks;
    // end_offset comes from the locator and says where the ZIP64 end record starts; the other
    // values here come from that record.
    std::uint64_t record_size, disk_records, total_records, directory_size, directory_offset, end_offset;
    std::uint16_t version_made_by, version_needed;
};

struct ArchiveView {
    EndView end;
    bool has_zip64_end = false;
    // All zero unless has_zip64_end is set.
    Zip64EndView zip64_end{};
    std::vector<CentralView> central;
    // Filled in step with central, so local[i] and central[i] describe the same entry.
    std::vector<LocalView> local;  // the local header each central record points to
};

// The value a field stands for: the field, or when it holds the sentinel the next ZIP64 value.
inline std::uint64_t resolved(std::uint32_t field, const std::vector<std::uint64_t>& zip64, std::size_t& next) {
    // A field with an ordinary value does not move next. With uncompressed size and offset at the
    // sentinel, compressed size 100 and ZIP64 values {5000000000, 6000000000}, the sizes come out
    // as 5000000000 and 100, and the offset as 6000000000.
    if (field != 0xFFFFFFFF) return field;
    if (next >= zip64.size()) throw std::out_of_range("a sentinel without its ZIP64 value");
    return zip64[next++];
}

// Reads count bytes at a file position; throws std::out_of_range past the end.
using ReadAt = std::function<Bytes(std::uint64_t at, std::size_t count)>;

// Reads in two steps, because the lengths of the name and extra field are known only once the
// fixed part has been read.
inline LocalView read_local(const ReadAt& read_at, std::uint64_t at) {
    const Bytes b = read_at(at, records::local::FIXED_SIZE);
    LocalView v{};
    v.signature = get32(b, records::local::SIGNATURE_AT);
    v.version_needed = get16(b, records::local::VERSION_NEEDED_AT);
    v.flags = get16(b, records::local::FLAGS_AT);
    v.method = get16(b, records::local::METHOD_AT);
    v.dos_time = get16(b, records::local::DOS_TIME_AT);
    v.dos_date = get16(b, records::local::DOS_DATE_AT);
    v.crc32 = get32(b, records::local::CRC32_AT);
    v.compressed_size = get32(b, records::local::COMPRESSED_SIZE_AT);
    v.uncompressed_size = get32(b, records::local::UNCOMPRESSED_SIZE_AT);
    v.name_length = get16(b, records::local::NAME_LENGTH_AT);
    v.extra_length = get16(b, records::local::EXTRA_LENGTH_AT);
    const Bytes name = read_at(at + records::local::FIXED_SIZE, v.name_length);
    v.name.assign(name.begin(), name.end());
    v.extra = read_at(at + records::local::FIXED_SIZE + v.name_length, v.extra_length);
    // With a fixed part of 30 bytes, a 9-byte name and a 20-byte extra field, a header at 0 has
    // its data at 59.
    v.data_offset = at + records::local::FIXED_SIZE + v.name_length + v.extra_length;
    v.zip64 = zip64_values(v.extra);
    std::size_t next = 0;
    // ZIP64 values are stored with the uncompressed size first, although the header itself holds
    // the compressed size first. Swapping these two calls would swap the sizes when both are
    // sentinels.
    v.uncompressed = resolved(v.uncompressed_size, v.zip64, next);
    v.compressed = resolved(v.compressed_size, v.zip64, next);
    return v;
}

// The record's comment is not read; only its length is kept, which the caller needs to find the
// next record.
inline CentralView read_central(const ReadAt& read_at, std::uint64_t at) {
    const Bytes b = read_at(at, records::central::FIXED_SIZE);
    CentralView c{};
    c.signature = get32(b, records::central::SIGNATURE_AT);
    c.version_made_by = get16(b, records::central::VERSION_MADE_BY_AT);
    c.version_needed = get16(b, records::central::VERSION_NEEDED_AT);
    c.flags = get16(b, records::central::FLAGS_AT);
    c.method = get16(b, records::central::METHOD_AT);
    c.dos_time = get16(b, records::central::DOS_TIME_AT);
    c.dos_date = get16(b, records::central::DOS_DATE_AT);
    c.crc32 = get32(b, records::central::CRC32_AT);
    c.compressed_size = get32(b, records::central::COMPRESSED_SIZE_AT);
    c.uncompressed_size = get32(b, records::central::UNCOMPRESSED_SIZE_AT);
    c.name_length = get16(b, records::central::NAME_LENGTH_AT);
    c.extra_length = get16(b, records::central::EXTRA_LENGTH_AT);
    c.comment_length = get16(b, records::central::COMMENT_LENGTH_AT);
    c.disk_start = get16(b, records::central::DISK_START_AT);
    c.internal_attributes = get16(b, records::central::INTERNAL_ATTRIBUTES_AT);
    c.external_attributes = get32(b, records::central::EXTERNAL_ATTRIBUTES_AT);
    c.local_offset = get32(b, records::central::LOCAL_HEADER_OFFSET_AT);
    const Bytes name = read_at(at + records::central::FIXED_SIZE, c.name_length);
    c.name.assign(name.begin(), name.end());
    c.extra = read_at(at + records::central::FIXED_SIZE + c.name_length, c.extra_length);
    c.zip64 = zip64_values(c.extra);
    std::size_t next = 0;
    c.uncompressed = resolved(c.uncompressed_size, c.zip64, next);
    c.compressed = resolved(c.compressed_size, c.zip64, next);
    // The offset is the last of the three in the ZIP64 field, so it must be resolved after both
    // sizes have taken theirs.
    c.offset = resolved(c.local_offset, c.zip64, next);
    return c;
}

// Parses an archive of file_size bytes that ends with a comment-less end record, with the
// ZIP64 end record when its locator lies before that; throws std::out_of_range when a record
// runs past the end.
inline ArchiveView inspect_archive(const ReadAt& read_at, std::uint64_t file_size) {
    ArchiveView view{};
    if (file_size < records::end::FIXED_SIZE) throw std::out_of_range("shorter than an end record");
    // The end record is taken to be exactly the last bytes of the archive, with no search for its
    // signature. That is why an archive with a comment cannot be parsed here.
    const std::uint64_t end = file_size - records::end::FIXED_SIZE;
    const Bytes e = read_at(end, records::end::FIXED_SIZE);
    view.end.signature = get32(e, records::end::SIGNATURE_AT);
    view.end.disk = get16(e, records::end::DISK_NUMBER_AT);
    view.end.directory_disk = get16(e, records::end::DIRECTORY_DISK_AT);
    view.end.disk_records = get16(e, records::end::DISK_RECORDS_AT);
    view.end.total_records = get16(e, records::end::TOTAL_RECORDS_AT);
    view.end.directory_size = get32(e, records::end::DIRECTORY_SIZE_AT);
    view.end.directory_offset = get32(e, records::end::DIRECTORY_OFFSET_AT);
    view.end.comment_length = get16(e, records::end::COMMENT_LENGTH_AT);
    std::uint64_t record_count = view.end.total_records;
    std::uint64_t at = view.end.directory_offset;
    // The size test comes first because end is unsigned: in a very short archive the subtraction
    // would wrap to a huge position.
    if (end >= records::zip64_locator::FIXED_SIZE &&
        get32(read_at(end - records::zip64_locator::FIXED_SIZE, 4), 0) == records::zip64_locator::SIGNATURE) {
        const Bytes l = read_at(end - records::zip64_locator::FIXED_SIZE, records::zip64_locator::FIXED_SIZE);
        Zip64EndView& z = view.zip64_end;
        view.has_zip64_end = true;
        z.locator_signature = get32(l, records::zip64_locator::SIGNATURE_AT);
        z.locator_disk = get32(l, records::zip64_locator::END_DISK_AT);
        z.end_offset = static_cast<std::uint64_t>(get32(l, records::zip64_locator::END_OFFSET_AT)) |
                       static_cast<std::uint64_t>(get32(l, records::zip64_locator::END_OFFSET_AT + 4)) << 32;
        z.total_disks = get32(l, records::zip64_locator::TOTAL_DISKS_AT);
        const Bytes r = read_at(z.end_offset, records::zip64_end::FIXED_SIZE);
        // Reads from r, the ZIP64 end record, low half first; the locator's own 64-bit offset is
        // put together separately above.
        const auto get64 = [&r](std::size_t offset) {
            return static_cast<std::uint64_t>(get32(r, offset)) | static_cast<std::uint64_t>(get32(r, offset + 4))
                                                                      << 32;
        };
        z.signature = get32(r, records::zip64_end::SIGNATURE_AT);
        z.record_size = get64(records::zip64_end::RECORD_SIZE_AT);
        z.version_made_by = get16(r, records::zip64_end::VERSION_MADE_BY_AT);
        z.version_needed = get16(r, records::zip64_end::VERSION_NEEDED_AT);
        z.disk = get32(r, records::zip64_end::DISK_NUMBER_AT);
        z.directory_disk = get32(r, records::zip64_end::DIRECTORY_DISK_AT);
        z.disk_records = get64(records::zip64_end::DISK_RECORDS_AT);
        z.total_records = get64(records::zip64_end::TOTAL_RECORDS_AT);
        z.directory_size = get64(records::zip64_end::DIRECTORY_SIZE_AT);
        z.directory_offset = get64(records::zip64_end::DIRECTORY_OFFSET_AT);
        // Once a locator is found, the ZIP64 count and offset replace the classic ones, whether or
        // not those hold sentinels.
        record_count = z.total_records;
        at = z.directory_offset;
    }
    // The record count alone ends the walk; the directory size is kept for the tests but does not
    // bound it.
    for (std::uint64_t i = 0; i < record_count; ++i) {
        CentralView c = read_central(read_at, at);
        // The comment length has to be included, or the next record would be read from inside this
        // one's comment. A 46-byte fixed part with a 9-byte name and nothing else moves at by 55.
        at += records::central::FIXED_SIZE + c.name_length + c.extra_length + c.comment_length;
        view.local.push_back(read_local(read_at, c.offset));
        // Moved last, since the steps above still read c.
        view.central.push_back(std::move(c));
    }
    return view;
}

inline ArchiveView inspect_archive(const Bytes& b) {
    return inspect_archive(
        [&b](std::uint64_t at, std::size_t count) {
            // Tested at full 64-bit width before the cast below, which could cut a large position
            // down to a valid one where std::size_t is 32 bits.
            if (at > b.size()) throw std::out_of_range("read past the end of the archive");
            return slice(b, static_cast<std::size_t>(at), count);
        },
        b.size());
}

// An archive read from its file piece by piece, for archives too large to hold in memory.
inline ArchiveView inspect_archive_file(const fs::path& path) {
    // One stream serves all reads, which jump between the directory and the local headers, so each
    // read seeks to its own position first.
    std::ifstream file(path, std::ios::binary);
    const std::uint64_t size = fs::file_size(path);
    return inspect_archive(
        [&file, size](std::uint64_t at, std::size_t count) {
            if (at + count > size) throw std::out_of_range("read past the end of the archive");
            Bytes bytes(count);
            file.seekg(static_cast<std::streamoff>(at));
            file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
            // A failed seek or a short read leaves the stream in a failed state, and throwing here
            // keeps a partly filled buffer from being parsed as a header.
            if (!file) throw std::out_of_range("cannot read the archive");
            return bytes;
        },
        size);
}

// The stored bytes of entry i (its compressed data).
inline Bytes entry_data(const Bytes& archive, const ArchiveView& view, std::size_t i) {
    // The start comes from the local header, whose extra field may differ in length from the
    // central one, and the size from the central record. An index past the last entry throws.
    return slice(archive, static_cast<std::size_t>(view.local.at(i).data_offset),
                 static_cast<std::size_t>(view.central.at(i).compressed));
}

}  // namespace quillon::test

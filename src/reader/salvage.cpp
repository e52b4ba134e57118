// Salvaging a cut archive from its local headers.
//
// Without a central directory, the only map of an archive is the chain of its local headers:
// each one gives a name and, unless flag bit 3 defers them to a data descriptor after the data,
// the sizes that lead to the next. Deferred sizes are found from the data themselves: a deflate
// stream marks its own end, so inflating it (and throwing the output away) measures it, and the
// data descriptor after it must then agree with its CRC-32; stored data end where a data
// descriptor follows whose compressed size is their length and whose CRC-32 is theirs. Where
// an entry cannot be measured (encrypted with deferred sizes, damaged, or cut off by the end of
// the file), the walk looks for the next local header signature after the header and name it
// could not use (after what a failed inflate consumed), so the entries after a damaged one are
// still found.
//
// Bounds. Hostile input can hold a local header signature every few bytes, so the walk never
// reads the same bytes twice for long: candidates' names do not overlap (the walk resumes after
// a failed one's name), only the first MAX_SALVAGED_NAME bytes of a name are kept, and stored
// data with deferred sizes are measured through one index of the data descriptors after them
// (DescriptorIndex), built by a single forward scan that every later candidate shares: a
// descriptor ends the data at start when its recorded size is its distance from start and its
// CRC-32 is that of the bytes between, which the index works out from running CRC-32 values at
// every checkpoint (crc(B) = crc(AB) ^ shift(crc(A), |B|), zlib's crc32_combine with a zero
// second value giving the shift), so no data are read again per candidate.
#include "reader/salvage.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <unordered_map>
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
// Running CRC-32 values kept per this many scanned bytes: working out the CRC-32 from any
// position reads at most this many bytes again.
constexpr std::uint64_t CRC_CHECKPOINT = 256;
static_assert(SALVAGE_CHUNK % CRC_CHECKPOINT == 0, "chunks end at checkpoints");
// The memory the salvaged list may take (each entry with the part of its name kept): past it
// the walk stops, so that no input, however many candidate headers it holds, takes more. About
// 95,000 entries with short names.
constexpr std::size_t MAX_SALVAGED_LIST_BYTES = 8u << 20;
// Data descriptors the index holds at most (about 40 bytes each): past this, stored entries
// whose descriptor was not held are not recovered.
constexpr std::size_t MAX_INDEXED_DESCRIPTORS = 1u << 18;

struct Buffers {
    // A chunk, and the bytes of a signature that straddles its end.
    std::unique_ptr<std::uint8_t[]> in{new (std::nothrow) std::uint8_t[SALVAGE_CHUNK + SIGNATURE_SIZE - 1]};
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

// Inflates the raw deflate stream at start to its end, giving *fields its sizes and CRC-32;
// false when the stream is damaged or the input ends first. *stopped_at receives where the
// input the inflate took ends, also on failure.
bool inflate_to_end(ArchiveInput& input, std::uint64_t start, std::uint64_t size, Buffers& buffers,
                    HeaderFields* fields, std::uint64_t* stopped_at) {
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
    *stopped_at = start + consumed;
    if (result != Z_STREAM_END) return false;
    fields->compressed_size = consumed;
    fields->uncompressed_size = produced;
    fields->crc32 = crc;
    return true;
}

// Where stored data of unknown length end: the data descriptors of the input from an origin on,
// found by one forward scan that goes only as far as a question needs.
class DescriptorIndex {
public:
    DescriptorIndex(ArchiveInput& input, std::uint64_t size, Buffers& buffers)
        : input_(input), size_(size), buffers_(buffers) {}

    // Whether the stored data at start (no earlier than any start asked before) end at a data
    // descriptor signature whose compressed size (4 or 8 bytes) is their length and whose CRC-32
    // is theirs; the first such one gives *fields its sizes and CRC-32.
    bool find_end(std::uint64_t start, HeaderFields* fields) {
        // A descriptor before start ends no data at start: the scan begins afresh there. So does
        // a start before the origin, which the running CRC-32 values do not cover.
        if (!started_ || start < origin_ || start > scanned_to_) restart(start);
        std::uint32_t crc_before_start = 0;
        if (!crc_to(start, &crc_before_start)) return false;
        Match best;
        const auto range = starts_.equal_range(start);
        for (auto at = range.first; at != range.second; ++at) {
            const Descriptor& descriptor = descriptors_[at->second];
            if (!best.found || descriptor.position < best.position) check(start, crc_before_start, descriptor, &best);
        }
        while (!best.found && scanned_to_ < size_ && scan_chunk(start, crc_before_start, &best)) {
        }
        if (!best.found) return false;
        fields->compressed_size = fields->uncompressed_size = best.position - start;
        fields->crc32 = best.crc;
        return true;
    }

private:
    struct Descriptor {
        std::uint64_t position;
        std::uint64_t narrow;  // the recorded size as 4 bytes
        std::uint64_t wide;    // ... and as 8 bytes
        std::uint32_t recorded_crc;
    };
    struct Match {
        bool found = false;
        std::uint64_t position = 0;
        std::uint32_t crc = 0;
    };

    static bool starts_at(const Descriptor& descriptor, std::uint64_t start) {
        return descriptor.position - descriptor.narrow == start || descriptor.position - descriptor.wide == start;
    }

    void restart(std::uint64_t origin) {
        started_ = true;
        origin_ = scanned_to_ = origin;
        running_crc_ = 0;
        checkpoints_.assign(1, 0);
        descriptors_.clear();
        starts_.clear();
    }

    // CRC-32 of the bytes from the origin to position (at most scanned_to_); false when the input
    // cannot be read.
    bool crc_to(std::uint64_t position, std::uint32_t* crc) {
        const std::uint64_t k = (position - origin_) / CRC_CHECKPOINT;
        const std::uint64_t from = origin_ + k * CRC_CHECKPOINT;
        const auto length = static_cast<std::size_t>(position - from);
        if (read_record_at(input_, from, buffers_.out.get(), length) != length) return false;
        *crc = crc32_update(checkpoints_[static_cast<std::size_t>(k)], buffers_.out.get(), length);
        return true;
    }

    // Makes descriptor *best when it ends the data at start and lies before *best: the sizes
    // agree, and so do the CRC-32s, the data's worked out from the running values.
    void check(std::uint64_t start, std::uint32_t crc_before_start, const Descriptor& descriptor, Match* best) {
        std::uint32_t crc_before = 0;
        if (!starts_at(descriptor, start) || !crc_to(descriptor.position, &crc_before)) return;
        const auto length = static_cast<z_off_t>(descriptor.position - start);
        const auto crc = static_cast<std::uint32_t>(crc_before ^ crc32_combine(crc_before_start, 0, length));
        if (crc != descriptor.recorded_crc || (best->found && best->position < descriptor.position)) return;
        *best = {true, descriptor.position, crc};
    }

    // Scans the next chunk (a signature that straddles its end counts in it): keeps its running
    // CRC-32 values, indexes its descriptors while there is room, and checks each against start.
    // False when nothing could be read.
    bool scan_chunk(std::uint64_t start, std::uint32_t crc_before_start, Match* best) {
        const auto want =
            static_cast<std::size_t>(std::min<std::uint64_t>(SALVAGE_CHUNK + SIGNATURE_SIZE - 1, size_ - scanned_to_));
        std::uint8_t* bytes = buffers_.in.get();
        const std::size_t got = read_record_at(input_, scanned_to_, bytes, want);
        const std::size_t chunk = std::min<std::size_t>(got, SALVAGE_CHUNK);
        if (chunk == 0) return false;
        for (std::size_t piece = 0; piece < chunk; piece += CRC_CHECKPOINT) {
            const std::size_t length = std::min<std::size_t>(CRC_CHECKPOINT, chunk - piece);
            running_crc_ = crc32_update(running_crc_, bytes + piece, length);
            if (length == CRC_CHECKPOINT) checkpoints_.push_back(running_crc_);
        }
        const std::uint64_t chunk_start = scanned_to_;
        scanned_to_ += chunk;
        for (std::size_t i = 0; i < chunk && i + SIGNATURE_SIZE <= got; ++i) {
            if (!is_signature(bytes + i, records::descriptor::SIGNATURE)) continue;
            Descriptor descriptor{};
            descriptor.position = chunk_start + i;
            std::uint8_t fields[LONGEST_DESCRIPTOR];
            ByteReader reader(fields, read_record_at(input_, descriptor.position, fields, sizeof fields));
            reader.skip(SIGNATURE_SIZE);
            descriptor.recorded_crc = reader.uint32();
            // 4-byte sizes, or the low half of 8-byte ones.
            descriptor.narrow = reader.uint32();
            descriptor.wide = static_cast<std::uint64_t>(reader.uint32()) << 32 | descriptor.narrow;
            const std::uint64_t reach = descriptor.position - origin_;
            if (descriptor.narrow > reach && descriptor.wide > reach) continue;  // no data from the origin on end here
            if (descriptors_.size() < MAX_INDEXED_DESCRIPTORS) {
                const auto index = static_cast<std::uint32_t>(descriptors_.size());
                descriptors_.push_back(descriptor);
                if (descriptor.narrow <= reach) starts_.emplace(descriptor.position - descriptor.narrow, index);
                if (descriptor.wide != descriptor.narrow && descriptor.wide <= reach) {
                    starts_.emplace(descriptor.position - descriptor.wide, index);
                }
            }
            if (!best->found) check(start, crc_before_start, descriptor, best);
        }
        return true;
    }

    ArchiveInput& input_;
    std::uint64_t size_;
    Buffers& buffers_;
    bool started_ = false;
    std::uint64_t origin_ = 0;
    std::uint64_t scanned_to_ = 0;
    std::uint32_t running_crc_ = 0;           // of the bytes from the origin to scanned_to_
    std::vector<std::uint32_t> checkpoints_;  // k: the running value at origin_ + k * CRC_CHECKPOINT
    std::vector<Descriptor> descriptors_;
    std::unordered_multimap<std::uint64_t, std::uint32_t> starts_;  // where each descriptor's data would begin
};

// Whether the CRC-32 that the data descriptor at end records (with or without its signature) is
// crc. A descriptor the file ends before is taken on the word of the stream's end.
bool descriptor_agrees(ArchiveInput& input, std::uint64_t end, std::uint64_t size, std::uint32_t crc) {
    if (size - end < SHORTEST_DESCRIPTOR) return true;
    std::uint8_t bytes[2 * SIGNATURE_SIZE];
    ByteReader descriptor(bytes, read_record_at(input, end, bytes, sizeof bytes));
    const std::uint32_t first = descriptor.uint32();
    const std::uint32_t second = descriptor.uint32();
    return (first == records::descriptor::SIGNATURE ? second : first) == crc;
}

// Reads the local header at header into *entry and measures its data; where the walk goes on:
// after the data, or, when they cannot be measured, after the name (or after what a failed
// inflate took), so that no byte is read again as another candidate's name or data. The name
// is read only once the fixed fields lie within the input and the name does too.
std::uint64_t salvage_entry(ArchiveInput& input, std::uint64_t header, std::uint64_t size, Buffers& buffers,
                            DescriptorIndex& descriptors, SalvagedEntry* entry) {
    HeaderFields& local = entry->local;
    std::uint8_t bytes[records::local::FIXED_SIZE];
    ByteReader fields(bytes, read_record_at(input, header, bytes, sizeof bytes));
    fields.skip(SIGNATURE_SIZE);
    local.version_needed = fields.uint16();
    local.flags = fields.uint16();
    local.method = fields.uint16();
    local.dos_time_date = fields.uint32();
    local.crc32 = fields.uint32();
    Zip64Fields sizes;
    sizes.compressed_size = fields.uint32();
    sizes.uncompressed_size = fields.uint32();
    const std::uint16_t name_length = fields.uint16();
    const std::uint16_t extra_length = fields.uint16();
    entry->local_header_offset = header;
    local.name_length = name_length;
    const std::uint64_t name_at = header + records::local::FIXED_SIZE;
    const std::uint64_t past_name = name_at + name_length;
    const std::uint64_t data_start = past_name + extra_length;
    // A header without a name is no entry's: a signature that happens to be in the data.
    if (!fields.ok() || name_length == 0 || past_name > size) return header + SIGNATURE_SIZE;
    const std::size_t kept = std::min<std::size_t>(name_length, MAX_SALVAGED_NAME);
    entry->name.resize(kept);
    if (read_record_at(input, name_at, reinterpret_cast<std::uint8_t*>(entry->name.data()), kept) != kept) {
        entry->name.clear();
        return header + SIGNATURE_SIZE;
    }
    if (data_start > size) return past_name;

    const bool deferred = (local.flags & records::FLAG_DATA_DESCRIPTOR) != 0;
    const bool encrypted = (local.flags & records::FLAG_ENCRYPTED) != 0;
    if (!deferred && needs_zip64(sizes) &&
        read_record_at(input, past_name, buffers.in.get(), extra_length) == extra_length) {
        apply_zip64_field(buffers.in.get(), extra_length, Zip64Header::Local, &sizes);
    }
    if (!deferred && !needs_zip64(sizes)) {
        local.compressed_size = sizes.compressed_size;
        local.uncompressed_size = sizes.uncompressed_size;
        if (local.compressed_size > size - data_start) return past_name;
        entry->recovered = true;
        return data_start + local.compressed_size;
    }
    const std::uint32_t header_crc = local.crc32;
    std::uint64_t resume = past_name;
    bool measured = false;
    if (!encrypted && local.method == records::METHOD_DEFLATED) {
        std::uint64_t stopped_at = data_start;
        measured = inflate_to_end(input, data_start, size, buffers, &local, &stopped_at);
        const std::uint64_t end = data_start + local.compressed_size;
        measured =
            measured && (deferred ? descriptor_agrees(input, end, size, local.crc32) : local.crc32 == header_crc);
        resume = std::max(resume, stopped_at);
    } else if (!encrypted && local.method == records::METHOD_STORED && deferred) {
        measured = descriptors.find_end(data_start, &local);
    }
    if (!measured) return resume;
    entry->recovered = true;
    return data_start + local.compressed_size;
}

}  // namespace

std::unique_ptr<DirectoryCursor> salvage_cursor(std::unique_ptr<ArchiveInput> input) {
    std::uint64_t size = 0;
    if (input_archive_size(*input, &size) != STATUS_OK) return nullptr;
    Buffers buffers;
    if (!buffers.ok()) return nullptr;
    SalvagedList salvaged;
    try {
        DescriptorIndex descriptors(*input, size, buffers);
        std::vector<SalvagedEntry> found;
        std::size_t list_bytes = 0;
        for (std::uint64_t from = 0;;) {
            const std::int64_t header = find_signature(*input, from, size, records::local::SIGNATURE, buffers.in.get());
            if (header < 0 || found.size() >= MAX_SALVAGED_ENTRIES || list_bytes > MAX_SALVAGED_LIST_BYTES) break;
            SalvagedEntry entry;
            from = salvage_entry(*input, static_cast<std::uint64_t>(header), size, buffers, descriptors, &entry);
            if (entry.name.empty()) continue;
            list_bytes += sizeof entry + entry.name.size();
            found.push_back(std::move(entry));
        }
        found.shrink_to_fit();
        salvaged = SalvagedList(std::move(found));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    const auto count = static_cast<std::uint32_t>(salvaged.size());
    if (count == 0) return nullptr;
    // The local headers' offsets count from the input's start.
    const std::uint64_t start = input->start_offset;
    std::unique_ptr<DirectoryCursor> cursor = make_cursor(std::move(input), start, count);
    if (!cursor) return nullptr;
    for (std::uint32_t i = 0; i < count; ++i) cursor->unsound_span[i] = !salvaged[i].recovered;
    cursor->salvaged = std::move(salvaged);
    first_entry(cursor.get());
    return cursor;
}

DirectoryRecord salvaged_record(const SalvagedEntry& entry) {
    DirectoryRecord record;
    static_cast<HeaderFields&>(record) = entry.local;
    // No central record: an MS-DOS host whose attributes say folder for a name that ends in a
    // separator, else archive.
    record.version_made_by = host::MSDOS << host::SHIFT | (entry.local.version_needed & 0xFF);
    const char last = entry.name.empty() ? 0 : entry.name.back();
    record.external_attributes = last == '/' || last == '\\' ? dos_attribute::DIRECTORY : dos_attribute::ARCHIVE;
    return record;
}

}  // namespace quillon

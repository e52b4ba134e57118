// Entries taken from the earlier archive: deciding that an entry's data may be taken, checking a
// file's CRC-32 when times are not trusted, and copying the data across.
#include <algorithm>
#include <new>
#include <vector>

#include "writer/archive_writer.h"
#include "writer/entry_encoder.h"
#include "writer/header_emitters.h"
#include "zipformat/crc32.h"

namespace quillon {
namespace {

// The general purpose bits the compressor sets (its level); the others follow from the entry.
constexpr std::uint16_t COMPRESSOR_FLAGS = records::FLAG_MAXIMUM | records::FLAG_FAST;
// Data up to this size are read into the output buffer with the entries around them; larger
// data go from file to file (platform::copy_file_bytes), after the buffer is written.
constexpr std::uint64_t LARGEST_BUFFERED_COPY = OUTPUT_BUFFER_SIZE;
// Buffered copies read the earlier archive through a window of this size: the entries a re-pack
// takes lie mostly one after the other there, so that one read serves a run of them. It holds
// the largest buffered copy whole.
constexpr std::uint32_t EARLIER_WINDOW_SIZE = 1u << 20;
static_assert(EARLIER_WINDOW_SIZE >= LARGEST_BUFFERED_COPY);

std::uint32_t append_to_vector(void* bytes, const std::uint8_t* data, std::uint32_t count) {
    auto* into = static_cast<std::vector<std::uint8_t>*>(bytes);
    into->insert(into->end(), data, data + count);
    return count;
}

}  // namespace

void EntryEncoder::find_reusable(EncodedEntry& entry) {
    const EarlierArchive* earlier = settings_.earlier;
    if (earlier == nullptr || source_size_ < 0) return;
    // A fixed time says nothing of the files: only their bytes can tell.
    if (settings_.has_fixed_times && !earlier->checksum) return;
    if (is_racy(*earlier, source_write_time_)) return;
    const auto found = earlier->entries.find(std::string(entry.name.data(), entry.name_length));
    if (found == earlier->entries.end()) return;
    const EarlierEntry& candidate = found->second;
    if (candidate.uncompressed_size != static_cast<std::uint64_t>(source_size_)) return;

    // The central record a fresh add would give, at the earlier entry's offset, with its data. A
    // file that deflate did not shrink was stored, and deflating it again would not shrink it.
    EncodedEntry fresh = entry;
    if (settings_.choices.store_when_larger && entry.method == records::METHOD_DEFLATED &&
        candidate.method == records::METHOD_STORED) {
        fresh.method = records::METHOD_STORED;
    }
    EntryRecord record = first_record(fresh, candidate.local_header_offset);
    record.flags |= candidate.flags & COMPRESSOR_FLAGS;
    complete_record(record, candidate.crc32, candidate.compressed_size, candidate.uncompressed_size);
    std::vector<std::uint8_t> central;
    central.reserve(candidate.central_record.size());
    if (emit_central_record(record, append_to_vector, &central) != EMIT_OK || central != candidate.central_record) {
        return;
    }
    if (earlier->checksum && !source_has_crc(candidate.crc32)) return;
    // A reused entry keeps its method: the one planned, or stored for a file that deflate did
    // not shrink.
    entry.reused = &candidate;
    entry.method = candidate.method;
}

bool EntryEncoder::source_has_crc(std::uint32_t crc) {
    std::uint32_t sum = 0;
    std::uint64_t total = 0;
    for (;;) {
        std::uint32_t got = 0;
        if (!platform::read_file(source_, io_buffer_.data(), IO_BUFFER_SIZE, &got)) break;
        if (got == 0) break;
        sum = crc32_update(sum, io_buffer_.data(), got);
        total += got;
    }
    if (!platform::seek_file(source_, 0, platform::FILE_BEGIN, nullptr)) {
        data_failure_ = RC_DATA_FAILED;
        return false;
    }
    return sum == crc && total == static_cast<std::uint64_t>(source_size_);
}

bool ArchiveWriter::read_earlier(std::uint64_t position, std::uint32_t count, const std::uint8_t** data) {
    const std::uint64_t window_end = earlier_window_start_ + earlier_window_length_;
    if (earlier_window_ == nullptr || position < earlier_window_start_ || position + count > window_end) {
        if (earlier_window_ == nullptr) earlier_window_.reset(new (std::nothrow) std::uint8_t[EARLIER_WINDOW_SIZE]);
        if (earlier_window_ == nullptr) return false;
        const platform::FileHandle file = encoder_.settings().earlier->file;
        earlier_window_start_ = position;
        earlier_window_length_ = 0;
        if (!platform::seek_file(file, static_cast<std::int64_t>(position), platform::FILE_BEGIN, nullptr)) {
            return false;
        }
        while (earlier_window_length_ < EARLIER_WINDOW_SIZE) {
            std::uint32_t got = 0;
            if (!platform::read_file(file, earlier_window_.get() + earlier_window_length_,
                                     EARLIER_WINDOW_SIZE - earlier_window_length_, &got) ||
                got == 0) {
                break;
            }
            earlier_window_length_ += got;
        }
        if (earlier_window_length_ < count) return false;
    }
    *data = earlier_window_.get() + (position - earlier_window_start_);
    return true;
}

ResultCode ArchiveWriter::copy_reused(const EarlierEntry& entry, EntryRecord& record) {
    // The data stand for the source's bytes, which progress hears of as if they were read.
    if (byte_progress_ != nullptr && entry.uncompressed_size > 0 &&
        !tell_bytes_passed(*byte_progress_, entry.uncompressed_size)) {
        return RC_DATA_FAILED;
    }
    if (entry.compressed_size > size_limit_) return RC_SIZE_MISMATCH;
    if (entry.compressed_size <= LARGEST_BUFFERED_COPY) {
        const auto count = static_cast<std::uint32_t>(entry.compressed_size);
        const std::uint8_t* data = nullptr;
        if (count > 0 && !read_earlier(entry.data_position, count, &data)) return RC_DATA_FAILED;
        if (count > 0 && !write_entry_data(data, count)) return data_failure_;
    } else {
        if (!flush_output()) return RC_WRITE_FAILED;
        if (!platform::copy_file_bytes(encoder_.settings().earlier->file, entry.data_position, output_,
                                       output_position_, entry.compressed_size)) {
            // What was copied may have reached the file: the handle's place is unknown.
            handle_position_ = UINT64_MAX;
            note_output_failure();
            return RC_WRITE_FAILED;
        }
        handle_position_ = UINT64_MAX;
        output_position_ += entry.compressed_size;
        compressed_size_ += entry.compressed_size;
    }
    entry_crc_ = entry.crc32;
    bytes_read_ = entry.uncompressed_size;
    record.flags |= entry.flags & COMPRESSOR_FLAGS;
    return RC_OK;
}

}  // namespace quillon

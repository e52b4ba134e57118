// Adding one entry: the entry encoded on the spot or taken from a worker's encoder, the two
// writes of its local header around its data, a grown one stored after all, and keeping the
// entry's record.
#include <algorithm>
#include <cstdint>
#include <new>

#include "writer/archive_writer.h"
#include "writer/header_emitters.h"

namespace quillon {

// The archive's end of an entry encoded on the spot: the local header is written when the first
// byte of data comes, once the encoder settled the method, and the data follow it.
class ArchiveWriter::OutputSink final : public EncodedSink {
public:
    OutputSink(ArchiveWriter& writer, const EncodedEntry& entry, std::uint64_t entry_start, EntryRecord& record)
        : writer_(writer), entry_(entry), entry_start_(entry_start), record_(record) {}

    bool take(const std::uint8_t* bytes, std::uint32_t count) override {
        return begin() && writer_.write_entry_data(bytes, count);
    }

    // Writes the local header unless it was; false when that failed (see result).
    bool begin() {
        if (!begun_) {
            begun_ = true;
            record_ = writer_.encoder_.first_record(entry_, entry_start_);
            result_ = writer_.begin_entry(record_);
        }
        return result_ == RC_OK;
    }
    // The local header's write failed: the entry failed with result.
    bool failed() const { return begun_ && result_ != RC_OK; }
    ResultCode result() const { return result_; }

private:
    ArchiveWriter& writer_;
    const EncodedEntry& entry_;
    const std::uint64_t entry_start_;
    EntryRecord& record_;
    bool begun_ = false;
    ResultCode result_ = RC_OK;
};

void ArchiveWriter::set_choices(const EntryChoices& choices) {
    EncoderSettings settings = encoder_.settings();
    settings.choices = choices;
    encoder_.set_settings(settings);
}

void ArchiveWriter::set_fixed_times(const EntryTimes& times) {
    EncoderSettings& settings = encoder_.settings();
    settings.fixed_times = times;
    settings.has_fixed_times = true;
}

void ArchiveWriter::expect_entries(std::size_t count) {
    try {
        entries_.reserve(entries_.size() + count);
    } catch (const std::bad_alloc&) {
        // The list grows entry by entry instead.
    }
}

ResultCode ArchiveWriter::add_entry(const char16_t* name, const char16_t* location, LocationKind kind) {
    const ResultCode opened = open_entry(name, location, kind);
    return opened == RC_OK ? add_opened_entry() : opened;
}

ResultCode ArchiveWriter::open_entry(const char16_t* name, const char16_t* location, LocationKind kind) {
    if (sticky_error_ != RC_OK) return RC_EARLIER_FAILURE;
    if (closed_) return RC_CLOSED;
    const ResultCode opened = encoder_.open(name, location, kind, opened_);
    if (opened == RC_OK && !opened_.folder && encoder_.settings().choices.store_when_larger) entry_location_ = location;
    return opened;
}

ResultCode ArchiveWriter::add_opened_entry() { return place_entry(entry_location_.c_str(), opened_, nullptr); }

ResultCode ArchiveWriter::append_encoded(const char16_t* location, const EncodedEntry& entry, EncodedPieces& pieces) {
    if (sticky_error_ != RC_OK) return RC_EARLIER_FAILURE;
    if (closed_) return RC_CLOSED;
    if (entry.opened != RC_OK) {
        // A refused name leaves the platform's last error as it is; a failed open tells why.
        if (entry.opened == RC_CANNOT_OPEN) platform::set_last_error(entry.system_error);
        return entry.opened;
    }
    return place_entry(location, entry, &pieces);
}

bool ArchiveWriter::grew_when_deflated(const EntryRecord& record) const {
    return encoder_.settings().choices.store_when_larger && record.method == records::METHOD_DEFLATED &&
           record.compressed_size >= record.uncompressed_size;
}

ResultCode ArchiveWriter::place_entry(const char16_t* location, const EncodedEntry& entry, EncodedPieces* pieces) {
    const std::uint64_t entry_start = bytes_written_;
    EntryRecord record;
    ResultCode written = write_entry(entry, pieces, entry_start, record);
    // A stream that carries part of the entry already keeps it deflated.
    const bool can_take_back = !streaming_ || handle_position_ <= entry_start;
    if (written == RC_OK && entry.reused == nullptr && grew_when_deflated(record) && can_take_back) {
        // A source too large for its encoder to decide while it read it: read again into a
        // stored entry in the deflated one's place.
        take_back_entry(entry_start, RC_OK);
        if (sticky_error_ != RC_OK) return sticky_error_;
        opened_ = entry;
        written = encoder_.reopen_stored(location, opened_);
        if (written == RC_OK) written = write_entry(opened_, nullptr, entry_start, record);
    }
    if (written != RC_OK) return take_back_entry(entry_start, written);
    // The entry counts as added only once all of it is in the file, or in the buffer that a
    // writer gathering entries writes later.
    if (!gathers_entries_ && !flush_output()) return take_back_entry(entry_start, RC_WRITE_FAILED);
    try {
        entries_.push_back(record);
    } catch (const std::bad_alloc&) {
        return take_back_entry(entry_start, RC_WRITE_FAILED);
    }
    if (entry.reused != nullptr) ++reused_entries_;
    return RC_OK;
}

ResultCode ArchiveWriter::begin_entry(const EntryRecord& record) {
    if (emit_local_header(record, header_sink, this) != EMIT_OK) return RC_WRITE_FAILED;
    bytes_written_ += local_header_size(record);
    size_limit_ = record.local_zip64 ? UINT64_MAX : MAX_CLASSIC_VALUE;
    return sticky_error_;
}

ResultCode ArchiveWriter::write_entry(const EncodedEntry& entry, EncodedPieces* pieces, std::uint64_t entry_start,
                                      EntryRecord& record) {
    compressed_size_ = 0;
    data_failure_ = RC_OK;
    entry_crc_ = 0;
    bytes_read_ = 0;
    ResultCode data = RC_OK;
    if (pieces == nullptr && !entry.folder && entry.reused == nullptr) {
        // Encoded now, from the source that opened_ (which entry is) describes.
        OutputSink sink(*this, opened_, entry_start, record);
        encoder_.encode(opened_, sink);
        if (sink.failed()) return sink.result();
        // A write of the data here failed for a reason the encoder only sees as a refusal.
        data = data_failure_ != RC_OK ? data_failure_ : opened_.data;
        // An entry without data gets its header now.
        if (data == RC_OK && !sink.begin()) return sink.result();
        entry_crc_ = opened_.crc32;
        bytes_read_ = opened_.bytes_read;
        record.flags |= opened_.compressor_flags;
    } else {
        record = encoder_.first_record(entry, entry_start);
        data = begin_entry(record);
        if (data == RC_OK && entry.reused != nullptr) {
            data = copy_reused(*entry.reused, record);
        } else if (data == RC_OK && pieces != nullptr) {
            data = copy_encoded(entry, *pieces, record);
        }
        // A reused entry's source was open for its checks.
        encoder_.close_source();
    }
    bytes_written_ += compressed_size_;
    if (sticky_error_ != RC_OK) return sticky_error_;
    if (data != RC_OK) return data;

    // The data stage kept both sizes within size_limit_, which the local header holds.
    complete_record(record, entry_crc_, compressed_size_, bytes_read_, streaming_);
    if (streaming_) {
        if (emit_data_descriptor(record, header_sink, this) != EMIT_OK) return RC_WRITE_FAILED;
        bytes_written_ += data_descriptor_size(record);
        return sticky_error_;
    }
    if (!seek_output(record.local_header_offset)) return RC_CANNOT_SEEK;
    if (emit_local_header(record, header_sink, this) != EMIT_OK) return RC_WRITE_FAILED;
    if (!seek_output(bytes_written_)) return RC_CANNOT_SEEK;
    return sticky_error_;
}

ResultCode ArchiveWriter::take_back_entry(std::uint64_t entry_start, ResultCode failure) {
    if (streaming_ && handle_position_ > entry_start) {
        // Part of the entry is in the stream already: the next one follows what was sent.
        buffered_length_ = 0;
        bytes_written_ = output_position_ = handle_position_;
        return failure;
    }
    bytes_written_ = entry_start;
    // What is buffered from entry_start on is this entry's; earlier entries were flushed when
    // they were added, or wait in the buffer before it.
    buffered_length_ =
        entry_start < buffered_start_
            ? 0
            : static_cast<std::uint32_t>(std::min<std::uint64_t>(buffered_length_, entry_start - buffered_start_));
    // Without the way back the position of the next header is unknown: no further entries.
    if (!seek_output(entry_start) && sticky_error_ == RC_OK) sticky_error_ = RC_CANNOT_SEEK;
    return failure;
}

}  // namespace quillon

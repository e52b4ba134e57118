// ArchiveReader::read_entry: one entry's data to a sink, the loop that extraction and testing share.
#include <new>

#include "reader/archive_reader.h"
#include "reader/entry_data.h"

namespace quillon {

bool ArchiveReader::ensure_buffer() {
    if (!extraction_buffer_) extraction_buffer_.reset(new (std::nothrow) std::uint8_t[EXTRACTION_BUFFER_SIZE]);
    return extraction_buffer_ != nullptr;
}

ResultCode ArchiveReader::describe_readable(std::int32_t index, EntryInfo* info) {
    if (index < 0) return RC_BAD_ARGUMENT;
    if (const ResultCode result = get_entry_info(index, info); result != RC_OK) return result;
    // A cached entry is described without moving the cursor.
    if (position_cursor(index) != RC_OK) return RC_BAD_ENTRY;
    // Its bytes are another entry's too, or not its own: reading it would multiply what the
    // archive holds or give what is not there. A salvaged entry is unsound when its data were
    // not found whole.
    if (cursor_->unsound_span[cursor_->current_index]) return cursor_->salvaged.empty() ? RC_BAD_ENTRY : RC_DATA_FAILED;
    return RC_OK;
}

ResultCode ArchiveReader::read_entry(std::int32_t index, EntrySink& sink) {
    damage_ = "";
    damage_index_ = index;
    EntryInfo info;
    if (const ResultCode result = describe_readable(index, &info); result != RC_OK) return result;
    if (!is_readable_entry(info)) return RC_UNSUPPORTED;
    if (!ensure_buffer()) return RC_DATA_FAILED;
    DirectoryCursor* cursor = cursor_.get();
    if (const ReaderStatus opened = open_entry_data(cursor, password_.get()); opened != STATUS_OK) {
        if (opened == STATUS_UNSUPPORTED) return RC_UNSUPPORTED;
        return opened == STATUS_NO_MEMORY ? RC_DATA_FAILED : RC_BAD_ENTRY;
    }

    ResultCode result = RC_OK;
    // The password is checked before the sink sees the entry: a file is not created for data
    // that cannot be decrypted.
    if (const ReaderStatus header = read_encryption_header(cursor); header != STATUS_OK) {
        result = header == STATUS_BAD_PASSWORD ? RC_BAD_PASSWORD : RC_DATA_FAILED;
    } else if (!sink.begin()) {
        result = RC_CANNOT_OPEN;
    }
    while (result == RC_OK) {
        bool end = false;
        const std::int64_t n = read_entry_data(cursor, extraction_buffer_.get(), EXTRACTION_BUFFER_SIZE, &end);
        if (n == STATUS_BAD_PASSWORD) {
            result = RC_BAD_PASSWORD;
            break;
        }
        if (n < 0) {
            if (n == STATUS_DAMAGED) damage_ = entry_damage(cursor);
            result = RC_DATA_FAILED;
            break;
        }
        if (n > 0 && !sink.write(extraction_buffer_.get(), static_cast<std::uint32_t>(n))) {
            result = RC_WRITE_FAILED;
            break;
        }
        if (n > 0 && byte_progress_ != nullptr && !byte_progress_->bytes_passed(static_cast<std::uint32_t>(n))) {
            result = RC_DATA_FAILED;
            break;
        }
        if (end) {
            sink.finished();
            break;
        }
        if (n == 0) {  // the data ran out before the recorded size
            result = RC_DATA_FAILED;
            break;
        }
    }
    // Every byte was delivered, but not the bytes the entry recorded.
    if (close_entry_data(cursor) == STATUS_CRC_MISMATCH && result == RC_OK) result = RC_DATA_FAILED;
    return result;
}

}  // namespace quillon

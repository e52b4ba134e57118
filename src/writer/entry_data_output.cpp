// Writing an entry's data to the archive: each write checked and kept within the sizes the
// entry's local header can hold, and the pieces of an entry encoded elsewhere.
#include "writer/archive_writer.h"

namespace quillon {

bool ArchiveWriter::write_entry_data(const std::uint8_t* bytes, std::uint32_t count) {
    if (data_failure_ != RC_OK) return false;
    // Only a source that grew while it was read can give more data than planned.
    if (compressed_size_ + count > size_limit_) {
        data_failure_ = RC_SIZE_MISMATCH;
        return false;
    }
    const std::uint32_t done = write_output(bytes, count);
    compressed_size_ += done;
    if (done != count) {
        data_failure_ = RC_WRITE_FAILED;
        return false;
    }
    return true;
}

ResultCode ArchiveWriter::copy_encoded(const EncodedEntry& entry, EncodedPieces& pieces, EntryRecord& record) {
    // Progress hears of the source's bytes before the data made of them are written, as it does
    // when they are read here.
    std::uint64_t told = 0;
    const auto tell = [&](std::uint64_t source_bytes) {
        if (byte_progress_ == nullptr || source_bytes <= told) return true;
        const bool go_on = tell_bytes_passed(*byte_progress_, source_bytes - told);
        told = source_bytes;
        if (!go_on) data_failure_ = RC_DATA_FAILED;
        return go_on;
    };
    const std::uint8_t* bytes = nullptr;
    std::uint32_t count = 0;
    std::uint64_t source_bytes = 0;
    while (data_failure_ == RC_OK && pieces.next(&bytes, &count, &source_bytes)) {
        if (!tell(source_bytes) || !write_entry_data(bytes, count)) break;
    }
    if (data_failure_ != RC_OK) return data_failure_;
    if (!tell(entry.bytes_read)) return data_failure_;
    entry_crc_ = entry.crc32;
    bytes_read_ = entry.bytes_read;
    record.flags |= entry.compressor_flags;
    if (entry.data != RC_OK) platform::set_last_error(entry.system_error);
    return entry.data;
}

}  // namespace quillon

// Writing an entry's data: a stored copy through the I/O buffer, a deflate run through the
// compressor's read and flush callbacks, or the pieces of an entry encoded elsewhere. Every data
// write is checked and kept within the sizes the entry's local header can hold.
#include "deflate/compressor.h"
#include "deflate/spread_compressor.h"
#include "writer/archive_writer.h"

namespace quillon {

bool ArchiveWriter::write_entry_data(const std::uint8_t* bytes, std::uint32_t count) {
    if (data_failure_ != RC_OK) return false;
    // Only a source that grew while it was read can give more data than planned.
    if (compressed_size_ + count > size_limit_) {
        data_failure_ = RC_SIZE_MISMATCH;
        return false;
    }
    std::uint32_t done = 0;
    if (encoded_sink_ != nullptr) {
        done = encoded_sink_->take(bytes, count) ? count : 0;
    } else {
        done = write_output(bytes, count);
    }
    compressed_size_ += done;
    if (done != count) {
        data_failure_ = RC_WRITE_FAILED;
        return false;
    }
    return true;
}

ResultCode ArchiveWriter::copy_stored() {
    for (;;) {
        const std::uint32_t got = read_source(io_buffer_.data(), IO_BUFFER_SIZE);
        if (got == 0 || !write_entry_data(io_buffer_.data(), got)) break;
    }
    return data_failure_;
}

ResultCode ArchiveWriter::deflate_entry(EntryRecord& record) {
    if (compressor_ == nullptr) compressor_ = create_compressor();
    if (compressor_ == nullptr) return RC_WRITE_FAILED;
    CompressionRun run;
    run.owner = this;
    run.read = compressor_read;
    run.flush = compressor_flush;
    run.out_area = io_buffer_.data();
    run.out_capacity = IO_BUFFER_SIZE;
    run.level = choices_.level;
    // Internal attributes 0: the compressor's text detection stays off and the word stays 0.
    run.internal_attributes = &record.internal_attributes;
    run.flags = &record.flags;
    const bool spread = spread_helpers_ != nullptr && source_size_ >= SPREAD_THRESHOLD && spread_supported(run);
    const std::uint32_t produced =
        spread ? compress_entry_spread(*compressor_, run, *spread_helpers_) : compress_entry(*compressor_, run);
    if (data_failure_ != RC_OK) return data_failure_;
    // The run counts its output in 32 bits, which wrap past 4 GiB.
    if (!error_text(*compressor_).empty() || produced != static_cast<std::uint32_t>(compressed_size_)) {
        return RC_WRITE_FAILED;
    }
    return RC_OK;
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

std::uint32_t ArchiveWriter::compressor_read(CompressorState& state, std::uint8_t* destination,
                                             std::uint32_t maximum) {
    return static_cast<ArchiveWriter*>(compressor_owner(state))->read_source(destination, maximum);
}

void ArchiveWriter::compressor_flush(void* writer, const std::uint8_t* bytes, std::uint32_t& count) {
    // A failed write is remembered by write_entry_data and fails the add after the run.
    if (count != 0) static_cast<ArchiveWriter*>(writer)->write_entry_data(bytes, count);
    count = 0;
}

}  // namespace quillon

// Writing an entry's data: a stored copy through the I/O buffer, or a deflate run through the
// compressor's read and flush callbacks. Every data write is checked and kept within the sizes
// the entry's local header can hold.
#include "deflate/compressor.h"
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
    run.level = WRITER_LEVEL;
    // Internal attributes 0: the compressor's text detection stays off and the word stays 0.
    run.internal_attributes = &record.internal_attributes;
    run.flags = &record.flags;
    const std::uint32_t produced = compress_entry(*compressor_, run);
    if (data_failure_ != RC_OK) return data_failure_;
    // The run counts its output in 32 bits, which wrap past 4 GiB.
    if (!error_text(*compressor_).empty() || produced != static_cast<std::uint32_t>(compressed_size_)) {
        return RC_WRITE_FAILED;
    }
    return RC_OK;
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

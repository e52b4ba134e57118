// The writer's output file: creating it, writing and seeking through the output buffer, and the
// central directory and end records that closing writes.
#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "writer/archive_writer.h"
#include "writer/header_emitters.h"

namespace quillon {

ArchiveWriter::~ArchiveWriter() {
    if (output_ != nullptr) platform::close_file(output_);
}

ResultCode ArchiveWriter::open_output(const char16_t* file_name, LocationKind kind, std::uint32_t disposition) {
    if (output_ != nullptr || bytes_written_ != 0 || sticky_error_ != RC_OK || closed_) return RC_NOT_READY;
    if (kind != LocationKind::FileName || file_name == nullptr) return RC_BAD_ARGUMENT;
    if (disposition != platform::CREATE_ALWAYS && disposition != platform::CREATE_NEW) return RC_BAD_ARGUMENT;
    if (!output_buffer_) {
        output_buffer_.reset(new (std::nothrow) std::uint8_t[OUTPUT_BUFFER_SIZE]);
        if (!output_buffer_) return RC_CANNOT_OPEN;
    }
    output_ = platform::open_file(file_name, platform::GENERIC_WRITE, platform::FILE_SHARE_NONE, disposition,
                                  platform::FILE_ATTRIBUTE_NORMAL);
    if (output_ == nullptr) return RC_CANNOT_OPEN;
    // The entries begin at the new file's position: its start, unless a test's fault schedule
    // placed it far into the file to bring the size limit near.
    if (!platform::seek_file(output_, 0, platform::FILE_CURRENT, &bytes_written_)) {
        platform::close_file(std::exchange(output_, nullptr));
        bytes_written_ = 0;
        return RC_CANNOT_OPEN;
    }
    return RC_OK;
}

ResultCode ArchiveWriter::open_stream(platform::FileHandle stream) {
    if (stream == nullptr) return RC_BAD_ARGUMENT;
    if (output_ != nullptr || bytes_written_ != 0 || sticky_error_ != RC_OK || closed_) {
        platform::close_file(stream);
        return RC_NOT_READY;
    }
    if (!output_buffer_) {
        output_buffer_.reset(new (std::nothrow) std::uint8_t[OUTPUT_BUFFER_SIZE]);
        if (!output_buffer_) {
            platform::close_file(stream);
            return RC_CANNOT_OPEN;
        }
    }
    output_ = stream;
    streaming_ = true;
    return RC_OK;
}

void ArchiveWriter::reserve_output(std::uint64_t count) {
    if (output_ == nullptr || streaming_ || count == 0) return;
    const std::uint32_t error = platform::last_error();
    if (!platform::reserve_file_space(output_, bytes_written_, count)) platform::set_last_error(error);
}

std::uint32_t ArchiveWriter::write_output(const void* bytes, std::uint32_t count) {
    if (output_ == nullptr) {
        sticky_error_ = RC_NOT_READY;
        return 0;
    }
    if (buffered_length_ == 0) buffered_start_ = output_position_;
    // Bytes that land within or right behind the buffered ones join them (a header rewritten
    // in place among them, or the next bytes of the entry).
    const bool joins = output_position_ >= buffered_start_ && output_position_ - buffered_start_ <= buffered_length_ &&
                       output_position_ - buffered_start_ + count <= OUTPUT_BUFFER_SIZE;
    if (!joins) {
        if (!flush_output()) return 0;
        buffered_start_ = output_position_;
    }
    if (count >= OUTPUT_BUFFER_SIZE) {
        // Too large to gather: straight to the file.
        if (handle_position_ != output_position_ &&
            !platform::seek_file(output_, static_cast<std::int64_t>(output_position_), platform::FILE_BEGIN, nullptr)) {
            note_output_failure();
            return 0;
        }
        std::uint32_t done = 0;
        platform::write_file(output_, bytes, count, &done);
        handle_position_ = output_position_ + done;
        output_position_ += done;
        if (done != count) note_output_failure();
        return done == count ? count : 0;
    }
    const auto offset = static_cast<std::uint32_t>(output_position_ - buffered_start_);
    std::memcpy(output_buffer_.get() + offset, bytes, count);
    buffered_length_ = std::max(buffered_length_, offset + count);
    output_position_ += count;
    return count;
}

bool ArchiveWriter::seek_output(std::uint64_t position) {
    if (output_ == nullptr) {
        sticky_error_ = RC_NOT_READY;
        return false;
    }
    output_position_ = position;
    return true;
}

bool ArchiveWriter::flush_output() {
    if (buffered_length_ == 0) return true;
    const std::uint32_t length = std::exchange(buffered_length_, 0);
    if (handle_position_ != buffered_start_) {
        if (!platform::seek_file(output_, static_cast<std::int64_t>(buffered_start_), platform::FILE_BEGIN, nullptr)) {
            note_output_failure();
            return false;
        }
        handle_position_ = buffered_start_;
    }
    std::uint32_t done = 0;
    platform::write_file(output_, output_buffer_.get(), length, &done);
    handle_position_ += done;
    if (done != length) note_output_failure();
    return done == length;
}

void ArchiveWriter::note_output_failure() {
    output_failed_ = true;
    // Entries reported added may have been among the bytes lost.
    if (gathers_entries_ && sticky_error_ == RC_OK) sticky_error_ = RC_WRITE_FAILED;
}

std::uint32_t ArchiveWriter::header_sink(void* writer, const std::uint8_t* bytes, std::uint32_t count) {
    if (count == 0) return 0;
    return static_cast<ArchiveWriter*>(writer)->write_output(bytes, count);
}

ResultCode ArchiveWriter::write_central_directory() {
    // An entry taken back may have left the position behind the end of the last entry.
    if (!seek_output(bytes_written_)) return RC_CANNOT_SEEK;
    DirectoryExtent directory;
    directory.offset = bytes_written_;
    bool emitted = true;
    for (const EntryRecord& record : entries_) {
        if (emitted && emit_central_record(record, header_sink, this) != EMIT_OK) emitted = false;
        ++directory.record_count;
        bytes_written_ += central_header_size(record);
    }
    std::vector<EntryRecord>().swap(entries_);
    for (const std::vector<std::uint8_t>& record : copied_records_) {
        const auto size = static_cast<std::uint32_t>(record.size());
        if (emitted && write_output(record.data(), size) != size) emitted = false;
        ++directory.record_count;
        bytes_written_ += size;
    }
    std::vector<std::vector<std::uint8_t>>().swap(copied_records_);
    if (!emitted) return RC_WRITE_FAILED;

    directory.size = bytes_written_ - directory.offset;
    const std::uint32_t end = emit_end_records(directory, header_sink, this, comment_);
    bytes_written_ += end_records_size(directory, comment_);
    return end == EMIT_OK ? RC_OK : RC_WRITE_FAILED;
}

ResultCode ArchiveWriter::close_output() {
    if (closed_) return RC_OK;
    // A central directory would list entries whose bytes may be lost.
    ResultCode result = gathers_entries_ && output_failed_ ? RC_WRITE_FAILED : write_central_directory();
    closed_ = true;
    if (output_ != nullptr) {
        if (!flush_output()) result = RC_WRITE_FAILED;
        // What a taken-back entry left beyond the end record would hide the record from readers
        // that look for it at the end of the file; the flush left the handle behind that record.
        // A stream has nothing beyond what was written.
        if (result == RC_OK && !streaming_ && !platform::set_end_of_file(output_)) result = RC_WRITE_FAILED;
        platform::close_file(std::exchange(output_, nullptr));
    }
    return result;
}

}  // namespace quillon

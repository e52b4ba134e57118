// The source of an entry's data: a file opened by path, or nothing for a folder entry. Reading
// it folds every byte into the entry's CRC-32.
#include <algorithm>

#include "platform/utf8_strings.h"
#include "writer/archive_writer.h"
#include "writer/entry_times.h"
#include "zipformat/crc32.h"

namespace quillon {

void ArchiveWriter::reset_entry() {
    source_ = nullptr;
    entry_crc_ = 0;
    source_size_ = 0;
    compressed_size_ = 0;
    bytes_read_ = 0;
    source_ended_ = false;
    data_failure_ = RC_OK;
    entry_unix_host_ = false;
    source_write_time_ = {};
    link_source_ = false;
    link_target_.clear();
}

ResultCode ArchiveWriter::open_path_source(const char16_t* path) {
    reset_entry();
    std::u16string target;
    if (choices_.store_links && path != nullptr && platform::read_symbolic_link(path, &target)) {
        link_target_ = platform::to_utf8(target);
        link_source_ = true;
        entry_unix_host_ = true;
        entry_attributes_ = LINK_ENTRY_ATTRIBUTES;
        source_size_ = static_cast<std::int64_t>(link_target_.size());
        entry_times_ = current_times();
        return RC_OK;
    }
    source_ = platform::open_file(path, platform::GENERIC_READ, platform::FILE_SHARE_READ, platform::OPEN_EXISTING, 0);
    if (source_ == nullptr) return RC_CANNOT_OPEN;
    if (platform::seek_file(source_, 0, platform::FILE_CURRENT, nullptr)) {
        SourceInformation info;
        if (query_file_info(source_, info) != RC_OK) {
            close_source();
            return RC_CANNOT_OPEN;
        }
        entry_attributes_ = info.external_attributes;
        if (choices_.unix_modes && info.unix_mode != 0) {
            entry_attributes_ = (info.unix_mode << unix_mode::SHIFT) | (info.external_attributes & dos_attribute::ALL);
            entry_unix_host_ = true;
        }
        source_size_ = static_cast<std::int64_t>(info.size);
        entry_times_ = info.times;
        source_write_time_ = info.write_time;
    } else {
        // A source that cannot report its position is read as a stream of unknown size.
        entry_attributes_ = STREAM_ENTRY_ATTRIBUTES;
        source_size_ = -1;
        entry_times_ = current_times();
    }
    return RC_OK;
}

void ArchiveWriter::open_folder_source() {
    reset_entry();
    entry_unix_host_ = choices_.unix_modes && platform::keeps_unix_modes();
    entry_attributes_ = entry_unix_host_ ? UNIX_FOLDER_ENTRY_ATTRIBUTES : FOLDER_ENTRY_ATTRIBUTES;
    entry_times_ = current_times();
}

std::uint32_t ArchiveWriter::read_source(std::uint8_t* destination, std::uint32_t maximum) {
    if (link_source_) {
        const std::size_t left = link_target_.size() - bytes_read_;
        const auto got = static_cast<std::uint32_t>(std::min<std::size_t>(left, maximum));
        std::copy_n(link_target_.data() + bytes_read_, got, destination);
        bytes_read_ += got;
        entry_crc_ = crc32_update(entry_crc_, destination, got);
        return got;
    }
    if (source_ == nullptr) {
        sticky_error_ = RC_NOT_READY;
        return 0;
    }
    if (data_failure_ != RC_OK || source_ended_) return 0;
    std::uint32_t got = 0;
    if (!platform::read_file(source_, destination, maximum, &got)) {
        data_failure_ = RC_SOURCE_UNREADABLE;
        return 0;
    }
    if (bytes_read_ + got > size_limit_) {
        // The source grew while it was read past what its local header can hold.
        data_failure_ = RC_SIZE_MISMATCH;
        return 0;
    }
    if (got > 0 && byte_progress_ != nullptr && !byte_progress_->bytes_passed(got)) {
        data_failure_ = RC_DATA_FAILED;
        return 0;
    }
    bytes_read_ += got;
    entry_crc_ = crc32_update(entry_crc_, destination, got);
    // A read that came back short once the size the source had when it was opened is reached
    // met the end of the file: another would only say so again.
    if (got < maximum && source_size_ >= 0 && bytes_read_ >= static_cast<std::uint64_t>(source_size_)) {
        source_ended_ = true;
    }
    return got;
}

void ArchiveWriter::close_source() {
    if (source_ != nullptr) platform::close_file(source_);
    source_ = nullptr;
}

}  // namespace quillon

// The source of an entry's data: a file opened by path, a link's target, or nothing for a folder
// entry. Reading it folds every byte into the entry's CRC-32.
#include <algorithm>

#include "platform/utf8_strings.h"
#include "writer/entry_encoder.h"
#include "writer/entry_times.h"
#include "zipformat/crc32.h"

namespace quillon {

void EntryEncoder::reset_source() {
    source_ = nullptr;
    crc_ = 0;
    source_size_ = 0;
    bytes_read_ = 0;
    source_ended_ = false;
    data_failure_ = RC_OK;
    source_write_time_ = {};
    link_source_ = false;
    link_target_.clear();
}

ResultCode EntryEncoder::open_path_source(const char16_t* path, EncodedEntry& entry) {
    reset_source();
    entry.unix_host = false;
    std::u16string target;
    if (settings_.choices.store_links && path != nullptr && platform::read_symbolic_link(path, &target)) {
        link_target_ = platform::to_utf8(target);
        link_source_ = true;
        entry.unix_host = true;
        entry.attributes = LINK_ENTRY_ATTRIBUTES;
        source_size_ = static_cast<std::int64_t>(link_target_.size());
        entry.source_size = source_size_;
        entry.times = current_times();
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
        take_source_facts(info, entry);
    } else {
        // A source that cannot report its position is read as a stream of unknown size.
        entry.attributes = STREAM_ENTRY_ATTRIBUTES;
        source_size_ = -1;
        entry.times = current_times();
    }
    entry.source_size = source_size_;
    return RC_OK;
}

void EntryEncoder::take_source_facts(const SourceInformation& info, EncodedEntry& entry) {
    entry.attributes = info.external_attributes;
    if (settings_.choices.unix_modes && info.unix_mode != 0) {
        entry.attributes = (info.unix_mode << unix_mode::SHIFT) | (info.external_attributes & dos_attribute::ALL);
        entry.unix_host = true;
    }
    source_size_ = static_cast<std::int64_t>(info.size);
    entry.times = info.times;
    source_write_time_ = info.write_time;
}

ResultCode EntryEncoder::open_file_source(const char16_t* path, EncodedEntry& entry) {
    const EarlierArchive* earlier = settings_.earlier;
    if (earlier != nullptr && !earlier->checksum && unchanged_earlier_entry(path, entry)) return RC_OK;
    const ResultCode opened = open_path_source(path, entry);
    // Only the file's bytes can tell when its facts are not trusted.
    if (opened == RC_OK && earlier != nullptr && earlier->checksum) find_reusable(entry);
    return opened;
}

bool EntryEncoder::unchanged_earlier_entry(const char16_t* path, EncodedEntry& entry) {
    reset_source();
    entry.unix_host = false;
    std::u16string target;
    // A link stored as a link takes the time of the pack, which is never older than the archive.
    if (path == nullptr || (settings_.choices.store_links && platform::read_symbolic_link(path, &target))) return false;
    platform::FileInformation facts{};
    if (!platform::readable_file_information(path, &facts)) return false;
    take_source_facts(source_information(facts), entry);
    entry.source_size = source_size_;
    find_reusable(entry);
    return entry.reused != nullptr;
}

void EntryEncoder::open_folder_source(EncodedEntry& entry) {
    reset_source();
    entry.unix_host = settings_.choices.unix_modes && platform::keeps_unix_modes();
    entry.attributes = entry.unix_host ? UNIX_FOLDER_ENTRY_ATTRIBUTES : FOLDER_ENTRY_ATTRIBUTES;
    entry.times = current_times();
    entry.source_size = source_size_;
}

std::uint32_t EntryEncoder::read_source(std::uint8_t* destination, std::uint32_t maximum) {
    if (link_source_) {
        const std::size_t left = link_target_.size() - bytes_read_;
        const auto got = static_cast<std::uint32_t>(std::min<std::size_t>(left, maximum));
        std::copy_n(link_target_.data() + bytes_read_, got, destination);
        bytes_read_ += got;
        crc_ = crc32_update(crc_, destination, got);
        return got;
    }
    if (source_ == nullptr || data_failure_ != RC_OK || source_ended_) return 0;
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
    crc_ = crc32_update(crc_, destination, got);
    if (holding_) {
        // A source that grew past what may be held is decided as a large one is.
        if (held_source_.size() + got > static_cast<std::uint64_t>(DECIDED_WHILE_READ)) {
            stop_holding();
        } else {
            held_source_.insert(held_source_.end(), destination, destination + got);
        }
    }
    // A read that came back short once the size the source had when it was opened is reached
    // met the end of the file: another would only say so again.
    if (got < maximum && source_size_ >= 0 && bytes_read_ >= static_cast<std::uint64_t>(source_size_)) {
        source_ended_ = true;
    }
    return got;
}

void EntryEncoder::close_source() {
    if (source_ != nullptr) platform::close_file(source_);
    source_ = nullptr;
}

}  // namespace quillon

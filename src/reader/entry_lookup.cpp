// ArchiveReader's entry information: moving the cursor to an entry, and describing it from its
// central record, its local header and its extended timestamp field.
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "reader/archive_reader.h"
#include "reader/entry_data.h"
#include "reader/entry_info.h"
#include "reader/entry_name.h"
#include "reader/name_time_fields.h"
#include "zipformat/attributes.h"
#include "zipformat/records.h"
#include "zipformat/time_forms.h"

namespace quillon {

ResultCode ArchiveReader::position_cursor(std::int32_t index) {
    DirectoryCursor* cursor = cursor_.get();
    const auto target = static_cast<std::uint32_t>(index);
    if (target < cursor->current_index && first_entry(cursor) != STATUS_OK) return RC_BAD_ENTRY;
    while (cursor->current_index < target) {
        if (next_entry(cursor) != STATUS_OK) return RC_BAD_ENTRY;
    }
    return RC_OK;
}

namespace {

// The current central record's extra field into *extra (its length given); 0 for a salvaged
// entry, which has no central record, or when it cannot be read.
std::uint32_t read_central_extra(DirectoryCursor* cursor, std::unique_ptr<std::uint8_t[]>* extra) {
    const std::uint32_t length = cursor->record.extra_length;
    if (!cursor->salvaged.empty() || length == 0) return 0;
    extra->reset(new (std::nothrow) std::uint8_t[length]);
    const std::uint64_t at = cursor->bytes_before + cursor->current_record_position + records::central::FIXED_SIZE +
                             cursor->record.name_length;
    if (!*extra || read_record_at(*cursor->input, at, extra->get(), length) != length) return 0;
    return length;
}

}  // namespace

ResultCode ArchiveReader::recorded_size(std::int32_t index, std::uint64_t* size) {
    const std::uint32_t count = cursor_ ? cursor_->entry_count : 0;
    if (index < 0 || static_cast<std::uint32_t>(index) >= count) return RC_BAD_ARGUMENT;
    if (position_cursor(index) != RC_OK || read_directory_record(cursor_.get()) != STATUS_OK) return RC_BAD_ENTRY;
    *size = cursor_->record.uncompressed_size;
    return RC_OK;
}

ResultCode ArchiveReader::get_entry_info(std::int32_t index, EntryInfo* info) {
    const std::uint32_t count = cursor_ ? cursor_->entry_count : 0;
    if (index < -1 || (index >= 0 && static_cast<std::uint32_t>(index) >= count)) return RC_BAD_ARGUMENT;
    if (index == cached_index_ && index != -1) {
        *info = cached_entry_;
        return RC_OK;
    }
    if (index == -1) {
        *info = EntryInfo{};
        info->index = static_cast<std::int32_t>(count);
        return RC_OK;
    }
    if (position_cursor(index) != RC_OK) return RC_BAD_ENTRY;
    DirectoryCursor* cursor = cursor_.get();
    // The fixed fields first, for the name's length; then the whole record with its name.
    if (read_directory_record(cursor) != STATUS_OK) return RC_BAD_ENTRY;
    const std::size_t name_size = static_cast<std::size_t>(cursor->record.name_length) + 1;
    std::unique_ptr<char[]> raw_name(new (std::nothrow) char[name_size]);
    if (!raw_name || read_directory_record(cursor, raw_name.get(), name_size) != STATUS_OK) return RC_BAD_ENTRY;
    // The record was read in full: if an earlier read of it failed in passing, the records after
    // it are within reach again.
    cursor->current_valid = true;
    LocalHeaderPlace place;
    if (check_local_header(cursor, &place) != STATUS_OK) return RC_BAD_ENTRY;

    std::unique_ptr<std::uint8_t[]> extra;
    if (place.extra_length > 0) {
        if (seek_input(*cursor->input, cursor->bytes_before + place.extra_offset) != STATUS_OK) return RC_READ_FAILED;
        extra.reset(new (std::nothrow) std::uint8_t[place.extra_length]);
        if (!extra || read_bytes(*cursor->input, extra.get(), 1, place.extra_length) != place.extra_length) {
            return RC_READ_FAILED;
        }
    }
    std::unique_ptr<std::uint8_t[]> central_extra;
    const std::uint32_t central_extra_length = read_central_extra(cursor, &central_extra);

    // A Unicode Path field (central, else local) names the entry when it matches the stored name.
    const std::string_view stored_name(raw_name.get(), cursor->record.name_length);
    std::string_view unicode = unicode_path_name(central_extra.get(), central_extra_length, stored_name);
    if (unicode.empty()) unicode = unicode_path_name(extra.get(), place.extra_length, stored_name);
    const std::unique_ptr<char16_t[]> decoded =
        unicode.empty() ? decode_entry_name(raw_name.get(), cursor->record.name_length, cursor->record.flags)
                        : decode_entry_name(unicode.data(), unicode.size(), records::FLAG_UTF8);
    if (!decoded) return RC_BAD_ENTRY;
    // The name is kept whole, never cut (cut, two names could become one file, and a name could
    // turn into another one, "run.sh.txt" into "run.sh"): extraction refuses a target that is too
    // long for the system.
    const char16_t* kept = sanitize_entry_name(decoded.get());

    const DirectoryRecord& record = cursor->record;
    EntryInfo entry{};
    entry.index = static_cast<std::int32_t>(cursor->current_index);
    entry.name = kept;
    const auto made_by = static_cast<std::uint8_t>(record.version_made_by >> host::SHIFT);
    entry.attributes = windows_attributes_of(made_by, record.external_attributes);
    entry.compressed_size = record.compressed_size;
    entry.uncompressed_size = record.uncompressed_size;
    entry.crc32 = record.crc32;
    entry.method = record.method;
    entry.encryption = encryption_of(record.flags, record.method);
    entry.data_method = entry.encryption == Encryption::Aes
                            ? aes_data_method(extra.get(), place.extra_length, record.method)
                            : record.method;
    entry.encrypted = entry.encryption != Encryption::None;
    entry.folder = is_folder_entry(decoded.get(), entry.attributes, entry.uncompressed_size);
    entry.name_changed = kept != decoded.get();
    // The directory bit says what the entry is, whatever bits the archive gave it.
    entry.attributes = entry.folder ? entry.attributes | platform::FILE_ATTRIBUTE_DIRECTORY
                                    : entry.attributes & ~platform::FILE_ATTRIBUTE_DIRECTORY;
    // Folders carry the search permission in the same bit; only files are executable.
    entry.executable = !entry.folder && (record.external_attributes & unix_mode::OWNER_EXECUTE) != 0;
    if (made_by == host::UNIX) entry.unix_mode = record.external_attributes >> unix_mode::SHIFT;
    entry.link =
        entry.unix_mode != 0 && (record.external_attributes & unix_mode::FILE_TYPE) == unix_mode::SYMBOLIC_LINK;
    // Times from the DOS fields, then from each field that holds them more exactly, the best
    // last: Info-ZIP's Unix field, the local "UT" field, the NTFS field.
    EntryTimes times{};
    if (instant_of_local_dos_date_time(record.dos_time_date, &times.write)) times.access = times.creation = times.write;
    if (!read_unix_times(extra.get(), place.extra_length, &times)) {
        read_unix_times(central_extra.get(), central_extra_length, &times);
    }
    entry.write_time = times.write;
    entry.access_time = times.access;
    entry.creation_time = times.creation;
    if (place.extra_length > records::extra::HEADER_SIZE) read_timestamp_field(extra.get(), place.extra_length, &entry);
    times = {entry.write_time, entry.access_time, entry.creation_time};
    if (read_ntfs_times(central_extra.get(), central_extra_length, &times) ||
        read_ntfs_times(extra.get(), place.extra_length, &times)) {
        entry.write_time = times.write;
        entry.access_time = times.access;
        entry.creation_time = times.creation;
    }

    cached_entry_ = std::move(entry);
    cached_index_ = index;
    *info = cached_entry_;
    return RC_OK;
}

}  // namespace quillon

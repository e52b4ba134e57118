// Entry information: name sanitising, folders, attributes by host, the times from the MS-DOS fields
// (local time) and the extended timestamp field.
#include "reader/entry_info.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <memory>
#include <new>

#include "reader/archive_reader.h"
#include "reader/entry_data.h"
#include "reader/entry_name.h"
#include "zipformat/attributes.h"
#include "zipformat/byte_cursor.h"
#include "zipformat/records.h"
#include "zipformat/time_forms.h"

namespace quillon {
namespace {


// Where the first occurrence of needle (4 units) ends in name, or null.
const char16_t* after(const char16_t* name, const char16_t (&needle)[5]) {
    for (const char16_t* at = name; *at != 0; ++at) {
        std::size_t i = 0;
        while (i < 4 && at[i] == needle[i]) ++i;
        if (i == 4) return at + 4;
    }
    return nullptr;
}

// One step of sanitising: the rest of name after the first rule that matches, or null.
const char16_t* drop_front(const char16_t* name) {
    if (name[0] != 0 && name[1] == u':') return name + 2;     // drive prefix
    if (platform::is_path_separator(name[0])) return name + 1;  // leading separator
    if (name[0] == u'.' && name[1] == u'.' && platform::is_path_separator(name[2])) return name + 3;  // leading ".."
    static constexpr char16_t parents[][5] = {u"\\..\\", u"\\../", u"/../", u"/..\\"};
    for (const auto& parent : parents) {
        if (const char16_t* rest = after(name, parent)) return rest;
    }
    return nullptr;
}

// Encryption needs flag bit 0; method 99 and flag bit 6 then say which kind.
Encryption encryption_of(const DirectoryRecord& record) {
    if ((record.flags & records::FLAG_ENCRYPTED) == 0) return Encryption::None;
    if (record.method == records::METHOD_AES) return Encryption::Aes;
    if ((record.flags & records::FLAG_STRONG_ENCRYPTION) != 0) return Encryption::Strong;
    return Encryption::Traditional;
}

}  // namespace

bool is_readable_entry(const EntryInfo& info) {
    const bool method_read = info.method == records::METHOD_STORED || info.method == records::METHOD_DEFLATED;
    return method_read && (info.encryption == Encryption::None || info.encryption == Encryption::Traditional);
}

bool is_folder_entry(const char16_t* name, std::uint32_t attributes, std::uint64_t uncompressed_size) {
    if (uncompressed_size > 0) return false;
    const std::size_t length = std::char_traits<char16_t>::length(name);
    return (length > 0 && platform::is_path_separator(name[length - 1])) ||
           (attributes & platform::FILE_ATTRIBUTE_DIRECTORY) != 0;
}

const char16_t* sanitize_entry_name(const char16_t* name) {
    while (const char16_t* rest = drop_front(name)) name = rest;
    return name;
}

void read_timestamp_field(const std::uint8_t* extra, std::size_t length, EntryInfo* info) {
    std::size_t offset = 0;
    while (offset + records::extra::HEADER_SIZE < length) {
        ByteReader header(extra + offset, records::extra::HEADER_SIZE);
        const std::uint16_t tag = header.uint16();
        const std::uint16_t data_size = header.uint16();
        if (tag != records::timestamp::TAG) {
            offset += records::extra::HEADER_SIZE + data_size;
            continue;
        }
        // The field's data end at its own data size, or at the end of the extra field.
        const std::size_t data_start = offset + records::extra::HEADER_SIZE;
        const std::size_t data_end = std::min(length, data_start + data_size);
        ByteReader data(extra + data_start, data_end - data_start);
        const std::uint8_t flags = data.uint8();
        struct Slot {
            std::uint8_t flag;
            platform::FileTime* time;
        };
        const Slot slots[] = {{records::timestamp::HAS_MODIFY, &info->write_time},
                              {records::timestamp::HAS_ACCESS, &info->access_time},
                              {records::timestamp::HAS_CREATE, &info->creation_time}};
        for (const Slot& slot : slots) {
            if ((flags & slot.flag) == 0) continue;
            const std::uint32_t seconds = data.uint32();
            if (!data.ok()) break;
            *slot.time = file_time_of_unix(static_cast<std::int32_t>(seconds));
        }
        return;
    }
}

ResultCode ArchiveReader::position_cursor(std::int32_t index) {
    DirectoryCursor* cursor = cursor_.get();
    const auto target = static_cast<std::uint32_t>(index);
    if (target < cursor->current_index && first_entry(cursor) != STATUS_OK) return RC_BAD_ENTRY;
    while (cursor->current_index < target) {
        if (next_entry(cursor) != STATUS_OK) return RC_BAD_ENTRY;
    }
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
    const std::unique_ptr<char16_t[]> decoded =
        decode_entry_name(raw_name.get(), cursor->record.name_length, cursor->record.flags);
    if (!decoded) return RC_BAD_ENTRY;
    const char16_t* kept = sanitize_entry_name(decoded.get());
    // A name that does not fit is refused, never cut: cut, two names could become one file, and
    // a name could turn into another one ("run.sh.txt" into "run.sh").
    const std::size_t kept_length = std::char_traits<char16_t>::length(kept);
    if (kept_length >= platform::MAX_PATH) return RC_BAD_ENTRY;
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

    const DirectoryRecord& record = cursor->record;
    EntryInfo entry{};
    entry.index = static_cast<std::int32_t>(cursor->current_index);
    std::memcpy(entry.name, kept, (kept_length + 1) * sizeof(char16_t));
    entry.attributes = windows_attributes_of(static_cast<std::uint8_t>(record.version_made_by >> host::SHIFT),
                                             record.external_attributes);
    entry.compressed_size = record.compressed_size;
    entry.uncompressed_size = record.uncompressed_size;
    entry.crc32 = record.crc32;
    entry.method = record.method;
    entry.encryption = encryption_of(record);
    entry.encrypted = entry.encryption != Encryption::None;
    entry.folder = is_folder_entry(decoded.get(), entry.attributes, entry.uncompressed_size);
    // The directory bit says what the entry is, whatever bits the archive gave it.
    entry.attributes = entry.folder ? entry.attributes | platform::FILE_ATTRIBUTE_DIRECTORY
                                    : entry.attributes & ~platform::FILE_ATTRIBUTE_DIRECTORY;
    // Folders carry the search permission in the same bit; only files are executable.
    entry.executable = !entry.folder && (record.external_attributes & unix_mode::OWNER_EXECUTE) != 0;
    platform::FileTime utc{};
    if (instant_of_local_dos_date_time(record.dos_time_date, &utc)) {
        entry.access_time = entry.creation_time = entry.write_time = utc;
    }
    if (place.extra_length > records::extra::HEADER_SIZE) read_timestamp_field(extra.get(), place.extra_length, &entry);

    cached_entry_ = entry;
    cached_index_ = index;
    *info = entry;
    return RC_OK;
}

}  // namespace quillon

// EntryInfo to quillon_entry: flags from the entry's facts, times as Unix seconds.
#include "capi/entry_view.h"

#include "capi/options.h"
#include "platform/utf8_strings.h"
#include "zipformat/time_forms.h"

namespace quillon::capi {
namespace {

// Turns the reader's EntryInfo into the flat struct that C callers see. entry_flags folds the
// entry's facts into one bit mask, which report items store too, and describe_entry copies the
// numbers, adds that mask and lends the name from a string its caller keeps. Both take a write
// time of zero in both halves to mean no times at all, so the flag and the three time fields
// agree.
bool is_set(const platform::FileTime& time) { return time.low_date_time != 0 || time.high_date_time != 0; }

}  // namespace

std::uint32_t entry_flags(const EntryInfo& info) {
    return (info.folder ? QUILLON_ENTRY_FOLDER : 0u) | (info.encrypted ? QUILLON_ENTRY_ENCRYPTED : 0u) |
           (info.executable ? QUILLON_ENTRY_EXECUTABLE : 0u) | (is_readable_entry(info) ? QUILLON_ENTRY_READABLE : 0u) |
           (is_set(info.write_time) ? QUILLON_ENTRY_HAS_TIMES : 0u);
}

void describe_entry(const EntryInfo& info, std::string& name, quillon_entry* entry) {
    name = platform::to_utf8(info.name);
    entry->index = static_cast<std::uint32_t>(info.index);
    entry->compressed_size = info.compressed_size;
    entry->uncompressed_size = info.uncompressed_size;
    entry->method = info.method;
    entry->crc32 = info.crc32;
    entry->attributes = info.attributes;
    const bool has_times = is_set(info.write_time);
    entry->flags = entry_flags(info);
    entry->modified_time = has_times ? unix_seconds(info.write_time) : 0;
    entry->accessed_time = has_times ? unix_seconds(info.access_time) : 0;
    entry->created_time = has_times ? unix_seconds(info.creation_time) : 0;
    // Taken only after name has its final text: changing name later can move the characters and
    // leave this pointer dangling.
    entry->name = name.c_str();
}

}  // namespace quillon::capi

// Entry information's conversions: name sanitising, folders, encryption kinds, the extended
// timestamp field. ArchiveReader::get_entry_info (entry_lookup.cpp) puts them together.
#include "reader/entry_info.h"

#include "reader/aes_decryption.h"
#include "reader/method_decoder.h"
#include "zipformat/byte_cursor.h"
#include "zipformat/extra_fields.h"
#include "zipformat/records.h"
#include "zipformat/time_forms.h"

namespace quillon {
namespace {

// Where the first occurrence of needle (4 units) ends in name, or null.
const char16_t* after(const char16_t* name, const char16_t (&needle)[5]) {
    for (const char16_t* at = name; *at != 0; ++at) {
        // Needle units are never 0, so the comparison stops at the terminator of name and reads
        // nothing beyond it.
        std::size_t i = 0;
        while (i < 4 && at[i] == needle[i]) ++i;
        if (i == 4) return at + 4;
    }
    return nullptr;
}

// One step of sanitising: the rest of name after the first rule that matches, or null.
const char16_t* drop_front(const char16_t* name) {
    if (name[0] != 0 && name[1] == u':') return name + 2;       // drive prefix
    if (platform::is_path_separator(name[0])) return name + 1;  // leading separator
    if (name[0] == u'.' && name[1] == u'.' && platform::is_path_separator(name[2])) return name + 3;  // leading ".."
    static constexpr char16_t parents[][5] = {u"\\..\\", u"\\../", u"/../", u"/..\\"};
    for (const auto& parent : parents) {
        if (const char16_t* rest = after(name, parent)) return rest;
    }
    return nullptr;
}

}  // namespace

Encryption encryption_of(std::uint16_t flags, std::uint16_t method) {
    const bool encrypted = (flags & records::FLAG_ENCRYPTED) != 0;
    if (encrypted && method == records::METHOD_AES) return Encryption::Aes;
    // Only strong encryption sets bit 6; without bit 0 the data are no more readable.
    if ((flags & records::FLAG_STRONG_ENCRYPTION) != 0) return Encryption::Strong;
    return encrypted ? Encryption::Traditional : Encryption::None;
}

bool is_readable_entry(const EntryInfo& info) {
    return method_is_read(info.data_method) && info.encryption != Encryption::Strong;
}

bool is_folder_entry(const char16_t* name, std::uint32_t attributes, std::uint64_t uncompressed_size) {
    if (uncompressed_size > 0) return false;
    const std::size_t length = std::char_traits<char16_t>::length(name);
    // The length test keeps length - 1 from wrapping around for an empty name.
    return (length > 0 && platform::is_path_separator(name[length - 1])) ||
           (attributes & platform::FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Rules are retried from the first after each match, since one cut can expose another: "C:\..\x"
// becomes "\..\x", then "..\x", then "x". Each match advances name, so the loop ends; "/" alone
// leaves an empty name.
const char16_t* sanitize_entry_name(const char16_t* name) {
    while (const char16_t* rest = drop_front(name)) name = rest;
    return name;
}

std::uint32_t aes_data_method(const std::uint8_t* extra, std::size_t length, std::uint32_t method) {
    AesField field;
    return extra != nullptr && find_aes_field(extra, length, &field) ? field.method : method;
}

void read_timestamp_field(const std::uint8_t* extra, std::size_t length, EntryInfo* info) {
    ExtraFieldWalk walk(extra, length);
    ExtraField field;
    while (walk.next(&field)) {
        if (field.tag != records::timestamp::TAG) continue;
        // The field's data end at its own data size, or at the end of the extra field.
        ByteReader data(field.data, field.present);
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

}  // namespace quillon

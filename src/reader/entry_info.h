// What the reader tells about one entry, and the conversions that make it: name sanitising,
// folders, the extended timestamp field (attributes: zipformat/attributes.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace quillon {

// How an entry is encrypted.
enum class Encryption : std::uint8_t {
    None,
    Traditional,  // traditional PKWARE encryption (flag bit 0), decrypted with the reader's password
    Aes,          // WinZip AES (method 99, with its extra field), decrypted with the reader's password
    Strong,       // PKWARE strong encryption (flag bit 6): not read
};

struct EntryInfo {
    std::int32_t index;              // the entry's index; for index -1, the number of entries
    std::u16string name;             // sanitised path, separators as stored (see entry_name.h)
    std::uint32_t attributes;        // FILE_ATTRIBUTE_* bits
    platform::FileTime access_time;  // UTC; all three 0 when the entry's DOS date is no date
    platform::FileTime creation_time;
    platform::FileTime write_time;
    std::uint64_t compressed_size;
    std::uint64_t uncompressed_size;
    std::uint32_t crc32;        // the recorded CRC-32 of the uncompressed data
    std::uint32_t method;       // compression method (records::METHOD_*), as recorded
    std::uint32_t data_method;  // what the data are compressed with: for AES the extra field's
    bool encrypted;             // encrypted in any way (see encryption)
    Encryption encryption;
    bool executable;          // a file with the Unix owner-execute permission
    std::uint32_t unix_mode;  // a file or folder made on Unix (host 3): the whole
                              // mode its external attributes carry; 0 otherwise
    bool folder;              // a folder entry (see is_folder_entry): extraction creates it
    bool link;                // a symbolic link made on Unix (mode type 0120000):
                              // its data are the link's target
    bool name_changed;        // sanitising dropped a drive, leading separators or
                              // ".." parts, to keep the entry inside the destination
    bool operator==(const EntryInfo&) const = default;
};

// The kind of encryption general purpose flags and method give: AES for flag bit 0 and method
// 99; PKWARE strong encryption with flag bit 6 (also without bit 0); none without bit 0; else
// traditional PKWARE encryption.
Encryption encryption_of(std::uint16_t flags, std::uint16_t method);

// Whether the reader reads the entry's data: its data method stored, deflated or one this build
// has a decoder for (method_decoder.h), unencrypted, with traditional PKWARE encryption or with
// WinZip AES. Extraction and reading refuse other entries with RC_UNSUPPORTED.
bool is_readable_entry(const EntryInfo& info);

// Whether an entry is a folder: it holds no data (uncompressed size 0; a deflated empty entry
// still has the two bytes of an empty stream, as jar writes META-INF/), and its name (before
// sanitising) ends in "/" or "\" or its attributes (see windows_attributes_of) say folder. An entry
// with data is a file whatever its attributes.
bool is_folder_entry(const char16_t* name, std::uint32_t attributes, std::uint64_t uncompressed_size);

// The part of name that remains once drive prefixes, leading separators and every part up to a
// ".." between separators are dropped from its front (applied until nothing more matches). The
// result points into name and never starts with a separator or a drive prefix.
const char16_t* sanitize_entry_name(const char16_t* name);

// The method an AES entry's data are compressed with, from its local extra field; method
// (99) when the field is missing or not valid.
std::uint32_t aes_data_method(const std::uint8_t* extra, std::size_t length, std::uint32_t method);

// Overwrites info's times from the first extended timestamp ("UT") field of a local extra
// field: each time that its flags announce and that lies within that field's own data.
void read_timestamp_field(const std::uint8_t* extra, std::size_t length, EntryInfo* info);

}  // namespace quillon

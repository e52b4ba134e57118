// The caller's side of one unpack: what it asks for (the options an UnpackCaller carries) and
// what unpacking tells and asks it (the calls it receives, and the decisions they make).
// Internal (src/api): what the exported class and the C interface stand on; never installed.
#pragma once

#include <cstdint>

#include <string>

#include "reader/archive_reader.h"
#include "reader/directory_cursor.h"
#include "reader/entry_info.h"
#include "zipformat/byte_progress.h"
#include "zipformat/result_code.h"

namespace quillon {

// The caller's side of one unpack: its fields are the options, its calls what unpacking tells
// and asks. The C interface hands one to unpack_archive (capi/unpack.cpp, which fills the
// report); Quillon::Zip::UnzipFile passes none and takes the defaults. Every call happens on the
// unpacking thread, in entry order.
class UnpackCaller {
public:
    virtual ~UnpackCaller() = default;

    // Zero-terminated 8-bit password for encrypted entries; null for none.
    const char* password = nullptr;
    // When set, told of every entry's bytes as they are extracted (see
    // ArchiveReader::set_byte_progress).
    ByteProgress* byte_progress = nullptr;
    // Salvage::FromLocalHeaders: an archive whose central directory cannot be used is unpacked
    // from its local headers (see open_cursor); the exported operation never asks for it.
    Salvage salvage = Salvage::No;
    // Threads that extract entries: 1 extracts every entry on the unpacking thread; more extract
    // entries side by side (told to byte_progress once each is done), leaving the same files.
    unsigned threads = 1;
    // Permissions of files made on Unix (see ArchiveReader::ModeChoices).
    ArchiveReader::ModeChoices modes;
    // True writes every file straight into the destination under its name's last part; folder
    // entries make nothing and are not told of.
    bool junk_paths = false;
    // True makes link entries (EntryInfo::link) symbolic links where the platform keeps links,
    // after every other entry, when the target stays inside the destination (see
    // link_stays_inside); link_refused tells of each other one. Otherwise, and on Windows, a
    // link entry is a file holding its target.
    bool make_links = false;

    // The archive is open and the destination accepted; count entries follow.
    virtual void archive_opened(std::int32_t count) = 0;
    // Called before archive_opened when the entries were salvaged from the local headers.
    virtual void directory_salvaged() {}
    // Called before archive_opened when the end record's comment runs past the end of the file.
    virtual void comment_cut() {}
    // Entry index was described (info_result; info is empty when that failed) and extracted
    // (extract_result); encrypted tells whether its record says it is encrypted; damage is why a
    // method's decoder found the data damaged ("" otherwise; see ArchiveReader::damage_of).
    // After an entry that could not be written because the disk is full, no further entry is
    // tried.
    virtual void entry_extracted(std::int32_t index, const EntryInfo& info, bool encrypted, ResultCode info_result,
                                 ResultCode extract_result, const char* damage) = 0;
    // Whether entry index (described as info) is extracted at all; an entry left out is
    // reported nowhere and gives no top-level name.
    virtual bool include_entry(std::int32_t /*index*/, const EntryInfo& /*info*/) { return true; }
    // Whether the file entry index replaces the file that exists at target (the full path the
    // reader writes to, asked once the entry's folders are made): the policy over existing files.
    // Replacing them all is the default, as the exported operation does; a caller keeps them all
    // by answering false, or asks a person per file. A kept file gives the top-level name as an
    // extracted one does, and entry_extracted is not called for the entry.
    virtual bool replace_existing(const std::u16string& /*target*/, std::int32_t /*index*/, const EntryInfo& /*info*/) {
        return true;
    }
    // The link entry index was not made: its target leads out of the destination, or it would
    // be made through a link that the same archive made.
    virtual void link_refused([[maybe_unused]] std::int32_t index, [[maybe_unused]] const EntryInfo& info) {}
    // Asked before every entry: true ends unpacking there.
    virtual bool stop_requested() { return false; }
};

}  // namespace quillon

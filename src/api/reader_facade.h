// An archive open for reading, as the library's exported operations hold it: the reader it
// owns and the operations they take from it, so that nothing above reaches the reader itself.
// Internal (src/api): what the exported class and the C interface stand on; never installed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "api/entry_description.h"
#include "reader/archive_reader.h"
#include "reader/extraction_pool.h"
#include "zipformat/byte_progress.h"
#include "zipformat/result_code.h"

namespace quillon {

class ReaderHandle {
public:
    // Opens the archive at path (zero-terminated UTF-16), decrypting encrypted entries with
    // password (zero-terminated 8-bit text, copied; null for none), salvaging its entries from
    // the local headers when salvage asks for it and the central directory cannot be used (see
    // open_cursor). Null when the archive cannot be opened or memory runs out (the reason is not
    // passed on; the last error may tell it).
    static std::unique_ptr<ReaderHandle> open_file(const char16_t* path, const char* password,
                                                   Salvage salvage = Salvage::No);
    // The same for an archive held in size bytes of memory, which are not copied and must
    // outlive the handle.
    static std::unique_ptr<ReaderHandle> open_memory(const std::uint8_t* bytes, std::uint32_t size,
                                                     const char* password, Salvage salvage = Salvage::No);

    ReaderHandle(const ReaderHandle&) = delete;
    ReaderHandle& operator=(const ReaderHandle&) = delete;

    // The number of entries the central directory (or the salvage) gives. Never fails.
    std::int32_t entry_count() const { return reader_.entry_count(); }
    // Whether the entries were salvaged from the local headers.
    bool salvaged() const { return reader_.salvaged(); }
    // Whether the end record's comment runs past the end of the file (see ArchiveReader).
    bool comment_cut() const { return reader_.comment_cut(); }
    // The archive comment as stored (what the file holds of it when it runs past the end); empty
    // when salvaged. May throw std::bad_alloc.
    std::string comment() const { return reader_.comment(); }

    // Entry information for index, 0 <= index < entry_count() (see ArchiveReader::get_entry_info
    // for every result code). Before anything else the record's index, first name unit and
    // uncompressed size are cleared, so a failed call leaves an empty name and a size of 0.
    ResultCode entry_info(std::int32_t index, EntryInfo* info);
    // The uncompressed size entry index's central record gives, without its local header (see
    // ArchiveReader::recorded_size).
    ResultCode recorded_size(std::int32_t index, std::uint64_t* size) { return reader_.recorded_size(index, size); }

    // Sets the folder that extraction targets are relative to (see
    // ArchiveReader::set_base_folder); an empty folder keeps the current one. Returns:
    //   RC_OK;
    //   RC_BAD_ARGUMENT, changing nothing, for a folder that does not fit.
    ResultCode set_base_folder(const char16_t* folder) { return reader_.set_base_folder(folder); }
    const char16_t* base_folder() const { return reader_.base_folder(); }
    // What extraction asks about existing files, how it gives files their modes, and who hears
    // of the bytes read (see ArchiveReader).
    void set_existing_file_decision(ExistingFileDecision* decision) { reader_.set_existing_file_decision(decision); }
    void set_mode_choices(const ArchiveReader::ModeChoices& choices) { reader_.set_mode_choices(choices); }
    void set_byte_progress(ByteProgress* progress) { reader_.set_byte_progress(progress); }

    // Writes entry index below the base folder under name (see ArchiveReader::extract_entry for
    // every result code, the last error it leaves, and *kept).
    ResultCode extract_entry(std::int32_t index, const char16_t* name, bool* kept = nullptr) {
        return reader_.extract_entry(index, name, kept);
    }
    // Makes link entry index a symbolic link holding target (see ArchiveReader::make_link_entry).
    ResultCode make_link_entry(std::int32_t index, const char16_t* name, const std::u16string& target,
                               bool* kept = nullptr) {
        return reader_.make_link_entry(index, name, target, kept);
    }
    // Gives the folder that folder entry info made under name its Unix mode's permission bits
    // (see ArchiveReader::give_folder_permissions: for the end of an unpack).
    bool give_folder_permissions(const char16_t* name, const EntryInfo& info) {
        return reader_.give_folder_permissions(name, info);
    }
    // Reads entry index's data to sink and checks its CRC-32, writing nothing (see
    // ArchiveReader::read_entry for every result code).
    ResultCode read_entry(std::int32_t index, EntrySink& sink) { return reader_.read_entry(index, sink); }
    // Why the last read or extraction of entry index failed, when a method's decoder found its
    // data damaged; "" otherwise (see ArchiveReader::damage_of).
    const char* damage_of(std::int32_t index) const { return reader_.damage_of(index); }

    // Workers that extract entries of this archive through its one handle, below its base
    // folder, with its mode choices (see ExtractionPool); the handle must outlive the pool.
    // May throw std::bad_alloc.
    std::unique_ptr<ExtractionPool> start_workers(const char* password, unsigned threads) const {
        return std::make_unique<ExtractionPool>(reader_, password, threads);
    }

private:
    explicit ReaderHandle(const char* password) : reader_(password) {}
    static std::unique_ptr<ReaderHandle> open(const void* location, std::uint32_t size, LocationKind kind,
                                              const char* password, Salvage salvage);

    ArchiveReader reader_;
};

}  // namespace quillon

// The object behind a reader-kind handle: the open archive, its entry information, and
// extraction of its entries below a base folder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "reader/archive_input.h"
#include "reader/destination_folders.h"
#include "reader/directory_cursor.h"
#include "reader/entry_info.h"
#include "zipformat/byte_progress.h"
#include "zipformat/location_kind.h"
#include "zipformat/result_code.h"

namespace quillon {

// Size of the buffer extracted data pass through on their way to the target file. Large, so
// that a big entry takes few write calls, and inflate, which keeps a copy of the last 32 KiB it
// produced in its own window after every call, copies a small part of its output rather than
// all of it.
constexpr std::uint32_t EXTRACTION_BUFFER_SIZE = 262144;

// Where read_entry delivers an entry's uncompressed bytes.
class EntrySink {
public:
    virtual ~EntrySink() = default;
    // Called once the entry is open and, when it is encrypted, its password was found right,
    // before any byte; false when the bytes cannot be taken (read_entry then gives
    // RC_CANNOT_OPEN).
    virtual bool begin() { return true; }
    // Takes the next size bytes; false when they cannot be kept (read_entry then stops).
    virtual bool write(const std::uint8_t* bytes, std::uint32_t size) = 0;
    // Called once the entry's last byte was written, before its CRC-32 is compared.
    virtual void finished() {}
};

// Decides whether extraction replaces a file that exists already at an entry's target.
class ExistingFileDecision {
public:
    virtual ~ExistingFileDecision() = default;
    // True to replace the file at target (the full target path) with the entry info describes;
    // false to keep it.
    virtual bool replace_existing(const EntryInfo& info, const char16_t* target) = 0;
};

class ArchiveReader {
public:
    // password: zero-terminated 8-bit text used to decrypt encrypted entries, or null for none.
    // Check ok() before use: false when the copy of the password could not be made.
    explicit ArchiveReader(const char* password);
    ~ArchiveReader();
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    bool ok() const { return password_ != nullptr || !wants_password_; }

    // Opens the archive at location (see open_input) and puts the cursor on its first record;
    // the base folder becomes the process's current folder (".\" when that cannot be read or
    // does not fit). Returns:
    //   RC_OK;
    //   RC_NOT_READY when already open;
    //   RC_CANNOT_SEEK for a handle that cannot report its position;
    //   RC_BAD_ARGUMENT for an unknown kind;
    //   RC_CANNOT_OPEN when the file cannot be opened or holds no usable end record (with
    //     Salvage::FromLocalHeaders: and no local header either, see open_cursor).
    ResultCode open(const void* location, std::uint32_t size, LocationKind kind,
                    InputBuffering buffering = InputBuffering::Buffered, Salvage salvage = Salvage::No);

    // Opens the archive that model has open through model's own input (share_input: the file
    // is not opened again), taking what model's opening found instead of reading the central
    // directory (or salvaging) again; model is only read, so another thread may use it
    // meanwhile, and it must stay open while this reader is. Returns:
    //   RC_OK;
    //   RC_NOT_READY when this reader is open already or model is not;
    //   RC_CANNOT_OPEN when memory runs out.
    ResultCode open_like(const ArchiveReader& model);

    // The number of entries of the open archive (0 when none is open). Never fails.
    std::int32_t entry_count() const { return cursor_ ? static_cast<std::int32_t>(cursor_->entry_count) : 0; }

    // The archive comment behind the end record, as stored (what the file holds of it when it
    // runs past the end); empty when salvaged or when no archive is open. May throw
    // std::bad_alloc.
    std::string comment() const;

    // Whether the open archive's entries were salvaged from its local headers.
    bool salvaged() const { return cursor_ && !cursor_->salvaged.empty(); }
    // Whether the end record's comment runs past the end of the file: the archive was likely
    // cut short, though its directory was read whole.
    bool comment_cut() const { return cursor_ && cursor_->comment_cut; }

    // Closes the cursor, any open entry and the archive file. Returns RC_OK, always.
    ResultCode close();

    // Entry information for index, or the entry count in info->index for index -1. The last
    // entry handed out is cached: asking for it again reads nothing. The name is kept whole,
    // however long (extraction refuses a target too long for the system). On failure *info is
    // untouched. Returns:
    //   RC_OK;
    //   RC_BAD_ARGUMENT for an index below -1 or not below the count (or no archive open);
    //   RC_BAD_ENTRY when the central record cannot be reached or read, or the local header
    //     disagrees with it;
    //   RC_READ_FAILED when the local extra field cannot be read.
    ResultCode get_entry_info(std::int32_t index, EntryInfo* info);

    // The uncompressed size the central record of entry index gives (ZIP64 applied; a salvaged
    // entry's from its local header), reading neither the local header nor the data: what totals
    // need before anything is extracted. Returns:
    //   RC_OK;
    //   RC_BAD_ARGUMENT for an index out of range;
    //   RC_BAD_ENTRY when the record cannot be reached or read.
    ResultCode recorded_size(std::int32_t index, std::uint64_t* size);

    // Sets the folder that extraction targets are relative to, appending "\" when it ends in no
    // separator. An empty folder keeps the current one. Extraction holds the folders it opened
    // below the base folder: a folder renamed away meanwhile is still written into where it
    // went, never the one put in its place. Returns:
    //   RC_OK;
    //   RC_BAD_ARGUMENT, changing nothing, for a null folder or one that, with the separator, is
    //     too long for the system (platform::path_fits).
    ResultCode set_base_folder(const char16_t* folder);

    // Asked by extract_entry about every file entry whose target exists, once the entry proved
    // readable (its password right) and its folders are made (not owned; null, the default,
    // replaces them all).
    void set_existing_file_decision(ExistingFileDecision* decision) { existing_file_decision_ = decision; }

    // How extract_entry gives a file made on Unix its mode's permission bits (others keep
    // what the umask gives, plus execute when the owner-execute bit is set).
    struct ModeChoices {
        bool exact = false;         // the mode as it is, not only what the umask allows
        bool keep_special = false;  // set-user-id, set-group-id and sticky bits too
    };
    void set_mode_choices(const ModeChoices& choices) { mode_choices_ = choices; }
    const ModeChoices& mode_choices() const { return mode_choices_; }

    // Gives the folder that folder entry info made under name (as extract_entry was given it)
    // its Unix mode's permission bits as the mode choices allow; nothing for an entry without
    // a folder's mode. For the end of an unpack, once everything inside the folder is written
    // (a folder without write permission could not be filled); innermost folders first, so that
    // a folder without search permission does not keep its own folders from theirs. False when
    // the folder cannot be opened or its permissions set.
    bool give_folder_permissions(const char16_t* name, const EntryInfo& info);

    // Writes entry index below the base folder under name (absolute names are used as they
    // are), creating the folders it needs; a folder entry only creates folders. Runs of
    // separators in name count as one. A file entry is written to a temporary file in its
    // target's folder (unpack_temporaries.h), which gets the entry's attributes and times and
    // is moved onto the target only once the whole entry was read and checked; every failure
    // deletes it, so the target is either as it was or complete. A file that exists at the
    // target is replaced (also a read-only one) unless the existing-file decision keeps it
    // (*kept true, nothing written); a link there is replaced itself, never written through.
    // kept (may be null) tells whether an existing file was kept. Returns:
    //   RC_OK, also when the existing file was kept;
    //   RC_BAD_ARGUMENT for an index out of range;
    //   RC_BAD_ENTRY or RC_READ_FAILED when the entry cannot be positioned on or described;
    //   RC_BAD_ENTRY, creating nothing, for an entry whose span is unsound (see entry_overlap.h;
    //     RC_DATA_FAILED for a salvaged entry whose data were not found whole);
    //   RC_CANNOT_OPEN, creating nothing, when a part of name is not an ordinary file name on
    //     this system (platform::is_unsafe_path_component);
    //   RC_UNSUPPORTED, creating nothing, for a file entry that is not is_readable_entry;
    //   RC_CANNOT_OPEN, creating nothing, with ERROR_FILENAME_EXCED_RANGE as the last error,
    //     when the target path is too long for the system (platform::path_fits);
    //   RC_CANNOT_OPEN when the temporary file cannot be created, the move onto the target
    //     fails, or a folder entry's folder cannot be made; the last error then names the cause
    //     met: ERROR_DIRECTORY_NOT_SUPPORTED for a folder at a file's target, ERROR_DIRECTORY for
    //     a file where a folder along name belongs, ERROR_ALREADY_EXISTS for a file where a
    //     folder entry's own folder belongs, else the system's reason;
    //   RC_CANNOT_OPEN, creating nothing, when a folder along name is a link leading out of the
    //     base folder, at the time it is opened (see DestinationFolders::prepare, whose last
    //     error stays);
    //   RC_WRITE_FAILED when writing the file fails;
    //   RC_BAD_PASSWORD, creating no file (the password is checked first);
    //   RC_DATA_FAILED when the data cannot be read or inflated, end early, or do not give the
    //     recorded CRC-32, or the extraction buffer cannot be allocated.
    ResultCode extract_entry(std::int32_t index, const char16_t* name, bool* kept = nullptr);

    // Makes the link entry index (EntryInfo::link) a symbolic link below the base folder under
    // name, holding target (its data, which the caller read), as extract_entry makes a file:
    // its folders made, an existing file there replaced unless the existing-file decision
    // keeps it (*kept true). Returns:
    //   RC_OK, also when the existing file was kept;
    //   RC_BAD_ARGUMENT for an index out of range or an entry that is no link;
    //   RC_CANNOT_OPEN, with the system's reason as the last error, when the link cannot be made
    //     (where links are not kept as links, too).
    ResultCode make_link_entry(std::int32_t index, const char16_t* name, const std::u16string& target,
                               bool* kept = nullptr);

    // Reads entry index's data, decrypted with the reader's password, to sink, as extraction
    // would: the whole entry, then its CRC-32. Returns:
    //   RC_OK;
    //   RC_BAD_ARGUMENT for an index out of range;
    //   RC_BAD_ENTRY or RC_READ_FAILED when the entry cannot be described (see get_entry_info);
    //   RC_BAD_ENTRY or RC_DATA_FAILED for an unsound span, as extract_entry;
    //   RC_UNSUPPORTED for an entry that is not is_readable_entry;
    //   RC_BAD_PASSWORD when the password is wrong or missing;
    //   RC_CANNOT_OPEN when sink's begin refuses the bytes;
    //   RC_WRITE_FAILED when sink refuses bytes;
    //   RC_DATA_FAILED when the data cannot be read or inflated, end early, or do not give the
    //     recorded CRC-32, or the buffer cannot be allocated (damage_of then says why, when a
    //     method's decoder found the data damaged).
    ResultCode read_entry(std::int32_t index, EntrySink& sink);

    // Why the last entry read (or extracted) failed, in words, when it was entry index and a
    // method's decoder found its data damaged (bzip2's, liblzma's, libzstd's or the Deflate64
    // inflater's reason); "" otherwise.
    const char* damage_of(std::int32_t index) const { return index == damage_index_ ? damage_ : ""; }

    // From now on the bytes read_entry (and so extraction) delivers are told to progress (null:
    // to no one); when it answers false the read stops with RC_DATA_FAILED.
    void set_byte_progress(ByteProgress* progress) { byte_progress_ = progress; }

    const char16_t* base_folder() const { return base_folder_.c_str(); }
    // The lower layer's state while open (null otherwise), for the reader's own tests; callers
    // learn about entries through get_entry_info and read them through read_entry.
    DirectoryCursor* cursor() const { return cursor_.get(); }

private:
    // Gives the file just extracted at target the permissions of its entry: a Unix mode's
    // permission bits as the mode choices allow, or execute for an executable entry.
    void give_permissions(const char16_t* target, const EntryInfo& info) const;
    // The bits of a Unix mode that extraction gives an item: the permissions, and the special
    // bits when the mode choices keep them.
    std::uint32_t kept_mode_bits() const;
    // Moves the cursor to entry index. Returns:
    //   RC_OK;
    //   RC_BAD_ENTRY when its central record cannot be reached or read.
    ResultCode position_cursor(std::int32_t index);
    // Describes entry index and leaves the cursor on it. Returns:
    //   what get_entry_info returns;
    //   RC_BAD_ENTRY (RC_DATA_FAILED when salvaged) for an entry whose span is unsound.
    ResultCode describe_readable(std::int32_t index, EntryInfo* info);
    // Allocates the extraction buffer once; false when memory runs out.
    bool ensure_buffer();
    void capture_current_folder();

    std::unique_ptr<DirectoryCursor> cursor_;
    ByteProgress* byte_progress_ = nullptr;
    EntryInfo cached_entry_{};
    std::int32_t cached_index_ = -1;
    bool wants_password_ = false;
    std::unique_ptr<char[]> password_;
    std::unique_ptr<std::uint8_t[]> extraction_buffer_;
    const char* damage_ = "";  // see damage_of; the decoders' words are static
    std::int32_t damage_index_ = -1;
    std::u16string base_folder_;  // ends in a separator
    // The folders below the base folder that extraction holds open.
    DestinationFolders folders_;
    ExistingFileDecision* existing_file_decision_ = nullptr;
    ModeChoices mode_choices_;
    // The process's umask for give_permissions, asked on its first use.
    static constexpr std::int32_t UMASK_NOT_ASKED = -2;
    mutable std::int32_t umask_ = UMASK_NOT_ASKED;
};

}  // namespace quillon

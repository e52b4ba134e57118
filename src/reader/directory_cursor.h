// The end of central directory record (classic and ZIP64) and the walk through the central
// directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "reader/archive_input.h"
#include "reader/reader_status.h"
#include "reader/zip64_fields.h"
#include "zipformat/records.h"

namespace quillon {

// The end record is searched for in the archive's last END_SEARCH_WINDOW bytes: the fixed
// record plus the longest comment its 16-bit length can announce.
constexpr std::uint32_t END_SEARCH_WINDOW = records::end::FIXED_SIZE + records::end::MAX_COMMENT;

// The fields a local header and its central record both hold, each widened to 32 bits and the
// sizes to 64 bits.
struct HeaderFields {
    std::uint32_t version_needed = 0;
    std::uint32_t flags = 0;
    std::uint32_t method = 0;
    std::uint32_t dos_time_date = 0;  // time in the low 16 bits, date in the high 16 bits
    std::uint32_t crc32 = 0;
    std::uint32_t name_length = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;
};

// The fixed fields of one central directory record, the sizes taken from the ZIP64 extra field
// where the classic field holds its sentinel.
struct DirectoryRecord : HeaderFields {
    std::uint32_t version_made_by = 0;
    std::uint32_t extra_length = 0;
    std::uint32_t comment_length = 0;
    std::uint32_t disk_start = 0;
    std::uint32_t internal_attributes = 0;
    std::uint32_t external_attributes = 0;
};

struct EntryReadState;

// Whether opening falls back to the local headers (see salvage.h) when no end record passes its
// checks or the central directory's first record cannot be read: a download or a save that was
// cut off.
enum class Salvage { No, FromLocalHeaders };

// One entry found by its local header when the central directory could not be used.
struct SalvagedEntry {
    std::string name;    // its first MAX_SALVAGED_NAME bytes (see salvage.h)
    HeaderFields local;  // as the local header gives them, name_length too, or as its data measure
    std::uint64_t local_header_offset = 0;
    // Its data were found whole: sizes from the local header that the file has room for, or
    // the end of its deflate stream (or stored data) matched by its CRC-32.
    bool recovered = false;
};

// The entries salvage_cursor found: one list, read-only once made, shared by every cursor copied
// from the one that found them (so workers hold no copy of their own).
class SalvagedList {
public:
    SalvagedList() = default;
    explicit SalvagedList(std::vector<SalvagedEntry> entries)
        : entries_(std::make_shared<const std::vector<SalvagedEntry>>(std::move(entries))) {}
    bool empty() const { return size() == 0; }
    std::size_t size() const { return entries_ ? entries_->size() : 0; }
    const SalvagedEntry& operator[](std::size_t index) const { return (*entries_)[index]; }

private:
    std::shared_ptr<const std::vector<SalvagedEntry>> entries_;
};

// The reader's position in the central directory. Offsets and sizes are 64-bit: ZIP64 archives
// hold them so, and data before a classic archive near 4 GiB cannot wrap them.
struct DirectoryCursor {
    DirectoryCursor() = default;
    DirectoryCursor(const DirectoryCursor&) = delete;
    DirectoryCursor& operator=(const DirectoryCursor&) = delete;
    // Closes an open entry; the input goes with the cursor.
    ~DirectoryCursor();

    std::unique_ptr<ArchiveInput> input;
    std::uint32_t entry_count = 0;
    std::uint32_t comment_length = 0;  // of the comment that is there (see comment_cut)
    bool comment_cut = false;          // the end record's comment runs past the end of the input
    std::uint64_t bytes_before = 0;    // added to every offset stored in the archive
    std::uint32_t current_index = 0;
    std::uint64_t current_record_position = 0;  // counted like the central directory offset
    bool current_valid = false;
    std::uint64_t end_record_position = 0;
    std::uint64_t directory_size = 0;
    std::uint64_t directory_offset = 0;
    DirectoryRecord record;
    std::uint64_t local_header_offset = 0;
    // Room for the longest extra field, where the ZIP64 values of a header are looked for.
    std::unique_ptr<std::uint8_t[]> extra_buffer;
    EntryReadState* open_entry = nullptr;  // owned; see entry_data.h
    // One flag per entry, set at open: its span overlaps another's or runs past the central
    // directory (see entry_overlap.h), so its data are not its own.
    std::unique_ptr<bool[]> unsound_span;
    // The entries found by salvage_cursor, standing in for the central records; empty when the
    // central directory is read.
    SalvagedList salvaged;
};

// The longest extra field a header can announce (a 16-bit length).
constexpr std::uint32_t MAX_EXTRA_LENGTH = 0xFFFF;

// Position of the end record counted from the archive's first byte: the occurrence of its
// signature nearest the end within END_SEARCH_WINDOW that accept (when given) answers true for;
// -1 when there is none or the input cannot seek or be read. accept may read the input. Reads
// the last 1 KiB first and the rest of the window only when no candidate there is accepted,
// each byte once.
std::int64_t find_end_record(ArchiveInput& input, const std::function<bool(std::uint64_t position)>& accept = {});

// Finds the end record that passes its checks, the nearest the end, and puts a cursor on the
// first central record. An end record passes when its fields can be read, its comment ends
// within the input (a record whose comment runs past the end is taken only when no other
// passes: comment_cut), it names disk 0 and two equal counts, and the central directory ends before
// it. When a ZIP64 end record locator stands right before it, the ZIP64 end record it points to
// (found at the stored offset, or right before the locator when data stand in front of the
// archive) gives the counts, size and offset instead; that record must name disk 0 and two equal
// counts, end before the locator, hold a count that the directory's size has room for and
// that an index can hold, and the central directory must end before it; when it does not, the
// end record is refused if one of its fields holds a ZIP64 sentinel, and stands alone if not. Takes the input in every
// case; null (the input already released) when no end record passes or memory runs out. Walks
// the whole central directory once to mark the entries whose spans are unsound
// (mark_unsound_spans). A count of 0 over a non-empty span is replaced by the number of central
// records that fill the span exactly; when they do not, the archive is damaged: null (or, with
// Salvage::FromLocalHeaders, salvaged). A bad first record does not fail the open: the cursor is then not
// valid. With Salvage::FromLocalHeaders, an archive whose end records do not pass or whose
// first central record cannot be read is salvaged instead (salvage_cursor).
std::unique_ptr<DirectoryCursor> open_cursor(std::unique_ptr<ArchiveInput> input, Salvage salvage = Salvage::No);

// A cursor on the archive that model is open on, read through input (share_input of model's
// input), on its first record: what opening found (the end record, the
// counts, the spans' marks, the salvaged entries) is taken from model instead of being found
// again. Only what open set of model is read, so another thread may move model meanwhile.
// Takes the input in every case; null when memory runs out.
std::unique_ptr<DirectoryCursor> copy_cursor(const DirectoryCursor& model, std::unique_ptr<ArchiveInput> input);

// A cursor on input for entry_count entries, every stored offset counted from the archive's
// first byte with bytes_before added (the input's start offset becomes 0), with room for the
// longest extra field and one unsound-span flag per entry, all clear; on no record yet. Takes
// the input; null when memory runs out. What open_cursor, copy_cursor and salvage_cursor build.
std::unique_ptr<DirectoryCursor> make_cursor(std::unique_ptr<ArchiveInput> input, std::uint64_t bytes_before,
                                             std::uint32_t entry_count);

// Reads the record at the current record position into the cursor's record and local header
// offset, and, when name is given, its first min(name length, name_size - 1) name bytes with a
// terminating zero. A size, the offset or the disk number that holds its sentinel is taken from
// the record's ZIP64 extra field (see apply_zip64_field). A salvaged cursor takes the record
// from its list instead (salvaged_record). On failure the cursor keeps the record it had.
// Returns:
//   STATUS_OK;
//   STATUS_BAD_ARGUMENT without a cursor;
//   STATUS_IO_FAILED when a field, the name or a needed extra field cannot be read;
//   STATUS_BAD_ARCHIVE for a wrong signature or a ZIP64 field too short for its values.
ReaderStatus read_directory_record(DirectoryCursor* cursor, char* name = nullptr, std::size_t name_size = 0);

// Reads the extra field of length bytes at archive-relative offset into the cursor's extra
// buffer and applies its ZIP64 field to *fields (see apply_zip64_field). Returns:
//   STATUS_OK;
//   STATUS_IO_FAILED when the extra field cannot be read in full;
//   STATUS_BAD_ARCHIVE when its ZIP64 field is too short for its values.
ReaderStatus read_zip64_field(DirectoryCursor* cursor, std::uint64_t offset, std::uint32_t length, Zip64Header header,
                              Zip64Fields* fields);

// Moves to the first record and reads it; the current record is valid when that gives STATUS_OK.
// Returns:
//   STATUS_BAD_ARGUMENT without a cursor;
//   else what read_directory_record returns.
ReaderStatus first_entry(DirectoryCursor* cursor);

// Moves to the next record and reads it; a record that fails leaves the cursor on it, not
// valid. Returns:
//   STATUS_BAD_ARGUMENT without a cursor;
//   STATUS_NO_MORE, changing nothing, when the current record is not valid or is the last one;
//   else what read_directory_record returns.
ReaderStatus next_entry(DirectoryCursor* cursor);

// Closes an open entry and releases the cursor with its input (closing an owned handle).
void close_cursor(std::unique_ptr<DirectoryCursor> cursor);

}  // namespace quillon

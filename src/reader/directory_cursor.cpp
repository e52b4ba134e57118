// Finding the end of central directory record and walking the central directory.
//
// The end record is the last thing in an archive, followed only by its comment, so it is
// looked for backwards from the end: first in the last 1 KiB, where it lies unless the comment
// is long, then in the rest of the window (the record plus the longest comment). Each part is
// read once, the later one in front of the first in one buffer, and scanned backwards, so the
// signature nearest the end is tried first; a file that is no archive costs two reads of about
// 65 KiB in all. A comment may hold the signature too, so a candidate whose fields do not hold
// together is passed over and the search goes on further back.
//
// An archive too large for the classic fields puts a ZIP64 end record after its central
// directory and a 20-byte locator pointing to it right before the end record; the ZIP64 record
// then gives the counts, the size and the offset. The end record (or the ZIP64 one) gives where
// the central directory should end; where it ends, that record actually is, and the difference
// is the length of whatever data stands in front of the archive (an executable stub, say),
// added from then on to every stored offset. The locator's own offset is stored the same way,
// so with data in front it points too early; the ZIP64 record is then found right before the
// locator, where every writer puts it.
#include "reader/directory_cursor.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "reader/entry_data.h"
#include "reader/entry_overlap.h"
#include "reader/salvage.h"
#include "zipformat/byte_cursor.h"
#include "zipformat/records.h"

namespace quillon {
namespace {

// The first part of the end search: an archive with a comment of up to about 1,000 bytes.
constexpr std::uint32_t NEAR_END_SEARCH = 1024;
constexpr std::uint32_t SIGNATURE_SIZE = 4;

// Entry indexes are signed 32-bit values.
constexpr std::uint64_t MAX_ENTRY_COUNT = std::numeric_limits<std::int32_t>::max();

bool is_end_signature(const std::uint8_t* at) {
    return at[0] == 0x50 && at[1] == 0x4B && at[2] == 0x05 && at[3] == 0x06;
}

// Where the end records place the central directory.
struct DirectoryPlace {
    std::uint64_t entry_count = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
    std::uint32_t comment_length = 0;  // of the comment that is there
    bool comment_cut = false;          // the comment runs past the end of the input
    std::uint64_t end_position = 0;    // the record the central directory ends at: the end record or the ZIP64 one
};

// How many central records fill the central directory's span exactly, walked from its start by
// their fixed fields' lengths; 0 when a record there has no central signature or the walk does
// not end where the span does, or there are more than an index can hold.
std::uint64_t records_in_span(ArchiveInput& input, std::uint64_t bytes_before, const DirectoryPlace& place) {
    namespace layout = records::central;
    std::uint64_t count = 0;
    std::uint64_t at = place.offset;
    const std::uint64_t end = place.offset + place.size;
    while (at < end && count < MAX_ENTRY_COUNT) {
        std::uint8_t bytes[layout::FIXED_SIZE];
        ByteReader header(bytes, read_record_at(input, bytes_before + at, bytes, sizeof bytes));
        const std::uint32_t signature = header.uint32();
        header.skip(layout::NAME_LENGTH_AT - SIGNATURE_SIZE);
        const std::uint16_t name_length = header.uint16();
        const std::uint16_t extra_length = header.uint16();
        const std::uint16_t comment_length = header.uint16();
        if (!header.ok() || signature != layout::SIGNATURE) return 0;
        at += layout::FIXED_SIZE + static_cast<std::uint64_t>(name_length) + extra_length + comment_length;
        ++count;
    }
    return at == end ? count : 0;
}

// Whether the central directory ends by the record that follows it, counted in the input.
bool directory_ends_in_time(const ArchiveInput& input, const DirectoryPlace& place) {
    if (place.size > std::numeric_limits<std::uint64_t>::max() - place.offset) return false;
    return input.start_offset + place.end_position >= place.offset + place.size;
}

// Reads the ZIP64 end record at position, which must end by limit (position + its fixed size
// is at most limit), into *place; whether it holds together.
bool read_zip64_end(ArchiveInput& input, std::uint64_t position, std::uint64_t limit, DirectoryPlace* place) {
    namespace layout = records::zip64_end;
    std::uint8_t bytes[layout::FIXED_SIZE];
    ByteReader record(bytes, read_record_at(input, position, bytes, sizeof bytes));
    const std::uint32_t signature = record.uint32();
    const std::uint64_t record_size = record.uint64();
    record.skip(4);  // version made by, version needed
    const std::uint32_t disk = record.uint32();
    const std::uint32_t directory_disk = record.uint32();
    const std::uint64_t disk_entries = record.uint64();
    const std::uint64_t total_entries = record.uint64();
    place->size = record.uint64();
    place->offset = record.uint64();
    place->entry_count = disk_entries;
    place->end_position = position;
    const std::uint64_t room = limit - position - layout::RECORD_SIZE_COUNTED_FROM;
    return record.ok() && signature == layout::SIGNATURE &&
           record_size >= layout::FIXED_SIZE - layout::RECORD_SIZE_COUNTED_FROM && record_size <= room && disk == 0 &&
           directory_disk == 0 && disk_entries == total_entries;
}

enum class Zip64End { Absent, Found, Damaged };

// Looks for the ZIP64 end record locator right before the end record at end_position and, when
// it is there, reads the ZIP64 end record into *place.
Zip64End read_zip64_records(ArchiveInput& input, std::uint64_t end_position, DirectoryPlace* place) {
    namespace layout = records::zip64_locator;
    if (end_position < layout::FIXED_SIZE) return Zip64End::Absent;
    const std::uint64_t locator_position = end_position - layout::FIXED_SIZE;
    std::uint8_t bytes[layout::FIXED_SIZE];
    ByteReader locator(bytes, read_record_at(input, locator_position, bytes, sizeof bytes));
    const std::uint32_t signature = locator.uint32();
    const std::uint32_t end_disk = locator.uint32();
    const std::uint64_t stored_offset = locator.uint64();
    const std::uint32_t total_disks = locator.uint32();
    if (!locator.ok() || signature != layout::SIGNATURE) return Zip64End::Absent;
    if (end_disk != 0 || total_disks > 1) return Zip64End::Damaged;
    if (locator_position < records::zip64_end::FIXED_SIZE) return Zip64End::Damaged;
    const std::uint64_t latest = locator_position - records::zip64_end::FIXED_SIZE;
    // At its stored offset, or, with data in front of the archive, right before the locator.
    for (const std::uint64_t position : {stored_offset, latest}) {
        if (position <= latest && read_zip64_end(input, position, locator_position, place)) return Zip64End::Found;
    }
    return Zip64End::Damaged;
}

// Whether an end record's comment may run past the end of the input: a cut comment is taken
// only when no record with its whole comment passes.
enum class CutComment { Refused, Taken };

// Reads the end record candidate at position, and the ZIP64 records when a locator stands
// before it, into *place; whether they pass the checks open_cursor lists.
bool read_directory_place(ArchiveInput& input, std::uint64_t archive_size, std::uint64_t position, CutComment cut,
                          DirectoryPlace* place) {
    std::uint8_t bytes[records::end::FIXED_SIZE];
    ByteReader end(bytes, read_record_at(input, position, bytes, sizeof bytes));
    end.skip(SIGNATURE_SIZE);  // found by the search
    const std::uint16_t disk = end.uint16();
    const std::uint16_t directory_disk = end.uint16();
    const std::uint16_t disk_entries = end.uint16();
    const std::uint16_t total_entries = end.uint16();
    const std::uint32_t size = end.uint32();
    const std::uint32_t offset = end.uint32();
    const std::uint16_t comment_length = end.uint16();
    if (!end.ok()) return false;
    const std::uint64_t comment_room = archive_size - position - records::end::FIXED_SIZE;
    if (comment_length > comment_room && cut == CutComment::Refused) return false;
    // Only what is there of a cut comment can be read.
    place->comment_length = static_cast<std::uint32_t>(std::min<std::uint64_t>(comment_length, comment_room));
    place->comment_cut = comment_length > comment_room;
    switch (read_zip64_records(input, position, place)) {
        case Zip64End::Found:
            return place->entry_count <= MAX_ENTRY_COUNT &&
                   place->entry_count <= place->size / records::central::FIXED_SIZE &&
                   directory_ends_in_time(input, *place);
        case Zip64End::Damaged:
            // Records that need no ZIP64 values may end in the locator's signature by chance (the
            // last central record's name or comment, say): then the classic record stands alone.
            if (disk_entries == records::zip64::COUNT_SENTINEL || total_entries == records::zip64::COUNT_SENTINEL ||
                size == records::zip64::SIZE_SENTINEL || offset == records::zip64::SIZE_SENTINEL) {
                return false;
            }
            break;
        case Zip64End::Absent: break;
    }
    place->entry_count = disk_entries;
    place->size = size;
    place->offset = offset;
    place->end_position = position;
    return disk == 0 && directory_disk == 0 && disk_entries == total_entries && directory_ends_in_time(input, *place);
}

ReaderStatus read_salvaged_record(DirectoryCursor* cursor, char* name, std::size_t name_size) {
    if (cursor->current_index >= cursor->salvaged.size()) return STATUS_BAD_ARCHIVE;
    const SalvagedEntry& entry = cursor->salvaged[cursor->current_index];
    if (name != nullptr && name_size > 0) {
        const std::size_t length = std::min(entry.name.size(), name_size - 1);
        std::memcpy(name, entry.name.data(), length);
        name[length] = '\0';
    }
    cursor->record = salvaged_record(entry);
    cursor->local_header_offset = entry.local_header_offset;
    return STATUS_OK;
}

}  // namespace

DirectoryCursor::~DirectoryCursor() {
    if (open_entry != nullptr) close_entry_data(this);
}

std::int64_t find_end_record(ArchiveInput& input, const std::function<bool(std::uint64_t position)>& accept) {
    std::uint64_t archive_size = 0;
    if (input_archive_size(input, &archive_size) != STATUS_OK) return -1;
    const auto window = static_cast<std::size_t>(std::min<std::uint64_t>(END_SEARCH_WINDOW, archive_size));
    // A file of no more than a signature holds no record.
    if (window <= SIGNATURE_SIZE) return -1;
    // tail[i] is the byte at window_start + i; tail[loaded..] is read.
    std::unique_ptr<std::uint8_t[]> tail(new (std::nothrow) std::uint8_t[window]);
    if (!tail) return -1;
    const std::uint64_t window_start = archive_size - window;
    std::size_t loaded = window;
    for (const std::size_t part : {std::min<std::size_t>(NEAR_END_SEARCH, window), window}) {
        const std::size_t first = window - part;
        if (first >= loaded) continue;
        const std::size_t length = loaded - first;
        if (read_record_at(input, window_start + first, tail.get() + first, length) != length) return -1;
        // Candidates at or after the old start of the read bytes were tried with them.
        const std::size_t top = std::min(loaded, window - SIGNATURE_SIZE + 1);
        loaded = first;
        for (std::size_t at = top; at-- > first;) {
            if (!is_end_signature(tail.get() + at)) continue;
            const std::uint64_t position = window_start + at;
            if (!accept || accept(position)) return static_cast<std::int64_t>(position);
        }
    }
    return -1;
}

std::unique_ptr<DirectoryCursor> open_cursor(std::unique_ptr<ArchiveInput> input, Salvage salvage) {
    const bool may_salvage = salvage == Salvage::FromLocalHeaders;
    std::uint64_t archive_size = 0;
    if (input_archive_size(*input, &archive_size) != STATUS_OK) return nullptr;
    DirectoryPlace place;
    std::int64_t found = -1;
    for (const CutComment cut : {CutComment::Refused, CutComment::Taken}) {
        found = find_end_record(*input, [&](std::uint64_t position) {
            return read_directory_place(*input, archive_size, position, cut, &place);
        });
        if (found >= 0) break;
    }
    if (found < 0) return may_salvage ? salvage_cursor(std::move(input)) : nullptr;

    // How far data in front of the archive shift every stored offset, counted from the input's
    // start.
    const std::uint64_t shift = place.end_position - (place.offset + place.size);
    // A count of 0 over a span that holds records is a count that wrapped or was lost: the
    // records are what the span holds, and a span that holds none whole is damage.
    if (place.entry_count == 0 && place.size > 0) {
        place.entry_count = records_in_span(*input, shift, place);
        if (place.entry_count == 0) return may_salvage ? salvage_cursor(std::move(input)) : nullptr;
    }
    const std::uint64_t start = input->start_offset;
    std::unique_ptr<DirectoryCursor> cursor =
        make_cursor(std::move(input), start + shift, static_cast<std::uint32_t>(place.entry_count));
    if (!cursor) return nullptr;
    cursor->comment_length = place.comment_length;
    cursor->comment_cut = place.comment_cut;
    cursor->end_record_position = static_cast<std::uint64_t>(found);
    cursor->directory_size = place.size;
    cursor->directory_offset = place.offset;
    if (!mark_unsound_spans(cursor.get())) return nullptr;
    if (may_salvage && cursor->entry_count > 0 && !cursor->current_valid) {
        std::unique_ptr<ArchiveInput> again = std::move(cursor->input);
        again->start_offset = start;
        return salvage_cursor(std::move(again));
    }
    return cursor;
}

std::unique_ptr<DirectoryCursor> make_cursor(std::unique_ptr<ArchiveInput> input, std::uint64_t bytes_before,
                                             std::uint32_t entry_count) {
    std::unique_ptr<DirectoryCursor> cursor(new (std::nothrow) DirectoryCursor);
    if (!cursor) return nullptr;
    cursor->extra_buffer.reset(new (std::nothrow) std::uint8_t[MAX_EXTRA_LENGTH]);
    cursor->unsound_span.reset(new (std::nothrow) bool[entry_count]());
    if (!cursor->extra_buffer || !cursor->unsound_span) return nullptr;
    input->start_offset = 0;
    cursor->input = std::move(input);
    cursor->bytes_before = bytes_before;
    cursor->entry_count = entry_count;
    return cursor;
}

std::unique_ptr<DirectoryCursor> copy_cursor(const DirectoryCursor& model, std::unique_ptr<ArchiveInput> input) {
    std::unique_ptr<DirectoryCursor> cursor = make_cursor(std::move(input), model.bytes_before, model.entry_count);
    if (!cursor) return nullptr;
    std::copy_n(model.unsound_span.get(), model.entry_count, cursor->unsound_span.get());
    cursor->salvaged = model.salvaged;
    cursor->comment_length = model.comment_length;
    cursor->comment_cut = model.comment_cut;
    cursor->end_record_position = model.end_record_position;
    cursor->directory_size = model.directory_size;
    cursor->directory_offset = model.directory_offset;
    first_entry(cursor.get());
    return cursor;
}

ReaderStatus read_zip64_field(DirectoryCursor* cursor, std::uint64_t offset, std::uint32_t length, Zip64Header header,
                              Zip64Fields* fields) {
    if (read_record_at(*cursor->input, cursor->bytes_before + offset, cursor->extra_buffer.get(), length) != length) {
        return STATUS_IO_FAILED;
    }
    return apply_zip64_field(cursor->extra_buffer.get(), length, header, fields);
}

ReaderStatus read_directory_record(DirectoryCursor* cursor, char* name, std::size_t name_size) {
    if (cursor == nullptr) return STATUS_BAD_ARGUMENT;
    if (!cursor->salvaged.empty()) return read_salvaged_record(cursor, name, name_size);
    ArchiveInput& input = *cursor->input;
    std::uint8_t bytes[records::central::FIXED_SIZE];
    ByteReader header(
        bytes, read_record_at(input, cursor->bytes_before + cursor->current_record_position, bytes, sizeof bytes));
    DirectoryRecord record;
    Zip64Fields wide;
    const std::uint32_t signature = header.uint32();
    record.version_made_by = header.uint16();
    record.version_needed = header.uint16();
    record.flags = header.uint16();
    record.method = header.uint16();
    record.dos_time_date = header.uint32();  // time, then date: one value with the time in its low half
    record.crc32 = header.uint32();
    wide.compressed_size = header.uint32();
    wide.uncompressed_size = header.uint32();
    record.name_length = header.uint16();
    record.extra_length = header.uint16();
    record.comment_length = header.uint16();
    wide.disk_start = header.uint16();
    record.internal_attributes = header.uint16();
    record.external_attributes = header.uint32();
    wide.local_header_offset = header.uint32();
    ReaderStatus status = header.ok() ? STATUS_OK : STATUS_IO_FAILED;
    if (status == STATUS_OK && signature != records::central::SIGNATURE) status = STATUS_BAD_ARCHIVE;
    if (status == STATUS_OK && name != nullptr && name_size > 0) {
        const std::size_t length = std::min<std::size_t>(record.name_length, name_size - 1);
        const std::size_t got = read_bytes(input, name, 1, length);
        name[got] = '\0';
        if (got != length) status = STATUS_IO_FAILED;
    }
    if (status == STATUS_OK && needs_zip64(wide)) {
        const std::uint64_t extra_offset =
            cursor->current_record_position + records::central::FIXED_SIZE + record.name_length;
        status = read_zip64_field(cursor, extra_offset, record.extra_length, Zip64Header::Central, &wide);
    }
    if (status != STATUS_OK) return status;
    record.compressed_size = wide.compressed_size;
    record.uncompressed_size = wide.uncompressed_size;
    record.disk_start = wide.disk_start;
    cursor->record = record;
    cursor->local_header_offset = wide.local_header_offset;
    return STATUS_OK;
}

ReaderStatus first_entry(DirectoryCursor* cursor) {
    if (cursor == nullptr) return STATUS_BAD_ARGUMENT;
    cursor->current_record_position = cursor->directory_offset;
    cursor->current_index = 0;
    const ReaderStatus status = read_directory_record(cursor);
    cursor->current_valid = status == STATUS_OK;
    return status;
}

ReaderStatus next_entry(DirectoryCursor* cursor) {
    if (cursor == nullptr) return STATUS_BAD_ARGUMENT;
    if (!cursor->current_valid || cursor->current_index + 1 >= cursor->entry_count) return STATUS_NO_MORE;
    const DirectoryRecord& record = cursor->record;
    cursor->current_index += 1;
    cursor->current_record_position += records::central::FIXED_SIZE + static_cast<std::uint64_t>(record.name_length) +
                                       record.extra_length + record.comment_length;
    const ReaderStatus status = read_directory_record(cursor);
    cursor->current_valid = status == STATUS_OK;
    return status;
}

void close_cursor(std::unique_ptr<DirectoryCursor> cursor) { cursor.reset(); }

}  // namespace quillon

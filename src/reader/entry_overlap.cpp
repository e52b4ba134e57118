// Finding unsound spans: one pass for spans that run into the central directory, one sort of
// the others' local header offsets for overlaps.
//
// A span runs from the local header offset over the fixed header, the name and the compressed
// data, with the name length and compressed size of the central record. The extra field is left
// out: only the local header knows its own length, and central and local extra fields differ
// (7-Zip, for one, writes its NTFS times into the central one only), so the central length could
// reach past a folder entry into the next header. Leaving it out makes every span a lower bound
// of the bytes the entry really occupies, so honest archives, whose entries follow one another
// with or without data descriptors between them, never overlap. A data descriptor follows the
// data and does not count either. Offsets as stored are compared: data in front of the archive
// shifts them all alike.
#include "reader/entry_overlap.h"

#include <algorithm>
#include <memory>
#include <new>

#include "reader/directory_cursor.h"
#include "zipformat/records.h"

namespace quillon {

void mark_overlapping_spans(EntrySpan* spans, std::uint32_t count, bool* overlapping) {
    std::sort(spans, spans + count, [](const EntrySpan& a, const EntrySpan& b) {
        return a.start != b.start ? a.start < b.start : a.index < b.index;
    });
    std::uint64_t covered_to = 0;  // the furthest end of the spans before
    for (std::uint32_t i = 0; i < count; ++i) {
        if (spans[i].start < covered_to) overlapping[spans[i].index] = true;
        covered_to = std::max(covered_to, spans[i].end);
    }
}

bool mark_unsound_spans(DirectoryCursor* cursor) {
    const std::uint32_t count = cursor->entry_count;
    bool* unsound = cursor->unsound_span.get();
    std::unique_ptr<EntrySpan[]> spans(new (std::nothrow) EntrySpan[count]);
    if (!spans) return false;

    std::uint32_t read = 0;
    std::uint32_t walked = 0;
    const std::uint64_t limit = cursor->directory_offset;
    // The count bounds the walk: first_entry reads a record even where the end record counts none.
    for (ReaderStatus status = first_entry(cursor); status == STATUS_OK && walked < count;
         status = next_entry(cursor), ++walked) {
        const DirectoryRecord& record = cursor->record;
        const std::uint64_t start = cursor->local_header_offset;
        const std::uint64_t head = records::local::FIXED_SIZE + record.name_length;
        // Compared so that no sum can wrap, whatever the record holds.
        if (start > limit || head > limit - start || record.compressed_size > limit - start - head) {
            unsound[cursor->current_index] = true;
            continue;
        }
        spans[read] = {start, start + head + record.compressed_size, cursor->current_index};
        ++read;
    }
    mark_overlapping_spans(spans.get(), read, unsound);
    first_entry(cursor);
    return true;
}

}  // namespace quillon

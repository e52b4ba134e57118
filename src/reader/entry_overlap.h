// Entries whose bytes are not their own: a local header inside the header or data of another
// entry, or a span that runs into the central directory.
//
// Overlapping zip bombs list many central records whose local headers all lie in one stretch
// of data: either at the same offset (a full overlap) or each inside the data of the one
// before, behind a stored block that "quotes" it (a quoted overlap), so that unpacking writes
// far more than the archive holds. Entries of an honest archive never share bytes, so an
// entry whose local header lies inside another's span is refused instead of extracted. An
// entry whose span reaches past the start of the central directory is damaged itself (its
// sizes or offset are wrong, or they hold a ZIP64 sentinel without the ZIP64 value): it is
// refused too, and left out of the overlap check so that it cannot shadow its neighbours.
#pragma once

#include <cstdint>

namespace quillon {

struct DirectoryCursor;

// Where the central directory places one entry: from its local header to the end of its data.
struct EntrySpan {
    std::uint64_t start = 0;  // the local header offset
    std::uint64_t end = 0;    // one past the last byte of its data
    std::uint32_t index = 0;  // the entry's place in the central directory
};

// Sorts spans by start (then index) and sets overlapping[index] for every span that starts
// inside an earlier span of that order: at the same start as a span of lower index, or before
// the end of any span that starts before it. One sort and one pass. overlapping holds one flag
// per entry index, false on entry.
void mark_overlapping_spans(EntrySpan* spans, std::uint32_t count, bool* overlapping);

// Walks the cursor's central directory once, from its first record while the records can be
// read, and sets the cursor's unsound_span flag (all clear on entry) of every entry whose span
// runs past the start of the central directory (damaged sizes or offset: it shadows nobody) or
// that overlaps another entry (mark_overlapping_spans over the rest). Leaves the cursor on its
// first record again. False when memory runs out.
bool mark_unsound_spans(DirectoryCursor* cursor);

}  // namespace quillon

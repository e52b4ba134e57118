// The first pass of an unpack: which entries the patterns and the select callback take, and the
// totals for progress.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "api/reader_facade.h"
#include "quillon/quillon_c.h"

namespace quillon::capi {

struct Selection {
    std::vector<bool> selected;  // one flag per entry index
    std::uint64_t entries = 0;   // selected
    std::uint64_t bytes = 0;     // of the selected files, uncompressed
    std::vector<bool> pattern_matched;
};

// Fills *selection for archive: an entry is selected when one of patterns matches its name (or
// patterns is empty) and options' select callback, when given, takes it; an entry that cannot
// be described stays selected, so that the report names it. Without patterns and callback the
// totals come from the central directory's sizes alone, leaving the local headers to the
// unpack, so the archive is read once.
void select_entries(ReaderHandle& archive, const quillon_unpack_options& options,
                    const std::vector<std::u16string>& patterns, Selection* selection);

}  // namespace quillon::capi

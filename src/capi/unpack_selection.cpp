// Selecting the entries of an unpack by pattern and callback, and their totals.
#include "capi/unpack_selection.h"

#include "api/path_pattern.h"
#include "capi/entry_view.h"

namespace quillon::capi {
namespace {

// Whether any pattern matches name, each one that does marked in *matched.
bool mark_matches(const std::u16string& name, const std::vector<std::u16string>& patterns, std::vector<bool>* matched) {
    bool any = false;
    // Every pattern is tried even after one has matched, because report_unmatched_patterns later
    // adds an item for each flag still false. Stopping at the first hit would report a second
    // pattern matching the same name as unmatched.
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        if (path_matches(name, patterns[i])) {
            (*matched)[i] = true;
            any = true;
        }
    }
    return any;
}

}  // namespace

void select_entries(ReaderHandle& archive, const quillon_unpack_options& options,
                    const std::vector<std::u16string>& patterns, Selection* selection) {
    EntryInfo info;
    const std::int32_t count = archive.entry_count();
    selection->selected.assign(static_cast<std::size_t>(count), true);
    selection->pattern_matched.assign(patterns.size(), false);
    // Every entry is in; a folder's recorded size is 0.
    if (patterns.empty() && options.select == nullptr) {
        selection->entries = static_cast<std::uint64_t>(count);
        for (std::int32_t i = 0; i < count; ++i) {
            std::uint64_t size = 0;
            // An entry whose size cannot be read stays selected and counted, and just adds nothing
            // to bytes.
            if (archive.recorded_size(i, &size) == RC_OK) selection->bytes += size;
        }
        return;
    }
    std::string name;
    for (std::int32_t i = 0; i < count; ++i) {
        if (archive.entry_info(i, &info) == RC_OK) {
            // The pattern is marked before the callback is asked, so it counts as matched even
            // when select then refuses the entry. mark_matches returns false for an empty list,
            // hence the second test.
            bool chosen = mark_matches(info.name, patterns, &selection->pattern_matched) || patterns.empty();
            if (chosen && options.select != nullptr) {
                quillon_entry entry{};
                entry.size = sizeof entry;
                describe_entry(info, name, &entry);
                chosen = options.select(options.select_context, &entry) != 0;
            }
            selection->selected[static_cast<std::size_t>(i)] = chosen;
            if (chosen && !info.folder) selection->bytes += info.uncompressed_size;
        }
        // This stands outside the RC_OK test so that entries without a description, still true
        // from assign, are counted too.
        if (selection->selected[static_cast<std::size_t>(i)]) ++selection->entries;
    }
}

}  // namespace quillon::capi

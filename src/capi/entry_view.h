// An entry as the C interface shows it: the reader's EntryInfo in a quillon_entry.
#pragma once

#include <cstdint>
#include <string>

#include "quillon/quillon_c.h"
#include "api/entry_description.h"

namespace quillon::capi {

// The QUILLON_ENTRY_* flags of the entry info describes.
std::uint32_t entry_flags(const EntryInfo& info);

// Fills *entry (all but size) from info; entry->name points into name, which receives the
// entry's name in UTF-8 and must outlive the use of *entry.
void describe_entry(const EntryInfo& info, std::string& name, quillon_entry* entry);

}  // namespace quillon::capi

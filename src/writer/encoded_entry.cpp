// Entries encoded away from the archive: read and compressed by a writer of their own, then
// appended in their turn through the same steps as an entry read on the spot, so that the
// archive holds the same bytes whichever way its entries came.
#include "writer/archive_writer.h"

namespace quillon {

void ArchiveWriter::encode_entry(const char16_t* name, const char16_t* location, LocationKind kind,
                                 EncodedSink& sink, EncodedEntry* entry) {
    *entry = EncodedEntry{};
    NamePlan plan;
    entry->opened = plan_name(name, location, kind, plan);
    if (entry->opened != RC_OK) return;
    if (plan.folder) {
        open_folder_source();
    } else {
        entry->opened = open_path_source(location);
        if (entry->opened != RC_OK) {
            entry->system_error = platform::last_error();
            return;
        }
    }
    entry->attributes = entry_attributes_;
    entry->unix_host = entry_unix_host_;
    entry->times = entry_times_;
    entry->source_size = source_size_;

    ResultCode data = RC_OK;
    if (!plan.folder) entry->reused = reusable_entry(plan);
    if (!plan.folder && entry->reused == nullptr) {
        // The sizes the local header will hold bound the data, as when the entry is read on the
        // spot.
        plan_sizes(plan.method);
        encoded_sink_ = &sink;
        // The flags word starts empty, so that it holds exactly the bits the compressor ORs in.
        EntryRecord scratch;
        scratch.method = plan.method;
        data = plan.method == records::METHOD_DEFLATED ? deflate_entry(scratch) : copy_stored();
        entry->compressor_flags = scratch.flags;
        encoded_sink_ = nullptr;
        if (data != RC_OK) entry->system_error = platform::last_error();
    }
    close_source();
    entry->data = data;
    entry->crc32 = entry_crc_;
    entry->bytes_read = bytes_read_;
}

ResultCode ArchiveWriter::append_encoded(const char16_t* name, const char16_t* location, LocationKind kind,
                                         const EncodedEntry& entry, EncodedPieces& pieces) {
    if (sticky_error_ != RC_OK) return RC_EARLIER_FAILURE;
    if (closed_) return RC_CLOSED;
    NamePlan plan;
    if (const ResultCode planned = plan_name(name, location, kind, plan); planned != RC_OK) return planned;
    if (entry.opened != RC_OK) {
        platform::set_last_error(entry.system_error);
        return entry.opened;
    }
    reset_entry();
    if (choices_.store_when_larger) entry_location_ = location;
    entry_attributes_ = entry.attributes;
    entry_unix_host_ = entry.unix_host;
    entry_times_ = entry.times;
    source_size_ = entry.source_size;
    return place_entry(plan, &entry, &pieces);
}

}  // namespace quillon

// Adding one entry: checking its name, settling the local header's size fields, the two
// writes of that header around the entry's data (read now, or encoded elsewhere), and keeping
// the entry's record.
#include <algorithm>
#include <cstdint>
#include <new>

#include "deflate/compressor.h"
#include "writer/archive_writer.h"
#include "writer/header_emitters.h"
#include "writer/stored_extensions.h"

namespace quillon {

ResultCode ArchiveWriter::plan_name(const char16_t* name, const char16_t* location, LocationKind kind,
                                    NamePlan& plan) {
    if (name == nullptr || name[0] == u'\0') return RC_BAD_ARGUMENT;
    std::array<char16_t, NAME_BUFFER_SIZE> working{};
    std::size_t length = 0;
    for (; name[length] != u'\0'; ++length) {
        if (length == MAX_NAME_LENGTH) return RC_BAD_ARGUMENT;
        working[length] = name[length] == u'\\' ? u'/' : name[length];
    }
    plan.folder = kind == LocationKind::None;
    if (!plan.folder && kind != LocationKind::FileName) return RC_BAD_ARGUMENT;
    if (!plan.folder && location == nullptr) return RC_BAD_ARGUMENT;

    // The UTF-8 name with its terminator must fit the 260-byte buffer; a folder's "/" may then
    // take the terminator's place.
    const int converted = platform::utf16_to_utf8(working.data(), -1, plan.utf8.data(), NAME_BUFFER_SIZE);
    if (converted <= 0) return RC_BAD_ARGUMENT;
    plan.length = static_cast<std::uint32_t>(converted - 1);
    if (plan.folder && working[length - 1] != u'/') plan.utf8[plan.length++] = '/';
    const std::u16string_view working_name(working.data(), length);
    const bool stored = plan.folder || choices_.level == STORE_LEVEL || is_stored_extension(working_name) ||
                        (choices_.stores && choices_.stores(working_name));
    plan.method = stored ? records::METHOD_STORED : records::METHOD_DEFLATED;
    return RC_OK;
}

void ArchiveWriter::set_choices(const EntryChoices& choices) {
    choices_ = choices;
    if (choices_.level < STORE_LEVEL || choices_.level > LAST_LEVEL) choices_.level = WRITER_LEVEL;
}

bool ArchiveWriter::plan_sizes(std::uint16_t method) {
    // The local header's size fields are settled before the data are read: 64-bit ones when the
    // largest data the source's size can give do not fit 32 bits. A source of unknown size is
    // planned for 32 bits.
    const std::uint64_t planned = source_size_ > 0 ? static_cast<std::uint64_t>(source_size_) : 0;
    const bool zip64_sizes =
        !fits_classic(method == records::METHOD_STORED ? planned : max_compressed_size(planned));
    size_limit_ = zip64_sizes ? UINT64_MAX : MAX_CLASSIC_VALUE;
    return zip64_sizes;
}

ResultCode ArchiveWriter::add_entry(const char16_t* name, const char16_t* location, LocationKind kind) {
    const ResultCode opened = open_entry(name, location, kind);
    return opened == RC_OK ? add_opened_entry() : opened;
}

ResultCode ArchiveWriter::open_entry(const char16_t* name, const char16_t* location, LocationKind kind) {
    if (sticky_error_ != RC_OK) return RC_EARLIER_FAILURE;
    if (closed_) return RC_CLOSED;
    opened_plan_ = NamePlan{};
    if (const ResultCode planned = plan_name(name, location, kind, opened_plan_); planned != RC_OK) return planned;
    if (opened_plan_.folder) {
        open_folder_source();
        return RC_OK;
    }
    if (choices_.store_when_larger) entry_location_ = location;
    return open_path_source(location);
}

ResultCode ArchiveWriter::add_opened_entry() { return place_entry(opened_plan_, nullptr, nullptr); }

EntryRecord ArchiveWriter::begin_record(const NamePlan& plan, std::uint64_t entry_start) {
    EntryStart start;
    start.name = plan.utf8.data();
    start.name_length = plan.length;
    start.method = plan.method;
    start.zip64_sizes = plan_sizes(plan.method);
    start.source_size = source_size_;
    start.external_attributes = entry_attributes_;
    start.times = has_fixed_times_ ? fixed_times_ : entry_times_;
    start.local_header_offset = entry_start;
    if (marks_entries_) start.mark_level = choices_.level;
    EntryRecord record = start_record(start);
    if (entry_unix_host_) record.version_made_by = VERSION_MADE_BY_UNIX;
    if (!choices_.bare_name.empty() && std::string_view(plan.utf8.data(), plan.length) == choices_.bare_name) {
        record.local_extra_length = 0;
        record.central_extra_length = 0;
    }
    return record;
}

bool ArchiveWriter::grew_when_deflated(const EntryRecord& record) const {
    return choices_.store_when_larger && record.method == records::METHOD_DEFLATED &&
           record.compressed_size >= record.uncompressed_size;
}

ResultCode ArchiveWriter::place_entry(const NamePlan& plan, const EncodedEntry* encoded, EncodedPieces* pieces) {
    const std::uint64_t entry_start = bytes_written_;
    const EarlierEntry* reused = nullptr;
    if (encoded != nullptr) {
        reused = encoded->reused;
    } else if (!plan.folder) {
        reused = reusable_entry(plan);
    }
    // A reused entry keeps its method: the one plan names, or stored for a file that deflate did
    // not shrink (choices_.store_when_larger), which deflating again would not shrink either.
    NamePlan placed = plan;
    if (reused != nullptr) placed.method = reused->method;
    EntryRecord record = begin_record(placed, entry_start);
    ResultCode written = write_entry(record, plan.folder, reused, encoded, pieces);
    // A stream that carries part of the entry already keeps it deflated.
    const bool can_take_back = !streaming_ || handle_position_ <= entry_start;
    if (written == RC_OK && reused == nullptr && grew_when_deflated(record) && can_take_back) {
        // Read the file again into a stored entry in the deflated one's place. The data were
        // read through once, so this happens once per such file, at any thread count.
        take_back_entry(entry_start, RC_OK);
        if (sticky_error_ != RC_OK) return sticky_error_;
        NamePlan stored = plan;
        stored.method = records::METHOD_STORED;
        written = open_path_source(entry_location_.c_str());
        if (written == RC_OK) {
            record = begin_record(stored, entry_start);
            written = write_entry(record, false, nullptr, nullptr, nullptr);
        }
    }
    if (written != RC_OK) return take_back_entry(entry_start, written);
    // The entry counts as added only once all of it is in the file, or in the buffer that a
    // writer gathering entries writes later.
    if (!gathers_entries_ && !flush_output()) return take_back_entry(entry_start, RC_WRITE_FAILED);
    try {
        entries_.push_back(record);
    } catch (const std::bad_alloc&) {
        return take_back_entry(entry_start, RC_WRITE_FAILED);
    }
    if (reused != nullptr) ++reused_entries_;
    return RC_OK;
}

ResultCode ArchiveWriter::write_entry(EntryRecord& record, bool folder, const EarlierEntry* reused,
                                      const EncodedEntry* encoded, EncodedPieces* pieces) {
    if (emit_local_header(record, header_sink, this) != EMIT_OK) {
        close_source();
        return RC_WRITE_FAILED;
    }
    bytes_written_ += local_header_size(record);
    if (sticky_error_ != RC_OK) {
        close_source();
        return sticky_error_;
    }

    ResultCode data = RC_OK;
    if (reused != nullptr) {
        data = copy_reused(*reused, record);
    } else if (encoded != nullptr) {
        data = copy_encoded(*encoded, *pieces, record);
    } else if (!folder) {
        data = record.method == records::METHOD_DEFLATED ? deflate_entry(record) : copy_stored();
    }
    close_source();
    bytes_written_ += compressed_size_;
    if (sticky_error_ != RC_OK) return sticky_error_;
    if (data != RC_OK) return data;

    // The data stage kept both sizes within size_limit_, which the local header holds.
    complete_record(record, entry_crc_, compressed_size_, bytes_read_, streaming_);
    if (streaming_) {
        if (emit_data_descriptor(record, header_sink, this) != EMIT_OK) return RC_WRITE_FAILED;
        bytes_written_ += data_descriptor_size(record);
        return sticky_error_;
    }
    if (!seek_output(record.local_header_offset)) return RC_CANNOT_SEEK;
    if (emit_local_header(record, header_sink, this) != EMIT_OK) return RC_WRITE_FAILED;
    if (!seek_output(bytes_written_)) return RC_CANNOT_SEEK;
    return sticky_error_;
}

ResultCode ArchiveWriter::take_back_entry(std::uint64_t entry_start, ResultCode failure) {
    if (streaming_ && handle_position_ > entry_start) {
        // Part of the entry is in the stream already: the next one follows what was sent.
        buffered_length_ = 0;
        bytes_written_ = output_position_ = handle_position_;
        return failure;
    }
    bytes_written_ = entry_start;
    // What is buffered from entry_start on is this entry's; earlier entries were flushed when
    // they were added, or wait in the buffer before it.
    buffered_length_ = entry_start < buffered_start_
                           ? 0
                           : static_cast<std::uint32_t>(std::min<std::uint64_t>(buffered_length_, entry_start - buffered_start_));
    // Without the way back the position of the next header is unknown: no further entries.
    if (!seek_output(entry_start) && sticky_error_ == RC_OK) sticky_error_ = RC_CANNOT_SEEK;
    return failure;
}

}  // namespace quillon

// Encoding one entry: planning its stored name and method, its first record, and its data as a
// stored copy or a deflate run, with the store-when-larger decision made on the way.
#include "writer/entry_encoder.h"

#include <algorithm>
#include <new>

#include "deflate/spread_compressor.h"
#include "writer/stored_extensions.h"

namespace quillon {

// The compressor is created by the first entry that needs deflating and then kept for later ones,
// so it is released only here. The source may still be open when an entry was opened but never
// encoded.
EntryEncoder::~EntryEncoder() {
    destroy_compressor(compressor_);
    close_source();
}

// A level outside STORE_LEVEL to LAST_LEVEL becomes WRITER_LEVEL in the kept copy, so the
// compressor run and the mark in the record both see the corrected level.
void EntryEncoder::set_settings(const EncoderSettings& settings) {
    settings_ = settings;
    int& level = settings_.choices.level;
    if (level < STORE_LEVEL || level > LAST_LEVEL) level = WRITER_LEVEL;
}

// An unknown size (-1) is planned as 0. A deflated entry is judged by the worst case of its
// output, so a source that fits by itself may still need ZIP64 sizes.
bool needs_zip64_sizes(std::uint16_t method, std::int64_t source_size) {
    const std::uint64_t planned = source_size > 0 ? static_cast<std::uint64_t>(source_size) : 0;
    return !fits_classic(method == records::METHOD_STORED ? planned : max_compressed_size(planned));
}

// Fills only the folder mark, the stored name and the planned method. On failure the entry may be
// partly filled, and open hands the result on in entry.opened.
ResultCode EntryEncoder::plan_name(const char16_t* name, const char16_t* location, LocationKind kind,
                                   EncodedEntry& entry) {
    if (name == nullptr || name[0] == u'\0') return RC_BAD_ARGUMENT;
    std::array<char16_t, NAME_BUFFER_SIZE> working{};
    std::size_t length = 0;
    for (; name[length] != u'\0'; ++length) {
        // A name of exactly MAX_NAME_LENGTH units passes; one more unit is refused. The array
        // starts zeroed, so the copy is terminated without a further write.
        if (length == MAX_NAME_LENGTH) return RC_BAD_ARGUMENT;
        working[length] = name[length] == u'\\' ? u'/' : name[length];
    }
    entry.folder = kind == LocationKind::None;
    if (!entry.folder && kind != LocationKind::FileName) return RC_BAD_ARGUMENT;
    if (!entry.folder && location == nullptr) return RC_BAD_ARGUMENT;

    // The UTF-8 name with its terminator must fit the 260-byte buffer; a folder's "/" may then
    // take the terminator's place.
    const int converted = platform::utf16_to_utf8(working.data(), -1, entry.name.data(), NAME_BUFFER_SIZE);
    if (converted <= 0) return RC_BAD_ARGUMENT;
    // The count includes the terminator: "a/b" converts to 4 and gives a length of 3. As a folder
    // it then becomes "a/b/" with length 4, so readers must go by name_length and not look for a
    // terminator.
    entry.name_length = static_cast<std::uint32_t>(converted - 1);
    if (entry.folder && working[length - 1] != u'/') entry.name[entry.name_length++] = '/';
    const std::u16string_view working_name(working.data(), length);
    const EntryChoices& choices = settings_.choices;
    // The caller's own test runs last, and only for files that nothing before it has already
    // stored.
    const bool stored = entry.folder || choices.level == STORE_LEVEL || is_stored_extension(working_name) ||
                        (choices.stores && choices.stores(working_name));
    entry.method = stored ? records::METHOD_STORED : records::METHOD_DEFLATED;
    return RC_OK;
}

// Starts from a blank entry and a closed source, so nothing of the previous entry carries over.
// The platform's error is taken right after a failed open, before another call can replace it.
ResultCode EntryEncoder::open(const char16_t* name, const char16_t* location, LocationKind kind, EncodedEntry& entry) {
    entry = EncodedEntry{};
    close_source();
    entry.opened = plan_name(name, location, kind, entry);
    if (entry.opened != RC_OK) return entry.opened;
    if (entry.folder) {
        open_folder_source(entry);
    } else {
        entry.opened = open_file_source(location, entry);
        if (entry.opened != RC_OK) entry.system_error = platform::last_error();
    }
    return entry.opened;
}

// Keeps the planned name but forces the stored method, even when the open fails. The result goes
// to the caller alone; entry.opened is not changed here.
ResultCode EntryEncoder::reopen_stored(const char16_t* location, EncodedEntry& entry) {
    close_source();
    const ResultCode opened = open_path_source(location, entry);
    entry.method = records::METHOD_STORED;
    return opened;
}

// Call this once entry.method is final, because the method also decides whether the header makes
// room for ZIP64 sizes. With store_when_larger, hand_held may still change it, but does so before
// the sink gets its first byte.
EntryRecord EntryEncoder::first_record(const EncodedEntry& entry, std::uint64_t entry_start) const {
    EntryStart start;
    start.name = entry.name.data();
    start.name_length = entry.name_length;
    start.method = entry.method;
    start.zip64_sizes = needs_zip64_sizes(entry.method, entry.source_size);
    start.source_size = entry.source_size;
    start.external_attributes = entry.attributes;
    start.times = settings_.has_fixed_times ? settings_.fixed_times : entry.times;
    start.local_header_offset = entry_start;
    if (settings_.marks_entries) start.mark_level = settings_.choices.level;
    EntryRecord record = start_record(start);
    if (entry.unix_host) record.version_made_by = VERSION_MADE_BY_UNIX;
    const std::string& bare = settings_.choices.bare_name;
    // The match is exact, on the stored UTF-8 name. Zero lengths leave both extra fields out of
    // the record.
    if (!bare.empty() && std::string_view(entry.name.data(), entry.name_length) == bare) {
        record.local_extra_length = 0;
        record.central_extra_length = 0;
    }
    return record;
}

void EntryEncoder::encode_entry(const char16_t* name, const char16_t* location, LocationKind kind, EncodedSink& sink,
                                EncodedEntry& entry) {
    if (open(name, location, kind, entry) != RC_OK) return;
    // The data comes from the earlier archive, so the source is closed and the sink is never
    // called.
    if (entry.reused != nullptr) {
        close_source();
        entry.data = RC_OK;
        return;
    }
    encode(entry, sink);
}

// Needs a source opened by open. A folder skips the data stage and leaves the sink untouched.
void EntryEncoder::encode(EncodedEntry& entry, EncodedSink& sink) {
    ResultCode data = RC_OK;
    std::uint16_t flags = 0;
    if (!entry.folder) {
        // The sizes the local header will hold bound the data.
        size_limit_ = needs_zip64_sizes(entry.method, source_size_) ? UINT64_MAX : MAX_CLASSIC_VALUE;
        output_size_ = 0;
        sink_ = &sink;
        if (entry.method == records::METHOD_DEFLATED) {
            holding_ = settings_.choices.store_when_larger && begin_holding(source_size_);
            data = deflate_source(&flags);
            // If stop_holding ended the holding during the run, the output has already gone to the
            // sink as deflated and there is nothing left to choose.
            if (holding_ && data == RC_OK) {
                hand_held(entry);
                // The flag bits describe a deflate run, so they must not stay on an entry that
                // ended up stored.
                if (entry.method == records::METHOD_STORED) flags = 0;
                data = data_failure_;
            }
            holding_ = false;
            // Their room is kept for the next entry: at most about twice DECIDED_WHILE_READ.
            held_source_.clear();
            held_output_.clear();
        } else {
            data = copy_stored();
        }
        sink_ = nullptr;
        // Read before close_source, whose own platform calls could replace the error.
        if (data != RC_OK) entry.system_error = platform::last_error();
    }
    close_source();
    entry.data = data;
    // The checksum and count are read after close_source, which must therefore leave them alone.
    entry.crc32 = crc_;
    entry.bytes_read = bytes_read_;
    entry.compressor_flags = flags;
}

// Reserves room for the whole source and its worst-case output up front. If memory is short, the
// entry is simply deflated without holding.
bool EntryEncoder::begin_holding(std::int64_t source_size) {
    if (source_size < 0 || source_size > DECIDED_WHILE_READ || link_source_) return false;
    const auto size = static_cast<std::size_t>(source_size);
    try {
        held_source_.reserve(size);
        held_output_.reserve(static_cast<std::size_t>(max_compressed_size(size)));
    } catch (const std::bad_alloc&) {
        // Swapping with an empty vector gives the memory back, which clear would not do.
        std::vector<std::uint8_t>().swap(held_source_);
        std::vector<std::uint8_t>().swap(held_output_);
        return false;
    }
    return true;
}

// Holding must end first, or write_data would append the held bytes to their own buffer. The size
// restarts at 0 so they are not counted twice: 1000 held bytes count as 1000 again once the sink
// takes them.
void EntryEncoder::stop_holding() {
    holding_ = false;
    // What was deflated so far goes on as it would have gone without holding.
    output_size_ = 0;
    write_data(held_output_.data(), static_cast<std::uint32_t>(held_output_.size()));
    held_source_.clear();
    held_output_.clear();
}

void EntryEncoder::hand_held(EncodedEntry& entry) {
    holding_ = false;
    output_size_ = 0;
    // A tie is stored: 100 source bytes deflated to 100 are stored, to 99 stay deflated. An empty
    // source is stored too, and the sink gets no call.
    const bool grew = held_output_.size() >= held_source_.size();
    if (grew) {
        // The method changes before the write, so the sink already sees the final one when the
        // data arrives.
        entry.method = records::METHOD_STORED;
        size_limit_ = needs_zip64_sizes(entry.method, source_size_) ? UINT64_MAX : MAX_CLASSIC_VALUE;
    }
    const std::vector<std::uint8_t>& chosen = grew ? held_source_ : held_output_;
    // Both are at most a little over DECIDED_WHILE_READ: one piece.
    write_data(chosen.data(), static_cast<std::uint32_t>(chosen.size()));
}

// The first failure stays in data_failure_ and turns away later writes. Output that reaches
// size_limit_ exactly is still accepted.
bool EntryEncoder::write_data(const std::uint8_t* bytes, std::uint32_t count) {
    if (data_failure_ != RC_OK) return false;
    if (count == 0) return true;
    // Only a source that grew while it was read can give more data than planned.
    if (output_size_ + count > size_limit_) {
        data_failure_ = RC_SIZE_MISMATCH;
        return false;
    }
    if (holding_) {
        held_output_.insert(held_output_.end(), bytes, bytes + count);
        output_size_ += count;
        return true;
    }
    // The bytes usually lie in io_buffer_, which is filled again afterwards, so a sink must copy
    // what it wants to keep.
    if (!sink_->take(bytes, count)) {
        data_failure_ = RC_WRITE_FAILED;
        return false;
    }
    output_size_ += count;
    return true;
}

// A read of 0 ends the loop whatever its cause; data_failure_ alone decides the result.
ResultCode EntryEncoder::copy_stored() {
    for (;;) {
        const std::uint32_t got = read_source(io_buffer_.data(), IO_BUFFER_SIZE);
        if (got == 0 || !write_data(io_buffer_.data(), got)) break;
    }
    return data_failure_;
}

ResultCode EntryEncoder::deflate_source(std::uint16_t* flags) {
    if (compressor_ == nullptr) compressor_ = create_compressor();
    if (compressor_ == nullptr) return RC_WRITE_FAILED;
    CompressionRun run;
    run.owner = this;
    run.read = compressor_read;
    run.flush = compressor_flush;
    run.out_area = io_buffer_.data();
    run.out_capacity = IO_BUFFER_SIZE;
    run.level = settings_.choices.level;
    // Internal attributes 0: the compressor's text detection stays off and the word stays 0.
    std::uint16_t internal_attributes = 0;
    run.internal_attributes = &internal_attributes;
    run.flags = flags;
    const bool spread = spread_helpers_ != nullptr && source_size_ >= SPREAD_THRESHOLD && spread_supported(run);
    const std::uint32_t produced =
        spread ? compress_entry_spread(*compressor_, run, *spread_helpers_) : compress_entry(*compressor_, run);
    // Checked first because a failed write does not stop the run by itself. The count compared
    // next is cut to 32 bits: an output of 4 GiB + 10 bytes is reported as 10 and matches.
    if (data_failure_ != RC_OK) return data_failure_;
    // The run counts its output in 32 bits, which wrap past 4 GiB.
    if (!error_text(*compressor_).empty() || produced != static_cast<std::uint32_t>(output_size_)) {
        return RC_WRITE_FAILED;
    }
    return RC_OK;
}

std::uint32_t EntryEncoder::compressor_read(CompressorState& state, std::uint8_t* destination, std::uint32_t maximum) {
    return static_cast<EntryEncoder*>(compressor_owner(state))->read_source(destination, maximum);
}

void EntryEncoder::compressor_flush(void* encoder, const std::uint8_t* bytes, std::uint32_t& count) {
    // A failed write is remembered by write_data and fails the entry after the run.
    if (count != 0) static_cast<EntryEncoder*>(encoder)->write_data(bytes, count);
    // The count is cleared even after a failed write, so the compressor sees its output area as
    // emptied and can run to its end.
    count = 0;
}

}  // namespace quillon

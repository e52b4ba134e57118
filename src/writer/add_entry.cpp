// Adding one entry: checking its name, settling the local header's size fields, the two
// writes of that header around the entry's data, and keeping the entry's record.
#include <cstdint>
#include <new>

#include "deflate/compressor.h"
#include "writer/archive_writer.h"
#include "writer/header_emitters.h"
#include "writer/stored_extensions.h"

namespace quillon {

ResultCode ArchiveWriter::add_entry(const char16_t* name, const char16_t* location, LocationKind kind) {
    if (sticky_error_ != RC_OK) return RC_EARLIER_FAILURE;
    if (closed_) return RC_CLOSED;
    if (name == nullptr || name[0] == u'\0') return RC_BAD_ARGUMENT;

    std::array<char16_t, NAME_BUFFER_SIZE> working{};
    std::size_t length = 0;
    for (; name[length] != u'\0'; ++length) {
        if (length == MAX_NAME_LENGTH) return RC_BAD_ARGUMENT;
        working[length] = name[length] == u'\\' ? u'/' : name[length];
    }
    const bool folder = kind == LocationKind::None;
    if (!folder && kind != LocationKind::FileName) return RC_BAD_ARGUMENT;
    if (!folder && location == nullptr) return RC_BAD_ARGUMENT;

    // The UTF-8 name with its terminator must fit the 260-byte buffer; a folder's "/" may then
    // take the terminator's place.
    std::array<char, NAME_BUFFER_SIZE> utf8{};
    const int converted = platform::utf16_to_utf8(working.data(), -1, utf8.data(), NAME_BUFFER_SIZE);
    if (converted <= 0) return RC_BAD_ARGUMENT;
    EntryStart start;
    start.name = utf8.data();
    start.name_length = static_cast<std::uint32_t>(converted - 1);
    if (folder && working[length - 1] != u'/') utf8[start.name_length++] = '/';
    const bool stored = folder || is_stored_extension({working.data(), length});
    start.method = stored ? records::METHOD_STORED : records::METHOD_DEFLATED;

    if (folder) {
        open_folder_source();
    } else if (const ResultCode opened = open_path_source(location); opened != RC_OK) {
        return opened;
    }

    // The local header's size fields are settled before the data are read: 64-bit ones when the
    // largest data the source's size can give do not fit 32 bits. A source of unknown size is
    // planned for 32 bits.
    const std::uint64_t planned = source_size_ > 0 ? static_cast<std::uint64_t>(source_size_) : 0;
    start.zip64_sizes = !fits_classic(stored ? planned : max_compressed_size(planned));
    size_limit_ = start.zip64_sizes ? UINT64_MAX : MAX_CLASSIC_VALUE;

    const std::uint64_t entry_start = bytes_written_;
    start.source_size = source_size_;
    start.external_attributes = entry_attributes_;
    start.times = has_fixed_times_ ? fixed_times_ : entry_times_;
    start.local_header_offset = entry_start;
    EntryRecord record = start_record(start);
    if (const ResultCode written = write_entry(record, folder); written != RC_OK) {
        return take_back_entry(entry_start, written);
    }
    // The entry counts as added only once all of it is in the file.
    if (!flush_output()) return take_back_entry(entry_start, RC_WRITE_FAILED);
    try {
        entries_.push_back(record);
    } catch (const std::bad_alloc&) {
        return take_back_entry(entry_start, RC_WRITE_FAILED);
    }
    return RC_OK;
}

ResultCode ArchiveWriter::write_entry(EntryRecord& record, bool folder) {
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
    if (!folder) data = record.method == records::METHOD_DEFLATED ? deflate_entry(record) : copy_stored();
    close_source();
    bytes_written_ += compressed_size_;
    if (sticky_error_ != RC_OK) return sticky_error_;
    if (data != RC_OK) return data;

    // The data stage kept both sizes within size_limit_, which the local header holds.
    complete_record(record, entry_crc_, compressed_size_, bytes_read_);
    if (!seek_output(record.local_header_offset)) return RC_CANNOT_SEEK;
    if (emit_local_header(record, header_sink, this) != EMIT_OK) return RC_WRITE_FAILED;
    if (!seek_output(bytes_written_)) return RC_CANNOT_SEEK;
    return sticky_error_;
}

ResultCode ArchiveWriter::take_back_entry(std::uint64_t entry_start, ResultCode failure) {
    bytes_written_ = entry_start;
    // Every earlier entry was flushed when it was added: what is still buffered is this entry's.
    buffered_length_ = 0;
    // Without the way back the position of the next header is unknown: no further entries.
    if (!seek_output(entry_start) && sticky_error_ == RC_OK) sticky_error_ = RC_CANNOT_SEEK;
    return failure;
}

}  // namespace quillon

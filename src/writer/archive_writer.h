// The archive writer: builds one ZIP archive file in a single forward pass. It owns the output
// (headers, offsets, the central directory, ZIP64); what each entry holds comes from an entry
// encoder (entry_encoder.h): its own for the entries it reads itself, or a worker's, whose
// outcome it appends (append_encoded).
//
// Each entry's local header is written first with flag bit 3 and CRC-32 0, then its data
// (stored, or deflated by the compressor), then the header is written again in place with the
// final CRC-32 and sizes; the record of the entry is kept for the central directory, which
// close_output writes with the end record. An output that cannot seek (a pipe, a device) is
// written as a stream instead: the local header keeps bit 3 and a data descriptor follows the
// data, so nothing is ever written twice. Every value the
// classic 16- and 32-bit fields hold is written there, so an archive below those limits is
// classic throughout; a value past them goes to a ZIP64 field: the sizes of a source that
// might not fit (decided from its size before its local header is written), the offset of a
// local header at or past 4 GiB, the ZIP64 end record for more than 65,535 entries or a
// central directory past 4 GiB. An entry whose name cannot be stored is refused before
// anything of it is written, and an entry that fails after its header was written is taken
// back (the output returns to where it began, and closing cuts whatever it left beyond the
// end record).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "writer/earlier_archive.h"
#include "writer/encoded_entry.h"
#include "writer/entry_encoder.h"
#include "writer/entry_record.h"
#include "zipformat/byte_progress.h"
#include "zipformat/location_kind.h"
#include "zipformat/result_code.h"

namespace quillon {

// Archive bytes gathered before they are written. A small entry's header, data and rewritten
// header all land in it, so the entry reaches the file in one write, with no seek back; larger
// entries are written a buffer at a time.
inline constexpr std::uint32_t OUTPUT_BUFFER_SIZE = 131072;

class ArchiveWriter {
public:
    // A writer with nothing attached.
    ArchiveWriter() = default;
    // A writer is closed before it is destroyed; one that is not gets its output file closed
    // without a central directory.
    ~ArchiveWriter();
    ArchiveWriter(const ArchiveWriter&) = delete;
    ArchiveWriter& operator=(const ArchiveWriter&) = delete;

    // Creates (or truncates) the archive file at file_name, for writing, shared with no one.
    // kind must be LocationKind::FileName. disposition: platform::CREATE_ALWAYS, or
    // platform::CREATE_NEW to refuse a file (or link) already there. Returns:
    //   RC_OK;
    //   RC_NOT_READY when the writer was attached, has failed or was closed before;
    //   RC_BAD_ARGUMENT for another kind or no name;
    //   RC_CANNOT_OPEN when the file cannot be created (an existing file then stays as it was).
    ResultCode open_output(const char16_t* file_name, LocationKind kind,
                           std::uint32_t disposition = platform::CREATE_ALWAYS);

    // Attaches the writer to stream, an open handle that is written in order and never moved
    // (standard output, a pipe, a device), and takes it over: every entry ends in a data
    // descriptor, bit 3 stays set, and close_output neither seeks nor cuts. An entry that fails
    // once some of its bytes left the output buffer cannot be taken back: those bytes stay in
    // the stream, listed by no central record. The stream is closed when it is not taken.
    // Returns:
    //   RC_OK;
    //   RC_NOT_READY as open_output;
    //   RC_BAD_ARGUMENT for no stream;
    //   RC_CANNOT_OPEN when memory runs out.
    ResultCode open_stream(platform::FileHandle stream);

    // True once a write to the archive file (or a move of its position) failed or came back
    // short: no space, a device error. The archive can then not be trusted to be complete.
    bool output_failed() const { return output_failed_; }

    // From now on an added entry may stay in the output buffer, to reach the file with the
    // entries after it in one write, instead of being written before add_entry returns. A
    // failed write may then lose entries already reported added: the writer takes no entry
    // after it (RC_EARLIER_FAILURE) and close_output fails without writing the central
    // directory. For callers that discard the whole archive once output_failed holds.
    void gather_entries() { gathers_entries_ = true; }

    // Makes room at once for count more entries in the list the central directory is written
    // from, for a caller that knows how many it adds, so that the list does not grow by copying
    // itself while they are added. Without memory for it nothing changes.
    void expect_entries(std::size_t count);

    // Appends one entry named name (UTF-16; "\" becomes "/"): kind FileName reads the file at
    // location, kind None adds a folder entry (location unused; "/" is appended to its name).
    // Files are deflated unless is_stored_extension holds for the name. Returns:
    //   RC_OK;
    //   RC_EARLIER_FAILURE once the writer lost its output or its position;
    //   RC_CLOSED after close;
    //   RC_BAD_ARGUMENT for an empty name or one over 259 UTF-16 units or 259 UTF-8 bytes, another
    //     kind, or no location for a file (nothing written);
    //   RC_CANNOT_OPEN when the source cannot be opened or its information read (nothing written);
    //   RC_WRITE_FAILED when a header or data write comes back short, the compressor fails a check,
    //     or the entry list cannot grow;
    //   RC_SIZE_MISMATCH when the source grows while it is read past the 4 GiB its local header
    //     was planned for (a source below that size gets classic 32-bit fields);
    //   RC_SOURCE_UNREADABLE when reading the source fails (the platform's last error tells why);
    //   RC_CANNOT_SEEK when the output cannot be moved to the header for its rewrite.
    // A failed entry keeps no record, and the output position returns to where it began.
    ResultCode add_entry(const char16_t* name, const char16_t* location, LocationKind kind);

    // add_entry in two steps, for a caller that learns the source's size between them:
    // open_entry checks the name and opens the source, writing nothing, and returns as
    // add_entry does for those steps; after RC_OK, opened_source_size is the size the source
    // had when opened (-1 when unknown), and add_opened_entry adds the entry as add_entry does.
    ResultCode open_entry(const char16_t* name, const char16_t* location, LocationKind kind);
    std::int64_t opened_source_size() const { return opened_.source_size; }
    ResultCode add_opened_entry();

    // Appends the entry a worker's encoder described in entry (EntryEncoder::encode_entry of the
    // file at location, with the settings of encoder_settings), with the data that pieces hand
    // over: the same bytes, record and result that add_entry gives for a source that reads as
    // the encoded one did (byte progress is told of the source's bytes as their pieces are
    // written). A deflated entry that grew (store_when_larger, a source too large to be decided
    // while read) is read again here from location, stored. Returns as add_entry.
    ResultCode append_encoded(const char16_t* location, const EncodedEntry& entry, EncodedPieces& pieces);

    // Appends an entry of another archive as it is stored: the length bytes at position of from
    // (its local header, data and whatever follows them up to the next entry), and central_record
    // (its whole central directory header) for the central directory, with its local header
    // offset moved to where the bytes land. Copied entries come after the added ones in the
    // central directory. Returns:
    //   RC_OK;
    //   RC_EARLIER_FAILURE, RC_CLOSED as add_entry;
    //   RC_BAD_ENTRY when the record is too short for its fields, or says its offset is in a
    //     ZIP64 field it lacks (nothing written);
    //   RC_WRITE_FAILED when the copy fails (the writer takes no more entries).
    ResultCode append_copied(platform::FileHandle from, std::uint64_t position, std::uint64_t length,
                             std::vector<std::uint8_t> central_record);
    // Appends the length bytes at position of from as they are, part of no entry (what an
    // archive holds in front of its first entry: an executable stub). Returns as append_copied,
    // without its RC_BAD_ENTRY.
    ResultCode append_bytes(platform::FileHandle from, std::uint64_t position, std::uint64_t length);

    // The archive comment the end record carries (at most records::end::MAX_COMMENT bytes, which
    // the caller checks); none by default.
    void set_comment(std::string comment) { comment_ = std::move(comment); }

    // From now on entries are stored as choices says (see EntryChoices). A level outside
    // STORE_LEVEL to LAST_LEVEL is taken as the default level.
    void set_choices(const EntryChoices& choices);

    // From now on every entry carries times instead of its file's times or the current time
    // (reproducible archives).
    void set_fixed_times(const EntryTimes& times);

    // From now on every entry's central header ends with the writer's mark (the compressor's
    // output generation and level, records::writer_mark), by which a later pack knows what data
    // compressing a file again gives. An entry without the mark is never taken by a later pack.
    void mark_entries() { encoder_.settings().marks_entries = true; }

    // From now on a file whose entry earlier holds as adding the file would write it (see
    // earlier_archive.h) gets that entry's data, copied from earlier's file instead of read and
    // compressed (null: never). earlier must stay as it is while the writer adds entries.
    void reuse_from(const EarlierArchive* earlier) {
        encoder_.settings().earlier = earlier;
        earlier_window_length_ = 0;
    }
    // Entries added with data taken from the earlier archive.
    std::uint64_t reused_entries() const { return reused_entries_; }

    // Sets aside room in the file for count more bytes of archive (platform::reserve_file_space),
    // for a pack that knows about how large its archive grows (a re-pack: the earlier one's
    // size); closing gives back what was not used. Nothing for a stream, or when the system
    // cannot; the platform's last error stays as it was.
    void reserve_output(std::uint64_t count);

    // What the entries' encoders are to be set to, so that an entry encoded elsewhere holds what
    // this writer's own encoder gives (a worker's encoder, whose entries append_encoded appends).
    const EncoderSettings& encoder_settings() const { return encoder_.settings(); }

    // From now on every source's bytes are told to progress as they are read (null: to no one).
    // When it answers false the add fails with RC_DATA_FAILED and the entry is taken back.
    void set_byte_progress(ByteProgress* progress) {
        byte_progress_ = progress;
        encoder_.set_byte_progress(progress);
    }

    // Writes count bytes at the output position, through the output buffer; returns count, or 0
    // when a write of buffered bytes to the file failed (those bytes are then lost). With no
    // output attached: sets the sticky error RC_NOT_READY and returns 0.
    std::uint32_t write_output(const void* bytes, std::uint32_t count);

    // Moves the output position to position (the file follows when buffered bytes are written).
    // With no output attached: sets the sticky error RC_NOT_READY and returns false.
    bool seek_output(std::uint64_t position);

    // Writes the buffered bytes to the file at their place; false when the write fails or comes
    // back short. add_entry flushes before it reports an entry added (unless the writer gathers
    // entries), close_output before it cuts the file.
    bool flush_output();

    // Writes a central directory header per record, then the end records, at the end of the
    // entries, and empties the record list. Returns:
    //   RC_OK;
    //   RC_WRITE_FAILED when a header write comes back short (no header after it is written);
    //   RC_CANNOT_SEEK when the output cannot be moved to the end of the entries.
    ResultCode write_central_directory();

    // Once: writes the central directory, cuts the file behind the end record and closes it.
    // Returns:
    //   RC_OK, also without writing anything when already closed;
    //   what write_central_directory returns, and RC_WRITE_FAILED also when the file cannot be
    //     cut.
    ResultCode close_output();

private:
    class OutputSink;
    // add_entry once its source is open (encoded on the spot), or append_encoded (pieces
    // given): the checks of room, the entry written, a grown one stored after all, its record
    // kept.
    ResultCode place_entry(const char16_t* location, const EncodedEntry& entry, EncodedPieces* pieces);
    // Writes entry at entry_start: its local header, its data (copied from the earlier archive,
    // taken from pieces, or encoded now by encoder_ from opened_), the header rewritten or the
    // data descriptor; record receives what the central directory needs.
    ResultCode write_entry(const EncodedEntry& entry, EncodedPieces* pieces, std::uint64_t entry_start,
                           EntryRecord& record);
    // Writes the first form of record's local header at the output position.
    ResultCode begin_entry(const EntryRecord& record);
    // Whether the entry just written deflated ought to be stored instead (store_when_larger).
    bool grew_when_deflated(const EntryRecord& record) const;
    // The data stage of a reused entry: entry's data copied from the earlier archive.
    ResultCode copy_reused(const EarlierEntry& entry, EntryRecord& record);
    // Points *data at count bytes of the earlier archive from position, read through the window
    // (at most EARLIER_WINDOW_SIZE); false when they cannot be read.
    bool read_earlier(std::uint64_t position, std::uint32_t count, const std::uint8_t** data);
    ResultCode copy_encoded(const EncodedEntry& entry, EncodedPieces& pieces, EntryRecord& record);
    bool write_entry_data(const std::uint8_t* bytes, std::uint32_t count);
    ResultCode take_back_entry(std::uint64_t entry_start, ResultCode failure);
    // Remembers that a write to the file failed or came back short.
    void note_output_failure();

    static std::uint32_t header_sink(void* writer, const std::uint8_t* bytes, std::uint32_t count);

    platform::FileHandle output_ = nullptr;
    ResultCode sticky_error_ = RC_OK;  // first failure that makes further entries impossible
    std::uint64_t bytes_written_ = 0;  // archive bytes accounted for: the output position
    bool closed_ = false;
    bool output_failed_ = false;
    bool gathers_entries_ = false;
    bool streaming_ = false;  // the output is a stream (open_stream): written in order, never moved
    std::vector<EntryRecord> entries_;
    std::vector<std::vector<std::uint8_t>> copied_records_;  // central headers of copied entries
    std::string comment_;
    ByteProgress* byte_progress_ = nullptr;
    std::uint64_t reused_entries_ = 0;
    // earlier_window_length_ bytes of the earlier archive from earlier_window_start_ on, read for
    // buffered copies (EARLIER_WINDOW_SIZE, allocated at the first).
    std::unique_ptr<std::uint8_t[]> earlier_window_;
    std::uint64_t earlier_window_start_ = 0;
    std::uint32_t earlier_window_length_ = 0;
    // Reads and encodes the entries this writer adds itself.
    EntryEncoder encoder_;

    // The entry being added.
    EncodedEntry opened_;            // between open_entry and add_opened_entry: the encoder's plan and facts
    std::u16string entry_location_;  // its file's path, kept to store it after all (store_when_larger)
    std::uint32_t entry_crc_ = 0;
    std::uint64_t bytes_read_ = 0;       // source bytes the entry's data stand for
    std::uint64_t compressed_size_ = 0;  // entry data written so far
    std::uint64_t size_limit_ = 0;       // largest size the entry's local header can hold
    ResultCode data_failure_ = RC_OK;    // first failure of writing the entry's data

    // Output buffer: output_buffer_[0] belongs at file position buffered_start_; the handle
    // stands at handle_position_, and the next byte goes to output_position_.
    std::unique_ptr<std::uint8_t[]> output_buffer_;
    std::uint64_t buffered_start_ = 0;
    std::uint32_t buffered_length_ = 0;
    std::uint64_t handle_position_ = 0;
    std::uint64_t output_position_ = 0;
};

}  // namespace quillon

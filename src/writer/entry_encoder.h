// The entry encoder: turns one file (or folder) into what its entry holds, away from any archive.
//
// It checks the entry's name and plans how it is stored, opens the source and learns its
// attributes, times and size, decides whether an earlier archive's entry may give the data, and
// reads the source into stored or deflated data with their CRC-32 and sizes, handed to a sink as
// they come. The archive (archive_writer.h) owns the output: headers, offsets, the central
// directory. One encoder serves one thread: the archive has one for the entries it reads itself,
// and each packing worker one of its own.
//
// Store when larger: with EntryChoices::store_when_larger, a deflated source of at most
// DECIDED_WHILE_READ bytes is kept as it is read and its deflated data are held back; at its end
// the smaller form goes to the sink, so the file is read once and the decision is made where it
// was encoded. A larger source goes to the sink deflated as it is read; whoever appends it sees
// it grew and has it read again stored.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "deflate/compressor.h"
#include "platform/platform.h"
#include "writer/earlier_archive.h"
#include "writer/encoded_entry.h"
#include "writer/entry_record.h"
#include "writer/entry_times.h"
#include "zipformat/byte_progress.h"
#include "zipformat/location_kind.h"
#include "zipformat/result_code.h"

namespace quillon {

struct CompressorState;
class SpreadHelpers;

// Entries whose source is at least this large are compressed with helpers when the encoder has
// them (set_spread_helpers). Measured with 14 helpers free: from 2 MiB (four 512 KiB chunks) a
// spread run takes 0.38 to 0.54 of one thread's time; at 1 MiB (two chunks) still 0.77 to 0.80, for half
// as much CPU again. A spread run that finds no helper free costs 1 to 7 % over one thread.
inline constexpr std::int64_t SPREAD_THRESHOLD = 2 << 20;

// Size of the encoder's read buffer, which is also the compressor's output area.
inline constexpr std::uint32_t IO_BUFFER_SIZE = 16384;

// Largest source whose store-when-larger decision is made while it is read: it and its deflated
// data are held in memory meanwhile (about twice this per encoder). Most files of a site or a
// source tree are below it; a larger one that deflate does not shrink is read twice.
inline constexpr std::int64_t DECIDED_WHILE_READ = 1 << 20;

// Lowest and highest level an encoder takes: 0 stores every file, 1 to 9 deflate with growing effort.
inline constexpr int STORE_LEVEL = 0;
inline constexpr int LAST_LEVEL = 9;

// How entries are stored. The defaults give what ZipDirectory writes.
struct EntryChoices {
    int level = WRITER_LEVEL;  // STORE_LEVEL to LAST_LEVEL
    // Each file's whole Unix mode (type, permissions, set-id and sticky bits) in the external
    // attributes under host Unix (3), where the platform keeps such modes (POSIX), so that
    // other readers restore 0600 and 0755; folder entries then carry 040755. Elsewhere, and
    // without it, host NTFS (11) with the attributes that entry_times.h gives.
    bool unix_modes = false;
    // A file whose deflated data come out no smaller than the file itself is stored instead.
    bool store_when_larger = false;
    // Files whose entry name (with "/" separators) this answers true for are stored without a
    // deflate run. Called on worker threads too, several at once: it may only read shared data.
    std::function<bool(std::u16string_view)> stores;
    // A symbolic link given as a file's location is stored as a link entry (host Unix, mode
    // 0120777, the target as its data) instead of what it leads to, where the platform keeps
    // links (POSIX).
    bool store_links = false;
    // The entry of this name (UTF-8, "/" separators) carries no extra field in either header, as
    // an ebook's or OpenDocument file's "mimetype" must; its times are the MS-DOS fields' alone.
    std::string bare_name;
};

// Everything that decides what an entry's records and data are besides its source: the same for
// every encoder of one archive.
struct EncoderSettings {
    EntryChoices choices;
    // Every entry carries fixed_times instead of its file's times or the current time.
    bool has_fixed_times = false;
    EntryTimes fixed_times;
    // Every central header ends with the writer's mark (records::writer_mark).
    bool marks_entries = false;
    // Unchanged files take their entry's data from here (null: never); see earlier_archive.h.
    const EarlierArchive* earlier = nullptr;
};

// Whether the local header of an entry of method needs 64-bit size fields: when the largest data
// a source of source_size bytes (-1: unknown, planned as 32 bits) can give do not fit 32 bits.
bool needs_zip64_sizes(std::uint16_t method, std::int64_t source_size);

class EntryEncoder {
public:
    EntryEncoder() = default;
    // Frees the compressor and closes an open source.
    ~EntryEncoder();
    EntryEncoder(const EntryEncoder&) = delete;
    EntryEncoder& operator=(const EntryEncoder&) = delete;

    // From now on entries are encoded as settings say. A level outside STORE_LEVEL to LAST_LEVEL
    // is taken as the default level.
    void set_settings(const EncoderSettings& settings);
    const EncoderSettings& settings() const { return settings_; }
    EncoderSettings& settings() { return settings_; }

    // From now on a deflated source of at least SPREAD_THRESHOLD bytes is compressed on this
    // thread and helpers together, into exactly the bytes one thread writes (null: alone).
    void set_spread_helpers(SpreadHelpers* helpers) { spread_helpers_ = helpers; }
    // From now on every source byte is told to progress as it is read (null: to no one). When
    // it answers false the data stage fails with RC_DATA_FAILED.
    void set_byte_progress(ByteProgress* progress) { byte_progress_ = progress; }

    // Checks name (UTF-16; "\" becomes "/"), location and kind, plans the stored name and method,
    // and opens the source: kind FileName the file at location, kind None a folder (location
    // unused). entry is filled anew with the plan and the source's facts. entry.reused (and
    // entry.method, its method) is set when the earlier archive holds an entry that adding the
    // file gives (earlier_archive.h): when the file's facts, read without opening it, show it
    // unchanged, the file is not opened; with checksums it is opened and read through and back
    // to its start. Returns, and sets as entry.opened:
    //   RC_OK;
    //   RC_BAD_ARGUMENT for an empty name or one over 259 UTF-16 units or 259 UTF-8 bytes,
    //     another kind, or no location for a file;
    //   RC_CANNOT_OPEN when the file cannot be opened or its information read (with
    //     system_error the platform's last error).
    ResultCode open(const char16_t* name, const char16_t* location, LocationKind kind, EncodedEntry& entry);

    // The record of entry, as its first local header at entry_start shows it (see start_record):
    // its name, method, attributes and times as these settings give them.
    EntryRecord first_record(const EncodedEntry& entry, std::uint64_t entry_start) const;

    // After open gave RC_OK: reads the source of an entry not reused to its end, into stored or
    // deflated data handed to sink as they come (never more than the local header of entry's
    // method can hold), and closes it. entry.method is final before the first byte reaches the
    // sink. entry gets the CRC-32 and count of the bytes read, the bits the compressor ORs into
    // the flags word, system_error after a failure, and as entry.data the data stage's result:
    //   RC_OK;
    //   RC_WRITE_FAILED when the sink refuses bytes or the compressor fails a check;
    //   RC_SIZE_MISMATCH when the source grows past what its local header can hold;
    //   RC_SOURCE_UNREADABLE when reading fails;
    //   RC_DATA_FAILED when progress asked to stop.
    void encode(EncodedEntry& entry, EncodedSink& sink);

    // open and encode in one, for a worker: entry holds the whole outcome. The
    // facts of the open are set before the first byte reaches sink.
    void encode_entry(const char16_t* name, const char16_t* location, LocationKind kind, EncodedSink& sink,
                      EncodedEntry& entry);

    // Opens location again for an entry whose deflated data grew: entry gets the file's facts
    // anew and method stored. Returns:
    //   RC_OK;
    //   RC_CANNOT_OPEN when the file cannot be opened or its information read.
    ResultCode reopen_stored(const char16_t* location, EncodedEntry& entry);

    // Bytes read from the source being encoded.
    std::uint64_t source_bytes_read() const { return bytes_read_; }

    // Closes the source opened last, if it is open.
    void close_source();

private:
    // Checks name, location and kind as open does and fills entry's plan.
    ResultCode plan_name(const char16_t* name, const char16_t* location, LocationKind kind, EncodedEntry& entry);
    void reset_source();
    ResultCode open_path_source(const char16_t* path, EncodedEntry& entry);
    // Sets entry's facts (attributes, size, times) from info.
    void take_source_facts(const SourceInformation& info, EncodedEntry& entry);
    // The source of a file entry at path, with entry.reused decided as open describes; returns
    // as open_path_source.
    ResultCode open_file_source(const char16_t* path, EncodedEntry& entry);
    // Whether the file at path, as its facts read without opening it show it, gives an earlier
    // entry unchanged (entry.reused, with the file's facts in entry).
    bool unchanged_earlier_entry(const char16_t* path, EncodedEntry& entry);
    // Sets entry.reused (and entry.method to its method) when the earlier archive holds an entry
    // that adding the file of entry's facts gives. With checksums it reads the open source
    // through and back to its start.
    void find_reusable(EncodedEntry& entry);
    void open_folder_source(EncodedEntry& entry);
    std::uint32_t read_source(std::uint8_t* destination, std::uint32_t maximum);
    // Reads the open source to its end; true when its bytes have crc. The source is then back
    // at its start (a failed move back fails the entry's data).
    bool source_has_crc(std::uint32_t crc);
    ResultCode copy_stored();
    ResultCode deflate_source(std::uint16_t* flags);
    bool write_data(const std::uint8_t* bytes, std::uint32_t count);
    // Holds a deflated run's output and the source it was made of, for store-when-larger; false
    // when memory runs short (the run then goes to the sink as it comes).
    bool begin_holding(std::int64_t source_size);
    // Sends what is held to the sink and stops holding: the source grew past DECIDED_WHILE_READ.
    void stop_holding();
    // The end of a held run: the deflated data, or the source stored when they are no smaller.
    void hand_held(EncodedEntry& entry);

    static std::uint32_t compressor_read(CompressorState& state, std::uint8_t* destination, std::uint32_t maximum);
    static void compressor_flush(void* encoder, const std::uint8_t* bytes, std::uint32_t& count);

    EncoderSettings settings_;
    SpreadHelpers* spread_helpers_ = nullptr;
    ByteProgress* byte_progress_ = nullptr;
    CompressorState* compressor_ = nullptr;

    // The source being encoded.
    platform::FileHandle source_ = nullptr;
    std::string link_target_;                 // a link entry's data (UTF-8), read from memory
    bool link_source_ = false;                // the source is link_target_, not source_
    std::int64_t source_size_ = -1;           // as opened; -1 while unknown
    platform::FileTime source_write_time_{};  // the open source's modification time
    std::uint64_t bytes_read_ = 0;
    std::uint32_t crc_ = 0;
    bool source_ended_ = false;        // the source's end was met: no more reads
    std::uint64_t size_limit_ = 0;     // largest size the entry's local header can hold
    std::uint64_t output_size_ = 0;    // data bytes given to the sink (or held) so far
    ResultCode data_failure_ = RC_OK;  // first failure of reading the source or writing its data
    EncodedSink* sink_ = nullptr;      // while encoding
    // While holding: the source as read and its deflated data so far.
    bool holding_ = false;
    std::vector<std::uint8_t> held_source_;
    std::vector<std::uint8_t> held_output_;

    std::array<std::uint8_t, IO_BUFFER_SIZE> io_buffer_{};
};

}  // namespace quillon

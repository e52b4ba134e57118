// Where an archive's bytes come from: an open file handle, a file opened by name, or a memory
// block, read with positioned reads through read-ahead windows of the input's own, so that
// several inputs (one per worker) may read one handle at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/platform.h"
#include "reader/reader_status.h"
#include "zipformat/location_kind.h"
#include "zipformat/result_code.h"

namespace quillon {

// Bytes one read-ahead window holds. The reader walks two streams through the archive at once,
// the central directory and the entries' local headers and data, so a file input keeps two
// windows: each stream finds its next bytes in its own window, and a run of small entries
// costs one read call per window's worth of headers or data instead of several per entry.
constexpr std::uint32_t INPUT_WINDOW_SIZE = 65536;
constexpr std::size_t INPUT_WINDOWS = 2;

// Whether a file input reads ahead. Unbuffered makes one read call per request, as the tests'
// reference for what buffered reading must give.
enum class InputBuffering { Buffered, Unbuffered };

struct ArchiveInput {
    ArchiveInput() = default;
    ArchiveInput(const ArchiveInput&) = delete;
    ArchiveInput& operator=(const ArchiveInput&) = delete;
    // Closes the handle when the input owns it.
    ~ArchiveInput();

    bool is_file = false;                   // the bytes come from a file handle, not from memory
    bool seekable = false;                  // the handle reported its position; always true for memory
    platform::FileHandle handle = nullptr;  // read only at offsets: its file position is not used
    bool read_error = false;                // a read call failed; never cleared
    std::uint64_t start_offset = 0;         // file position of the archive's first byte; 0 once a cursor is open
    bool owns_handle = false;               // the input opened the file and closes it; an input shared from
                                            // it (share_input) borrows the handle

    const std::uint8_t* memory = nullptr;
    std::uint32_t memory_size = 0;
    std::uint64_t memory_position = 0;

    // Read-ahead (file inputs only; empty when unbuffered). window_bytes[w][0] is the byte at
    // file position window_start[w]; the window used least recently is refilled first.
    std::unique_ptr<std::uint8_t[]> window_bytes[INPUT_WINDOWS];
    std::uint64_t window_start[INPUT_WINDOWS] = {};
    std::uint32_t window_length[INPUT_WINDOWS] = {};
    std::size_t last_window = 0;
    // The read position: the file offset of the next byte requested.
    std::uint64_t position = 0;

    // Read calls made on the handle, so tests can see what the read-ahead saves.
    std::uint64_t file_reads = 0;
};

// Opens an input on location: a platform::FileHandle positioned at the archive's first byte
// (kind FileHandle, not owned), a zero-terminated UTF-16 path (kind FileName, opened for reading
// with read sharing, owned) or size bytes of memory (kind MemoryBlock, not copied, must outlive
// the input). Null on failure. Sets *result:
//   RC_OK;
//   RC_CANNOT_OPEN when the file cannot be opened or memory runs out;
//   RC_BAD_ARGUMENT for another kind or a missing location.
std::unique_ptr<ArchiveInput> open_input(const void* location, std::uint32_t size, LocationKind kind,
                                         ResultCode* result, InputBuffering buffering = InputBuffering::Buffered);

// A second input on the bytes model reads, from the same start, read-ahead as model's: it
// borrows model's handle (model must outlive it) and has windows and a read position of its
// own, so that another thread may read through it while model is used. Null on failure. Sets
// *result:
//   RC_OK;
//   RC_CANNOT_OPEN when memory runs out.
std::unique_ptr<ArchiveInput> share_input(const ArchiveInput& model, ResultCode* result);

// Reads item_size * count bytes at the read position into buffer; returns the number of whole
// items read (fewer at the end of the input or after a failed read, which sets read_error).
std::size_t read_bytes(ArchiveInput& input, void* buffer, std::size_t item_size, std::size_t count);

// Moves the read position to start_offset + offset. Returns:
//   STATUS_OK;
//   STATUS_IO_FAILED for a file that cannot seek or a seek that fails.
ReaderStatus seek_input(ArchiveInput& input, std::uint64_t offset);

// The archive's size: the input's length less the start offset. Moves the read position to the
// end. Returns:
//   STATUS_OK;
//   STATUS_IO_FAILED for a file that cannot seek.
ReaderStatus input_archive_size(ArchiveInput& input, std::uint64_t* size);

// Reads the size bytes of a record's fixed part at offset into bytes, for a ByteReader over the
// bytes read: its fields past them read as 0 and its ok() turns false, so every field of a
// header is read even when the input ends or fails within it. Returns the number of bytes read,
// fewer at the end of the input or after a failed read, 0 when the input cannot seek; zeros
// stand in bytes for the rest. The read position ends after the bytes read.
std::size_t read_record_at(ArchiveInput& input, std::uint64_t offset, std::uint8_t* bytes, std::size_t size);

}  // namespace quillon

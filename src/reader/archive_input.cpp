// Archive input: file or memory, with two read-ahead windows for file inputs.
//
// The reader takes every header's fixed part with one request, and it alternates between
// the central directory and the entries' local headers and data. For a file, each request is
// served from whichever window holds the read position; when none does, the window used least
// recently is refilled there, so each of the two streams keeps its own window and neither
// evicts the other. Requests of a window or more (entry data) go straight from the file into
// the caller's memory once the buffered bytes are used. Every read names its offset
// (platform::read_file_at), so the handle's own position means nothing here and inputs on
// other threads may share the handle. The bytes delivered, the positions and the read-error
// flag are exactly those of reading every request with its own read call.
#include "reader/archive_input.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace quillon {
namespace {

// One read call on the handle at the read position; false when it fails (the flag is then set
// for good). The read position moves past the bytes read.
bool read_handle(ArchiveInput& input, void* buffer, std::uint32_t count, std::uint32_t* done) {
    ++input.file_reads;
    *done = 0;
    if (platform::read_file_at(input.handle, input.position, buffer, count, done)) {
        input.position += *done;
        return true;
    }
    input.read_error = true;
    *done = 0;
    return false;
}

std::size_t read_memory(ArchiveInput& input, std::uint8_t* out, std::size_t total) {
    if (input.memory_position >= input.memory_size) return 0;
    const std::size_t left = static_cast<std::size_t>(input.memory_size - input.memory_position);
    const std::size_t copied = std::min(total, left);
    std::memcpy(out, input.memory + input.memory_position, copied);
    input.memory_position += copied;
    return copied;
}

// The window holding the byte at the read position, or INPUT_WINDOWS when none does.
std::size_t window_at(const ArchiveInput& input) {
    for (std::size_t w = 0; w < INPUT_WINDOWS; ++w) {
        if (input.position >= input.window_start[w] &&
            input.position - input.window_start[w] < input.window_length[w]) {
            return w;
        }
    }
    return INPUT_WINDOWS;
}

// Refills the window used least recently at the read position; returns it, or INPUT_WINDOWS
// when nothing could be read there.
std::size_t refill_window(ArchiveInput& input) {
    const std::size_t w = (input.last_window + 1) % INPUT_WINDOWS;
    const std::uint64_t start = input.position;
    std::uint32_t done = 0;
    read_handle(input, input.window_bytes[w].get(), INPUT_WINDOW_SIZE, &done);
    input.position = start;
    input.window_start[w] = start;
    input.window_length[w] = done;
    return done > 0 ? w : INPUT_WINDOWS;
}

// Reads total bytes from a buffered file input; returns how many arrived.
std::size_t read_windowed(ArchiveInput& input, std::uint8_t* out, std::size_t total) {
    // Header fields come a byte or a word at a time, nearly always from the window used last.
    const std::size_t last = input.last_window;
    if (input.position >= input.window_start[last] &&
        input.position - input.window_start[last] + total <= input.window_length[last]) {
        std::memcpy(out, input.window_bytes[last].get() + (input.position - input.window_start[last]), total);
        input.position += total;
        return total;
    }
    std::size_t copied = 0;
    while (copied < total) {
        std::size_t w = window_at(input);
        const std::size_t wanted = total - copied;
        if (w == INPUT_WINDOWS && wanted >= INPUT_WINDOW_SIZE) {
            const auto chunk =
                static_cast<std::uint32_t>(std::min<std::size_t>(wanted, std::numeric_limits<std::uint32_t>::max()));
            std::uint32_t done = 0;
            read_handle(input, out + copied, chunk, &done);
            copied += done;
            if (done < chunk) break;
            continue;
        }
        if (w == INPUT_WINDOWS) w = refill_window(input);
        if (w == INPUT_WINDOWS) break;
        input.last_window = w;
        const auto offset = static_cast<std::size_t>(input.position - input.window_start[w]);
        const std::size_t take = std::min<std::size_t>(wanted, input.window_length[w] - offset);
        std::memcpy(out + copied, input.window_bytes[w].get() + offset, take);
        input.position += take;
        copied += take;
    }
    return copied;
}

// Reads total bytes from an unbuffered file input, one read call per chunk; returns how many
// arrived.
std::size_t read_unbuffered(ArchiveInput& input, std::uint8_t* out, std::size_t total) {
    std::size_t copied = 0;
    while (copied < total) {
        const auto chunk = static_cast<std::uint32_t>(
            std::min<std::size_t>(total - copied, std::numeric_limits<std::uint32_t>::max()));
        std::uint32_t done = 0;
        const bool ok = read_handle(input, out + copied, chunk, &done);
        copied += done;
        if (!ok || done < chunk) break;
    }
    return copied;
}

bool is_buffered(const ArchiveInput& input) { return input.window_bytes[0] != nullptr; }

// Gives a file input its read-ahead windows; false when memory runs out.
bool make_windows(ArchiveInput& input) {
    for (auto& window : input.window_bytes) {
        window.reset(new (std::nothrow) std::uint8_t[INPUT_WINDOW_SIZE]);
        if (!window) return false;
    }
    return true;
}

}  // namespace

ArchiveInput::~ArchiveInput() {
    if (owns_handle && handle != nullptr) platform::close_file(handle);
}

std::unique_ptr<ArchiveInput> open_input(const void* location, std::uint32_t size, LocationKind kind,
                                         ResultCode* result, InputBuffering buffering) {
    if (location == nullptr ||
        (kind != LocationKind::FileHandle && kind != LocationKind::FileName && kind != LocationKind::MemoryBlock)) {
        *result = RC_BAD_ARGUMENT;
        return nullptr;
    }
    std::unique_ptr<ArchiveInput> input(new (std::nothrow) ArchiveInput);
    if (!input) {
        *result = RC_CANNOT_OPEN;
        return nullptr;
    }
    if (kind == LocationKind::MemoryBlock) {
        input->seekable = true;
        input->memory = static_cast<const std::uint8_t*>(location);
        input->memory_size = size;
        *result = RC_OK;
        return input;
    }
    if (kind == LocationKind::FileName) {
        input->handle =
            platform::open_file(static_cast<const char16_t*>(location), platform::GENERIC_READ,
                                platform::FILE_SHARE_READ, platform::OPEN_EXISTING, platform::FILE_ATTRIBUTE_NORMAL);
        if (input->handle == nullptr) {
            *result = RC_CANNOT_OPEN;
            return nullptr;
        }
        input->owns_handle = true;
    } else {
        // The location of an open handle is the handle itself.
        input->handle = static_cast<platform::FileHandle>(const_cast<void*>(location));
    }
    input->is_file = true;
    std::uint64_t position = 0;
    input->seekable = platform::seek_file(input->handle, 0, platform::FILE_CURRENT, &position);
    input->start_offset = input->seekable ? position : 0;
    input->position = input->start_offset;
    if (buffering == InputBuffering::Buffered && !make_windows(*input)) {
        *result = RC_CANNOT_OPEN;
        return nullptr;
    }
    *result = RC_OK;
    return input;
}

std::unique_ptr<ArchiveInput> share_input(const ArchiveInput& model, ResultCode* result) {
    std::unique_ptr<ArchiveInput> input(new (std::nothrow) ArchiveInput);
    if (!input || (is_buffered(model) && !make_windows(*input))) {
        *result = RC_CANNOT_OPEN;
        return nullptr;
    }
    input->is_file = model.is_file;
    input->seekable = model.seekable;
    input->handle = model.handle;
    input->start_offset = model.start_offset;
    input->position = model.start_offset;
    input->memory = model.memory;
    input->memory_size = model.memory_size;
    *result = RC_OK;
    return input;
}

std::size_t read_bytes(ArchiveInput& input, void* buffer, std::size_t item_size, std::size_t count) {
    if (item_size == 0 || count == 0) return 0;
    const std::size_t total = item_size * count;
    auto* out = static_cast<std::uint8_t*>(buffer);
    if (!input.is_file) return read_memory(input, out, total) / item_size;
    const std::size_t got = is_buffered(input) ? read_windowed(input, out, total) : read_unbuffered(input, out, total);
    return got / item_size;
}

ReaderStatus seek_input(ArchiveInput& input, std::uint64_t offset) {
    if (!input.is_file) {
        input.memory_position = offset;
        return STATUS_OK;
    }
    if (!input.seekable) return STATUS_IO_FAILED;
    const std::uint64_t target = input.start_offset + offset;
    if (target > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return STATUS_IO_FAILED;
    input.position = target;
    return STATUS_OK;
}

ReaderStatus input_archive_size(ArchiveInput& input, std::uint64_t* size) {
    *size = 0;
    if (!input.is_file) {
        input.memory_position = input.memory_size;
        *size = input.memory_size;
        return STATUS_OK;
    }
    std::uint64_t end = 0;
    if (!input.seekable || !platform::seek_file(input.handle, 0, platform::FILE_END, &end)) return STATUS_IO_FAILED;
    input.position = end;
    *size = end >= input.start_offset ? end - input.start_offset : 0;
    return STATUS_OK;
}

std::size_t read_record_at(ArchiveInput& input, std::uint64_t offset, std::uint8_t* bytes, std::size_t size) {
    std::memset(bytes, 0, size);
    if (seek_input(input, offset) != STATUS_OK) return 0;
    return read_bytes(input, bytes, 1, size);
}

}  // namespace quillon

// Archive input: file or memory, with a read-ahead buffer for file inputs.
//
// The reader takes every header field a byte or a word at a time. For a file, each such request
// is served from a page read ahead at the current position; the page is refilled when the
// request runs past its end and forgotten when a seek lands outside it. Requests of a page or
// more (entry data) go straight from the file into the caller's memory once the buffered bytes
// are used. The bytes delivered, the positions and the read-error flag are exactly those of
// reading every request with its own read call.
#include "reader/archive_input.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace quillon {
namespace {

// One read call on the handle; false when it fails (the flag is then set for good).
bool read_handle(ArchiveInput& input, void* buffer, std::uint32_t count, std::uint32_t* done) {
    ++input.file_reads;
    *done = 0;
    if (platform::read_file(input.handle, buffer, count, done)) return true;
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

// Reads total bytes from a file input; returns how many arrived.
std::size_t read_file_input(ArchiveInput& input, std::uint8_t* out, std::size_t total) {
    std::size_t copied = 0;
    if (input.buffer) {
        const std::size_t buffered = input.buffer_length - input.buffer_position;
        copied = std::min(total, buffered);
        std::memcpy(out, input.buffer.get() + input.buffer_position, copied);
        input.buffer_position += static_cast<std::uint32_t>(copied);
    }
    while (copied < total) {
        const std::size_t wanted = total - copied;
        const std::uint32_t chunk =
            static_cast<std::uint32_t>(std::min<std::size_t>(wanted, std::numeric_limits<std::uint32_t>::max()));
        std::uint32_t done = 0;
        if (!input.buffer || chunk >= INPUT_BUFFER_SIZE) {
            // Large request, or no read-ahead: straight into the caller's memory.
            const bool ok = read_handle(input, out + copied, chunk, &done);
            if (input.buffer) {
                input.buffer_start += input.buffer_length + done;
                input.buffer_length = input.buffer_position = 0;
            }
            copied += done;
            if (!ok || done < chunk) break;
            continue;
        }
        input.buffer_start += input.buffer_length;
        input.buffer_length = input.buffer_position = 0;
        const bool ok = read_handle(input, input.buffer.get(), INPUT_BUFFER_SIZE, &done);
        input.buffer_length = done;
        const std::size_t take = std::min<std::size_t>(wanted, done);
        std::memcpy(out + copied, input.buffer.get(), take);
        input.buffer_position = static_cast<std::uint32_t>(take);
        copied += take;
        if (!ok || take < wanted) break;
    }
    return copied;
}

ReaderStatus read_field(ArchiveInput& input, std::uint32_t* value, std::size_t width) {
    std::uint8_t bytes[4] = {0, 0, 0, 0};
    *value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        if (read_bytes(input, &bytes[i], 1, 1) != 1) return STATUS_IO_FAILED;
    }
    for (std::size_t i = width; i-- > 0;) *value = *value << 8 | bytes[i];
    return STATUS_OK;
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
        input->handle = platform::open_file(static_cast<const char16_t*>(location), platform::GENERIC_READ,
                                            platform::FILE_SHARE_READ, platform::OPEN_EXISTING,
                                            platform::FILE_ATTRIBUTE_NORMAL);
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
    input->buffer_start = input->start_offset;
    if (buffering == InputBuffering::Buffered) {
        input->buffer.reset(new (std::nothrow) std::uint8_t[INPUT_BUFFER_SIZE]);
        if (!input->buffer) {
            *result = RC_CANNOT_OPEN;
            return nullptr;
        }
    }
    *result = RC_OK;
    return input;
}

std::size_t read_bytes(ArchiveInput& input, void* buffer, std::size_t item_size, std::size_t count) {
    if (item_size == 0 || count == 0) return 0;
    const std::size_t total = item_size * count;
    auto* out = static_cast<std::uint8_t*>(buffer);
    const std::size_t got = input.is_file ? read_file_input(input, out, total) : read_memory(input, out, total);
    return got / item_size;
}

ReaderStatus seek_input(ArchiveInput& input, std::uint64_t offset) {
    if (!input.is_file) {
        input.memory_position = offset;
        return STATUS_OK;
    }
    if (!input.seekable) return STATUS_IO_FAILED;
    const std::uint64_t target = input.start_offset + offset;
    if (input.buffer && target >= input.buffer_start && target - input.buffer_start <= input.buffer_length) {
        input.buffer_position = static_cast<std::uint32_t>(target - input.buffer_start);
        return STATUS_OK;
    }
    if (target > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ||
        !platform::seek_file(input.handle, static_cast<std::int64_t>(target), platform::FILE_BEGIN, nullptr)) {
        return STATUS_IO_FAILED;
    }
    input.buffer_start = target;
    input.buffer_length = input.buffer_position = 0;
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
    input.buffer_start = end;
    input.buffer_length = input.buffer_position = 0;
    *size = end >= input.start_offset ? end - input.start_offset : 0;
    return STATUS_OK;
}

ReaderStatus read_u16(ArchiveInput& input, std::uint32_t* value) { return read_field(input, value, 2); }
ReaderStatus read_u32(ArchiveInput& input, std::uint32_t* value) { return read_field(input, value, 4); }

}  // namespace quillon

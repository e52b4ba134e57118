// Little-endian cursors over a byte span, so header code reads like the record table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quillon {

// Reads fields in order from a span the caller has checked to be long enough.
class ByteReader {
public:
    ByteReader(const std::uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}

    std::uint8_t uint8() { return bytes_[take(1)]; }
    std::uint16_t uint16() {
        const std::size_t at = take(2);
        return static_cast<std::uint16_t>(bytes_[at] | bytes_[at + 1] << 8);
    }
    std::uint32_t uint32() {
        const std::size_t at = take(4);
        return static_cast<std::uint32_t>(bytes_[at]) | static_cast<std::uint32_t>(bytes_[at + 1]) << 8 |
               static_cast<std::uint32_t>(bytes_[at + 2]) << 16 | static_cast<std::uint32_t>(bytes_[at + 3]) << 24;
    }
    std::uint64_t uint64() {
        const std::uint64_t low = uint32();
        return low | static_cast<std::uint64_t>(uint32()) << 32;
    }
    void skip(std::size_t count) { take(count); }

    std::size_t position() const { return position_; }
    std::size_t remaining() const { return size_ - position_; }
    // False once a read went past the end; such reads give 0.
    bool ok() const { return ok_; }

private:
    // Index of the next count bytes; past the end it fails the cursor and points at a zero.
    std::size_t take(std::size_t count) {
        if (!ok_ || count > size_ - position_) {
            ok_ = false;
            position_ = size_;
            return zero_index();
        }
        const std::size_t at = position_;
        position_ += count;
        return at;
    }
    std::size_t zero_index() {
        bytes_ = zeros_;
        size_ = 0;
        return 0;
    }

    static constexpr std::uint8_t zeros_[4] = {0, 0, 0, 0};
    const std::uint8_t* bytes_;
    std::size_t size_;
    std::size_t position_ = 0;
    bool ok_ = true;
};

// Writes fields in order into a buffer the caller has sized for the record.
class ByteWriter {
public:
    ByteWriter(std::uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}

    void uint8(std::uint8_t value) {
        if (room(1)) bytes_[position_++] = value;
    }
    void uint16(std::uint16_t value) {
        if (!room(2)) return;
        bytes_[position_++] = static_cast<std::uint8_t>(value);
        bytes_[position_++] = static_cast<std::uint8_t>(value >> 8);
    }
    void uint32(std::uint32_t value) {
        if (!room(4)) return;
        for (int shift = 0; shift < 32; shift += 8) bytes_[position_++] = static_cast<std::uint8_t>(value >> shift);
    }
    void uint64(std::uint64_t value) {
        if (!room(8)) return;
        for (int shift = 0; shift < 64; shift += 8) bytes_[position_++] = static_cast<std::uint8_t>(value >> shift);
    }
    void bytes(const void* data, std::size_t count) {
        if (count == 0 || !room(count)) return;
        std::memcpy(bytes_ + position_, data, count);
        position_ += count;
    }

    std::size_t position() const { return position_; }
    // False once a write did not fit; nothing past the buffer is ever written.
    bool ok() const { return ok_; }

private:
    bool room(std::size_t count) {
        if (ok_ && count <= size_ - position_) return true;
        ok_ = false;
        return false;
    }

    std::uint8_t* bytes_;
    std::size_t size_;
    std::size_t position_ = 0;
    bool ok_ = true;
};

}  // namespace quillon

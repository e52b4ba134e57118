// The fields of an extra field block (or of a field whose data are laid out the same way, as
// NTFS attributes are), one at a time: a 2-byte tag, a 2-byte data size, then the data.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "zipformat/byte_cursor.h"
#include "zipformat/records.h"

namespace quillon {

struct ExtraField {
    std::uint16_t tag = 0;
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;     // the data size its header gives
    std::size_t present = 0;  // how much of that lies inside the block: less when the block cuts it
    bool whole() const { return present == size; }
};

class ExtraFieldWalk {
public:
    ExtraFieldWalk(const std::uint8_t* block, std::size_t length) : block_(block), length_(length) {}

    // The next field whose header lies inside the block, into *field; false once none is left
    // (a field the block cuts is the last one).
    bool next(ExtraField* field) {
        if (block_ == nullptr || offset_ + records::extra::HEADER_SIZE > length_) return false;
        ByteReader header(block_ + offset_, records::extra::HEADER_SIZE);
        field->tag = header.uint16();
        field->size = header.uint16();
        const std::size_t data = offset_ + records::extra::HEADER_SIZE;
        field->data = block_ + data;
        field->present = std::min(field->size, length_ - data);
        offset_ = data + field->size;
        return true;
    }

private:
    const std::uint8_t* block_;
    std::size_t length_;
    std::size_t offset_ = 0;
};

}  // namespace quillon

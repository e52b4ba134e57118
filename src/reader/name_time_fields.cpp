// Walking an extra field for the Unicode Path, NTFS and Info-ZIP Unix fields.
#include "reader/name_time_fields.h"

#include "zipformat/byte_cursor.h"
#include "zipformat/crc32.h"
#include "zipformat/extra_fields.h"
#include "zipformat/records.h"
#include "zipformat/time_forms.h"

namespace quillon {
namespace {

struct FieldData {
    const std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
};

// The data of the first field tagged tag that lies whole within extra; none when there is none.
FieldData find_field(const std::uint8_t* extra, std::size_t length, std::uint16_t tag) {
    ExtraFieldWalk walk(extra, length);
    ExtraField field;
    while (walk.next(&field) && field.whole()) {
        if (field.tag == tag) return {field.data, field.size};
    }
    return {};
}

// A reader of the field's data; of no bytes when there is no field (never of a null pointer,
// which a failed read would still index).
ByteReader reader_of(const FieldData& field) {
    static constexpr std::uint8_t nothing[1] = {0};
    return field.bytes != nullptr ? ByteReader(field.bytes, field.size) : ByteReader(nothing, 0);
}

platform::FileTime file_time_of(std::uint64_t ticks) {
    return {static_cast<std::uint32_t>(ticks), static_cast<std::uint32_t>(ticks >> 32)};
}

}  // namespace

std::string_view unicode_path_name(const std::uint8_t* extra, std::size_t length, std::string_view stored_name) {
    const FieldData data = find_field(extra, length, name_time_format::UNICODE_PATH_TAG);
    ByteReader field = reader_of(data);
    const std::uint8_t version = field.uint8();
    const std::uint32_t name_crc = field.uint32();
    if (!field.ok() || version != name_time_format::UNICODE_PATH_VERSION ||
        name_crc != crc32_update(0, stored_name.data(), stored_name.size())) {
        return {};
    }
    return {reinterpret_cast<const char*>(data.bytes + field.position()), field.remaining()};
}

bool read_ntfs_times(const std::uint8_t* extra, std::size_t length, EntryTimes* times) {
    const FieldData ntfs = find_field(extra, length, name_time_format::NTFS_TAG);
    if (ntfs.size < name_time_format::NTFS_RESERVED_SIZE) return false;
    // Its attributes are laid out as extra fields are.
    ExtraFieldWalk walk(ntfs.bytes + name_time_format::NTFS_RESERVED_SIZE,
                        ntfs.size - name_time_format::NTFS_RESERVED_SIZE);
    ExtraField attribute;
    while (walk.next(&attribute)) {
        if (attribute.tag != name_time_format::NTFS_TIMES_TAG || attribute.size < name_time_format::NTFS_TIMES_SIZE) {
            continue;
        }
        ByteReader field(attribute.data, attribute.present);
        const std::uint64_t write = field.uint64();
        const std::uint64_t access = field.uint64();
        const std::uint64_t creation = field.uint64();
        if (!field.ok()) return false;
        *times = {file_time_of(write), file_time_of(access), file_time_of(creation)};
        return true;
    }
    return false;
}

bool read_unix_times(const std::uint8_t* extra, std::size_t length, EntryTimes* times) {
    ByteReader field = reader_of(find_field(extra, length, name_time_format::UNIX_TAG));
    const std::uint32_t access = field.uint32();
    const std::uint32_t write = field.uint32();
    if (!field.ok()) return false;
    times->access = file_time_of_unix(access);
    times->write = file_time_of_unix(write);
    return true;
}

}  // namespace quillon

// The C interface: copies the caller's UTF-16 paths and hands them to the same packing and
// unpacking that the exported class uses.
#include "quillon/quillon_c.h"

#include <cstddef>
#include <string>

#include "api/pack_folder.h"
#include "api/unpack_archive.h"
#include "capi/boundary.h"

namespace {

// uint16_t and char16_t hold the same code units; they are copied one by one, since the two
// types may not alias each other.
std::u16string to_internal(const std::uint16_t* text) {
    std::u16string result;
    for (const std::uint16_t* unit = text; *unit != 0; ++unit) {
        result.push_back(static_cast<char16_t>(*unit));
    }
    return result;
}

}  // namespace

extern "C" std::int32_t quillon_zip_directory(const std::uint16_t* folder_path, const std::uint16_t* archive_path) {
    if (folder_path == nullptr || archive_path == nullptr) return QUILLON_BAD_ARGUMENT;
    return quillon::capi::guarded_or(quillon::PACK_NOT_WRITTEN, [&] {
        const std::u16string folder = to_internal(folder_path);
        const std::u16string archive = to_internal(archive_path);
        return quillon::pack_folder(folder.c_str(), archive.c_str());
    });
}

extern "C" std::int32_t quillon_unzip_file(const std::uint16_t* archive_path, const std::uint16_t* destination_folder,
                                           std::uint16_t* name_buffer, std::uint32_t buffer_size) {
    if (archive_path == nullptr || destination_folder == nullptr) return QUILLON_BAD_ARGUMENT;
    if (name_buffer == nullptr && buffer_size > 0) return QUILLON_BAD_ARGUMENT;
    // A name that does not fit, or a failure, leaves the empty string.
    if (buffer_size > 0) name_buffer[0] = 0;
    return quillon::capi::guarded_or(std::int32_t{0}, [&] {
        const std::u16string archive = to_internal(archive_path);
        const std::u16string destination = to_internal(destination_folder);
        const std::u16string name = quillon::unpack_archive(archive.c_str(), destination.c_str());

        const std::size_t needed = name.size() + 1;
        if (needed > buffer_size) return static_cast<std::int32_t>(needed);
        for (std::size_t i = 0; i < name.size(); ++i) name_buffer[i] = name[i];
        name_buffer[name.size()] = 0;
        return static_cast<std::int32_t>(name.size());
    });
}

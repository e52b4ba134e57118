// Reading back an archive the writer made: a small parser of the classic ZIP layout of its
// own, so the tests check the bytes on disk rather than the writer's view of them.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>


#include "support/test_support.h"

namespace quillon::test {

inline std::uint16_t get16(const Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(b.at(at) | b.at(at + 1) << 8);
}
inline std::uint32_t get32(const Bytes& b, std::size_t at) {
    return static_cast<std::uint32_t>(get16(b, at)) | static_cast<std::uint32_t>(get16(b, at + 2)) << 16;
}
inline Bytes slice(const Bytes& b, std::size_t at, std::size_t count) {
    if (at + count > b.size()) throw std::out_of_range("slice past the end of the archive");
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + count));
}

struct LocalView {
    std::uint32_t signature, crc32, compressed_size, uncompressed_size;
    std::uint16_t version_needed, flags, method, dos_time, dos_date, name_length, extra_length;
    std::string name;
    Bytes extra;
    std::size_t data_offset;
};

struct CentralView {
    std::uint32_t signature, crc32, compressed_size, uncompressed_size, external_attributes, local_offset;
    std::uint16_t version_made_by, version_needed, flags, method, dos_time, dos_date, name_length, extra_length,
        comment_length, disk_start, internal_attributes;
    std::string name;
    Bytes extra;
};

struct EndView {
    std::uint32_t signature, directory_size, directory_offset;
    std::uint16_t disk, directory_disk, disk_records, total_records, comment_length;
};

struct ArchiveView {
    EndView end;
    std::vector<CentralView> central;
    std::vector<LocalView> local;  // the local header each central record points to
};

inline LocalView read_local(const Bytes& b, std::size_t at) {
    LocalView v{};
    v.signature = get32(b, at);
    v.version_needed = get16(b, at + 4);
    v.flags = get16(b, at + 6);
    v.method = get16(b, at + 8);
    v.dos_time = get16(b, at + 10);
    v.dos_date = get16(b, at + 12);
    v.crc32 = get32(b, at + 14);
    v.compressed_size = get32(b, at + 18);
    v.uncompressed_size = get32(b, at + 22);
    v.name_length = get16(b, at + 26);
    v.extra_length = get16(b, at + 28);
    const Bytes name = slice(b, at + 30, v.name_length);
    v.name.assign(name.begin(), name.end());
    v.extra = slice(b, at + 30 + v.name_length, v.extra_length);
    v.data_offset = at + 30 + v.name_length + v.extra_length;
    return v;
}

// Parses an archive that ends with a comment-less end record; throws std::out_of_range when a
// record runs past the end of the bytes.
inline ArchiveView inspect_archive(const Bytes& b) {
    ArchiveView view{};
    if (b.size() < 22) throw std::out_of_range("shorter than an end record");
    const std::size_t end = b.size() - 22;
    view.end.signature = get32(b, end);
    view.end.disk = get16(b, end + 4);
    view.end.directory_disk = get16(b, end + 6);
    view.end.disk_records = get16(b, end + 8);
    view.end.total_records = get16(b, end + 10);
    view.end.directory_size = get32(b, end + 12);
    view.end.directory_offset = get32(b, end + 16);
    view.end.comment_length = get16(b, end + 20);
    std::size_t at = view.end.directory_offset;
    for (std::uint32_t i = 0; i < view.end.total_records; ++i) {
        CentralView c{};
        c.signature = get32(b, at);
        c.version_made_by = get16(b, at + 4);
        c.version_needed = get16(b, at + 6);
        c.flags = get16(b, at + 8);
        c.method = get16(b, at + 10);
        c.dos_time = get16(b, at + 12);
        c.dos_date = get16(b, at + 14);
        c.crc32 = get32(b, at + 16);
        c.compressed_size = get32(b, at + 20);
        c.uncompressed_size = get32(b, at + 24);
        c.name_length = get16(b, at + 28);
        c.extra_length = get16(b, at + 30);
        c.comment_length = get16(b, at + 32);
        c.disk_start = get16(b, at + 34);
        c.internal_attributes = get16(b, at + 36);
        c.external_attributes = get32(b, at + 38);
        c.local_offset = get32(b, at + 42);
        const Bytes name = slice(b, at + 46, c.name_length);
        c.name.assign(name.begin(), name.end());
        c.extra = slice(b, at + 46 + c.name_length, c.extra_length);
        at += 46u + c.name_length + c.extra_length + c.comment_length;
        view.local.push_back(read_local(b, c.local_offset));
        view.central.push_back(std::move(c));
    }
    return view;
}

// The stored bytes of entry i (its compressed data).
inline Bytes entry_data(const Bytes& archive, const ArchiveView& view, std::size_t i) {
    return slice(archive, view.local.at(i).data_offset, view.central.at(i).compressed_size);
}

}  // namespace quillon::test

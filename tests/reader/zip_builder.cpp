// Archives built by hand for the reader's tests.
#include "reader/zip_builder.h"

#include <ctime>
#include <stdexcept>
#include <utility>

#include <zlib.h>

namespace quillon::test {

// Lays out a complete ZIP archive in one growing byte vector: the prefix, each entry's local
// header and data, the central directory, then the end records. The put helpers write the low byte
// first and build on one another, so put16 silently drops everything above bit 15 of its value.
// build_zip makes two passes over the entries. The first records the CRC, size, offset and final
// flags of each entry, and the second repeats them in the central directory. The positions it
// returns let mess_with_headers find both headers of an entry later, while the remaining helpers
// make extra fields or convert timestamps to Unix seconds.
void put16(Bytes& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}
void put32(Bytes& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}
void put64(Bytes& out, std::uint64_t value) {
    put32(out, static_cast<std::uint32_t>(value));
    put32(out, static_cast<std::uint32_t>(value >> 32));
}
void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }
void append(Bytes& out, const std::string& more) { out.insert(out.end(), more.begin(), more.end()); }

namespace {

// Traditional PKWARE encryption, written here from the application note independently of the
// reader's decryption.
struct Cipher {
    // Fixed starting state of the cipher; the password bytes must go through update before the
    // first encrypt call.
    std::uint32_t k0 = 0x12345678, k1 = 0x23456789, k2 = 0x34567890;
    // One byte of the reflected CRC-32, without the inversion before and after that zlib's crc32
    // applies, so crc_step(0, 1) gives 0x77073096.
    static std::uint32_t crc_step(std::uint32_t reg, std::uint8_t byte) {
        reg ^= byte;
        for (int bit = 0; bit < 8; ++bit) reg = (reg & 1) ? (reg >> 1) ^ 0xEDB88320u : reg >> 1;
        return reg;
    }
    // The three steps are chained: k1 takes the low byte of the new k0, and k2 takes the top byte
    // of the new k1. Reordering them would give a different keystream.
    void update(std::uint8_t plain) {
        k0 = crc_step(k0, plain);
        k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1;
        k2 = crc_step(k2, static_cast<std::uint8_t>(k1 >> 24));
    }
    std::uint8_t encrypt(std::uint8_t plain) {
        const std::uint32_t t = (k2 | 2) & 0xFFFF;
        const auto cipher = static_cast<std::uint8_t>(plain ^ ((t * (t ^ 1)) >> 8));
        // The keys advance with the plain byte, and only after the keystream byte has been taken
        // from k2, so a decryptor can follow by updating with each byte it recovers.
        update(plain);
        return cipher;
    }
};

}  // namespace

Bytes deflate_raw(const Bytes& data) {
    z_stream stream{};
    // Negative window bits make zlib leave out its own header and checksum, which is the bare
    // stream that ZIP method 8 holds.
    if (deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // The output is sized for the worst case up front, because the single Z_FINISH call below must
    // reach the end of the stream; anything less throws.
    Bytes out(deflateBound(&stream, static_cast<uLong>(data.size())) + 16);
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

Bytes zip64_field(const std::vector<std::uint64_t>& values) {
    Bytes field;
    put16(field, 0x0001);
    // The size counts only the values, not the four bytes of id and size: three values give 24 in
    // a field of 28 bytes.
    put16(field, static_cast<std::uint32_t>(8 * values.size()));
    for (std::uint64_t value : values) put64(field, value);
    return field;
}

BuiltArchive build_zip(const std::vector<BuildEntry>& entries, const Bytes& archive_comment, const Bytes& prefix,
                       Zip64End zip64_end) {
    BuiltArchive built;
    Bytes& out = built.bytes;
    out = prefix;
    built.archive_start = prefix.size();
    struct Written {
        std::uint32_t crc, compressed, offset;
        std::uint16_t flags;
    };
    std::vector<Written> written;
    for (const BuildEntry& entry : entries) {
        const std::uint32_t crc =
            entry.crc_zero
                ? 0
                : static_cast<std::uint32_t>(crc32(0, entry.data.data(), static_cast<uInt>(entry.data.size())));
        // stored_data wins over method, but only when it has bytes; an empty one falls through to
        // deflating or copying data.
        Bytes payload = !entry.stored_data.empty() ? entry.stored_data
                        : entry.method == 8        ? deflate_raw(entry.data)
                                                   : entry.data;
        // A copy, since the password adds bit 0; the copy goes into written so that the central
        // header shows the same flags as the local one.
        std::uint16_t flags = entry.flags;
        if (entry.password) {
            flags |= 0x0001;
            Cipher cipher;
            for (const char* c = entry.password; *c != 0; ++c) cipher.update(static_cast<std::uint8_t>(*c));
            Bytes sealed;
            const Bytes header = random_bytes(11, crc ^ 0x5A5A5A5A);
            for (std::uint8_t b : header) sealed.push_back(cipher.encrypt(b));
            // The last of the encryption header's bytes lets a reader test the password early.
            // With flag bit 3 it is the high byte of the DOS time (0x64 for SAMPLE_DOS_TIME,
            // 0x645C), otherwise the high byte of the CRC, which is 0 under crc_zero.
            const auto check = static_cast<std::uint8_t>((flags & 0x0008) ? entry.dos_time >> 8 : crc >> 24);
            sealed.push_back(cipher.encrypt(check));
            for (std::uint8_t b : payload) sealed.push_back(cipher.encrypt(b));
            payload = sealed;
        }
        // Taken after encryption, so the compressed size includes the encryption header.
        const auto compressed = static_cast<std::uint32_t>(payload.size());
        // Offsets written into the archive count from archive_start, while those returned in built
        // count from the start of bytes. Behind a 100-byte prefix the first entry has offset 0
        // here and 100 in local_offsets.
        const auto offset = static_cast<std::uint32_t>(out.size() - built.archive_start);
        built.local_offsets.push_back(out.size());
        put32(out, 0x04034B50);
        put16(out, 20);
        put16(out, flags);
        put16(out, entry.method);
        put16(out, entry.dos_time);
        put16(out, entry.dos_date);
        Bytes local_extra = entry.local_extra;
        if (entry.zip64_local) {
            // The uncompressed size comes first in the ZIP64 field, the reverse of the order in
            // the header itself.
            Bytes field = zip64_field({entry.data.size(), compressed});
            field.insert(field.end(), local_extra.begin(), local_extra.end());
            local_extra = field;
        }
        const std::uint32_t local_uncompressed = static_cast<std::uint32_t>(entry.data.size());
        // zero_local_sizes takes precedence over zip64_local in these three fields, though the
        // ZIP64 extra field is still written.
        put32(out, entry.zero_local_sizes ? 0 : crc);
        put32(out, entry.zero_local_sizes ? 0 : entry.zip64_local ? 0xFFFFFFFF : compressed);
        put32(out, entry.zero_local_sizes ? 0 : entry.zip64_local ? 0xFFFFFFFF : local_uncompressed);
        put16(out, static_cast<std::uint32_t>(entry.name.size()));
        put16(out, static_cast<std::uint32_t>(local_extra.size()));
        append(out, entry.name);
        append(out, local_extra);
        built.data_offsets.push_back(out.size());
        append(out, payload);
        // The descriptor depends on this switch alone; flag bit 3 is not set here, so the caller
        // puts it in flags.
        if (entry.data_descriptor) {
            put32(out, 0x08074B50);
            put32(out, crc);
            put32(out, compressed);
            put32(out, static_cast<std::uint32_t>(entry.data.size()));
        }
        written.push_back({crc, compressed, offset, flags});
    }
    const auto directory_offset = static_cast<std::uint32_t>(out.size() - built.archive_start);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const BuildEntry& entry = entries[i];
        built.central_offsets.push_back(out.size());
        put32(out, 0x02014B50);
        put16(out, entry.made_by);
        put16(out, 20);
        put16(out, written[i].flags);
        put16(out, entry.method);
        put16(out, entry.dos_time);
        put16(out, entry.dos_date);
        Bytes central_extra = entry.central_extra;
        if (entry.zip64_central) {
            Bytes field = zip64_field({entry.data.size(), written[i].compressed, written[i].offset});
            field.insert(field.end(), central_extra.begin(), central_extra.end());
            central_extra = field;
        }
        const bool wide = entry.zip64_central;
        put32(out, written[i].crc);
        put32(out, wide ? 0xFFFFFFFF : written[i].compressed);
        put32(out, wide ? 0xFFFFFFFF : static_cast<std::uint32_t>(entry.data.size()));
        put16(out, static_cast<std::uint32_t>(entry.name.size()));
        put16(out, static_cast<std::uint32_t>(central_extra.size()));
        put16(out, static_cast<std::uint32_t>(entry.comment.size()));
        put16(out, 0);
        put16(out, 0);
        put32(out, entry.external);
        put32(out, wide ? 0xFFFFFFFF : written[i].offset);
        append(out, entry.name);
        append(out, central_extra);
        append(out, entry.comment);
    }
    // Must be computed before any end record is appended, as it measures from the directory's
    // start to the current end of out.
    const auto directory_size = static_cast<std::uint32_t>(out.size() - built.archive_start - directory_offset);
    const bool zip64 = zip64_end == Zip64End::Yes;
    if (zip64) {
        built.zip64_end_offset = out.size();
        put32(out, 0x06064B50);
        put64(out, 44);  // the record's size after this field, without extensible data
        put16(out, 45);
        put16(out, 45);
        put32(out, 0);
        put32(out, 0);
        put64(out, entries.size());
        put64(out, entries.size());
        put64(out, directory_size);
        put64(out, directory_offset);
        built.locator_offset = out.size();
        put32(out, 0x07064B50);
        put32(out, 0);
        // The locator points at the ZIP64 end record relative to archive_start, like the other
        // stored offsets.
        put64(out, built.zip64_end_offset - built.archive_start);
        put32(out, 1);
    }
    built.end_offset = out.size();
    put32(out, 0x06054B50);
    put16(out, 0);
    put16(out, 0);
    put16(out, zip64 ? 0xFFFF : static_cast<std::uint32_t>(entries.size()));
    put16(out, zip64 ? 0xFFFF : static_cast<std::uint32_t>(entries.size()));
    put32(out, zip64 ? 0xFFFFFFFF : directory_size);
    put32(out, zip64 ? 0xFFFFFFFF : directory_offset);
    put16(out, static_cast<std::uint32_t>(archive_comment.size()));
    append(out, archive_comment);
    return built;
}

// The positions come from built, so bytes must still have that archive's layout. An entry index
// out of range throws from at().
Bytes mess_with_headers(Bytes bytes, const BuiltArchive& built, std::size_t entry, HeaderField field,
                        const Bytes& replacement) {
    bytes = mess_with(std::move(bytes), built.local_offsets.at(entry) + field.local_at, replacement);
    return mess_with(std::move(bytes), built.central_offsets.at(entry) + field.central_at, replacement);
}

Bytes timestamp_field(std::uint8_t flags, std::uint16_t data_size, const std::vector<std::int32_t>& times) {
    Bytes field;
    put16(field, 0x5455);
    // Written as given, not derived from times, so a test can make the two disagree; one time with
    // its flags byte matches a size of 5.
    put16(field, data_size);
    field.push_back(flags);
    for (std::int32_t t : times) put32(field, static_cast<std::uint32_t>(t));
    return field;
}

// A FILETIME counts 100-nanosecond ticks from 1601: dividing by 10000000 gives whole seconds, and
// 11644473600 is the seconds from 1601 to 1970. High 0x019DB1DE with low 0xD53E8000 gives 0.
std::int64_t unix_seconds(std::uint32_t low, std::uint32_t high) {
    const std::uint64_t ticks = static_cast<std::uint64_t>(high) << 32 | low;
    return static_cast<std::int64_t>(ticks / 10000000) - 11644473600LL;
}

std::int64_t dos_local_to_unix(std::uint16_t date, std::uint16_t time) {
    std::tm tm{};
    // DOS years count from 1980 and tm_year from 1900; SAMPLE_DOS_DATE holds 40, giving 120 for
    // 2020.
    tm.tm_year = (date >> 9) + 80;
    tm.tm_mon = ((date >> 5) & 0x0F) - 1;
    tm.tm_mday = date & 0x1F;
    tm.tm_hour = time >> 11;
    tm.tm_min = (time >> 5) & 0x3F;
    // DOS time keeps seconds in steps of two, so 28 stands for 56 and odd seconds cannot occur.
    tm.tm_sec = 2 * (time & 0x1F);
    // Leaves it to mktime to decide whether daylight saving time applied on that date.
    tm.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&tm));
}

}  // namespace quillon::test

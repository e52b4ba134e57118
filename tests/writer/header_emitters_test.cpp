// The writer's headers byte for byte: the local header's first and final forms, the central
// record and the end records, classic and with the ZIP64 fields for values past the 16- and
// 32-bit fields, each handed to the sink in one piece and every byte checked.
#include <gtest/gtest.h>

#include <cstring>

#include "support/test_support.h"
#include "writer/archive_inspection.h"
#include "writer/entry_record.h"
#include "writer/header_emitters.h"

namespace quillon {
namespace {

using test::Bytes;
using test::cat;
using test::le16;
using test::le32;
using test::le64;
using test::mess_with;

// Records every piece a header emitter hands over; short_by makes each write come back short.
struct CaptureSink {
    // One element per call, so a header handed over in two pieces would show as two writes.
    std::vector<Bytes> writes;
    std::uint32_t short_by = 0;

    // Static, so that it can be passed as a plain function pointer; context brings back the
    // instance to record into. The bytes are copied, so the emitter's buffer need not outlive the
    // call.
    static std::uint32_t sink(void* context, const std::uint8_t* bytes, std::uint32_t count) {
        auto* self = static_cast<CaptureSink*>(context);
        self->writes.emplace_back(bytes, bytes + count);
        // The count returned is what the emitter takes as written. Without the minimum, a 22-byte
        // write with short_by 30 would wrap around to a huge unsigned number instead of returning
        // 0.
        return count - std::min(count, self->short_by);
    }
};

// The common starting point of the header tests. The three times, the MS-DOS time and the offset
// all differ, so a value written to the wrong field shows in the bytes.
EntryStart entry(const char* name, std::uint16_t method, std::int64_t size) {
    EntryStart start;
    start.name = name;
    // Counts bytes, not letters: an accented name such as the one in the UTF-8 test has 8 letters
    // and signs but 9 bytes.
    start.name_length = static_cast<std::uint32_t>(std::strlen(name));
    start.method = method;
    start.source_size = size;
    start.external_attributes = 0x81800020;
    start.times.access_time = 1000;
    start.times.modify_time = 1715953559;
    start.times.create_time = -2;  // before 1970: negative, as signed 32 bits
    // Date 0x58B1 in the upper half, time 0x6DBD in the lower: 2024-05-17 13:45:58. It is the
    // modify_time above in UTC, cut to the two-second steps of MS-DOS time.
    start.times.dos_date_time = 0x58B16DBD;
    start.local_header_offset = 0x1234;
    return start;
}

// Length 13 is one flag byte and three times of 4 bytes, in the order modification, access,
// creation; with id and length the field takes 17 bytes. The creation time -2 becomes 0xFFFFFFFE.
const Bytes LOCAL_TIMESTAMP = cat({le16(0x5455), le16(13), {0x07}, le32(1715953559), le32(1000), le32(0xFFFFFFFE)});
// Length 5, 9 bytes in all: just the modification time, although the flags still name all three.
const Bytes CENTRAL_TIMESTAMP = cat({le16(0x5455), le16(5), {0x07}, le32(1715953559)});

// Builds the expected classic header. The times, version 20 and extra length 17 are fixed, so it
// suits records made from entry() with its own times and without ZIP64 sizes.
Bytes local_header(std::uint16_t flags, std::uint16_t method, std::uint32_t crc, std::uint32_t compressed,
                   std::uint32_t uncompressed, const std::string& name) {
    return cat({le32(0x04034B50), le16(20), le16(flags), le16(method), le16(0x6DBD), le16(0x58B1), le32(crc),
                le32(compressed), le32(uncompressed), le16(static_cast<std::uint16_t>(name.size())), le16(17),
                test::bytes_of(name), LOCAL_TIMESTAMP});
}

Bytes emitted_local(const EntryRecord& record) {
    CaptureSink capture;
    EXPECT_EQ(emit_local_header(record, CaptureSink::sink, &capture), EMIT_OK);
    EXPECT_EQ(capture.writes.size(), 1u) << "one write per header";
    // A failed EXPECT does not end the function, so an emitter that wrote nothing must not lead to
    // front() on an empty vector.
    return capture.writes.empty() ? Bytes{} : capture.writes.front();
}

TEST(LocalHeaderTest, StoredEntryFirstCarriesItsSizesThenItsCrc) {
    EntryRecord record = start_record(entry("b.zip", 0, 5));
    // A stored entry's compressed size equals its source size, so both are known at the start. The
    // CRC is not, and 0x0008 says so until complete_record() clears it.
    EXPECT_EQ(emitted_local(record), local_header(0x0008, 0, 0, 5, 5, "b.zip"));
    complete_record(record, 0x3610A686, 5, 5);
    EXPECT_EQ(emitted_local(record), local_header(0x0000, 0, 0x3610A686, 5, 5, "b.zip"));
    // 52 bytes, the same as in the first form, since finishing changes field values and not the
    // length. The final header can therefore take the place of the first without moving the data.
    EXPECT_EQ(emitted_local(record).size(), 30u + 5 + 17);
}

TEST(LocalHeaderTest, DeflatedEntryAnnouncesNoCompressedSizeAndKeepsTheCompressorsFlag) {
    EntryRecord record = start_record(entry("a.txt", 8, 1000));
    EXPECT_EQ(emitted_local(record), local_header(0x0008, 8, 0, 0, 1000, "a.txt"));
    // The record now holds 0x000A. Finishing removes 0x0008 and must leave this bit, so the final
    // header shows 0x0002.
    record.flags |= 0x0002;  // what a level-8 run ORs in
    complete_record(record, 0xCAFEF00D, 321, 1000);
    EXPECT_EQ(emitted_local(record), local_header(0x0002, 8, 0xCAFEF00D, 321, 1000, "a.txt"));
}

TEST(LocalHeaderTest, SourceOfUnknownSizeAnnouncesAllOnes) {
    const EntryRecord record = start_record(entry("stream", 8, -1));
    EXPECT_EQ(emitted_local(record), local_header(0x0008, 8, 0, 0, 0xFFFFFFFF, "stream"));
    // For a stored entry the compressed size would follow from the source size, but with that
    // unknown it is announced as 0, just as for a deflated one.
    const EntryRecord stored = start_record(entry("stream.gz", 0, -1));
    EXPECT_EQ(emitted_local(stored), local_header(0x0008, 0, 0, 0, 0xFFFFFFFF, "stream.gz"));
}

TEST(LocalHeaderTest, Utf8FlagOnlyForNamesWithANonAsciiByte) {
    const std::string accented = "caf\xC3\xA9.txt";
    EntryRecord record = start_record(entry(accented.c_str(), 8, 3));
    // 0x0808 is the UTF-8 mark 0x0800 together with 0x0008 for the unfinished entry; completing
    // the record takes away the second and keeps the first.
    EXPECT_EQ(emitted_local(record), local_header(0x0808, 8, 0, 0, 3, accented));
    complete_record(record, 1, 2, 3);
    EXPECT_EQ(record.flags, 0x0800);
    EXPECT_EQ(record.local_flags, 0x0800);
    EXPECT_EQ(start_record(entry("plain~name.txt", 8, 3)).flags, 0x0008);
    // 0x7F is the highest ASCII byte, so the mark must not appear yet; it belongs to bytes from
    // 0x80 up.
    EXPECT_EQ(start_record(entry("\x7F", 8, 3)).flags, 0x0008);
}

TEST(CentralRecordTest, CarriesEveryFieldOfTheRecord) {
    EntryRecord record = start_record(entry("sub/x.txt", 8, 1000));
    record.flags |= 0x0002;
    complete_record(record, 0xCAFEF00D, 321, 1000);
    CaptureSink capture;
    ASSERT_EQ(emit_central_record(record, CaptureSink::sink, &capture), EMIT_OK);
    ASSERT_EQ(capture.writes.size(), 1u);
    // The two 9s are different things: the length of sub/x.txt and the size of the timestamp
    // field. The zeros after them are comment length, disk number and internal attributes,
    // followed by the external attributes and the local header offset.
    const Bytes expected =
        cat({le32(0x02014B50), le16(0x0B17), le16(20), le16(0x0002), le16(8), le16(0x6DBD), le16(0x58B1),
             le32(0xCAFEF00D), le32(321), le32(1000), le16(9), le16(9), le16(0), le16(0), le16(0), le32(0x81800020),
             le32(0x1234), test::bytes_of("sub/x.txt"), CENTRAL_TIMESTAMP});
    EXPECT_EQ(capture.writes.front(), expected);
}

Bytes emitted_central(const EntryRecord& record) {
    CaptureSink capture;
    EXPECT_EQ(emit_central_record(record, CaptureSink::sink, &capture), EMIT_OK);
    EXPECT_EQ(capture.writes.size(), 1u) << "one write per header";
    return capture.writes.empty() ? Bytes{} : capture.writes.front();
}

// Each value takes 8 bytes behind 4 bytes of id and length, so two sizes make a field of 20 bytes.
// The caller decides the order of the values.
Bytes zip64_field(const std::vector<std::uint64_t>& values) {
    Bytes field = cat({le16(0x0001), le16(static_cast<std::uint16_t>(8 * values.size()))});
    for (std::uint64_t value : values) field = cat({field, le64(value)});
    return field;
}

// A source planned past 32 bits: its local header carries the sentinel in both size fields and
// both sizes in a ZIP64 field, in its first and its final form.
TEST(LocalHeaderTest, LargeSourceCarriesBothSizesInTheZip64Field) {
    EntryStart start = entry("big.bin", 8, 0x123456789);
    // The decision for ZIP64 is made before the record is started, because it fixes the length of
    // the header for both forms.
    start.zip64_sizes = true;
    EntryRecord record = start_record(start);
    // The arguments follow the order of the classic fields, compressed first, while the ZIP64
    // field puts the uncompressed size first. The extra length is 20 + 17 = 37, and the needed
    // version rises from 20 to 45.
    const auto header = [](std::uint16_t flags, std::uint32_t crc, std::uint64_t compressed,
                           std::uint64_t uncompressed) {
        return cat({le32(0x04034B50), le16(45), le16(flags), le16(8), le16(0x6DBD), le16(0x58B1), le32(crc),
                    le32(0xFFFFFFFF), le32(0xFFFFFFFF), le16(7), le16(20 + 17), test::bytes_of("big.bin"),
                    zip64_field({uncompressed, compressed}), LOCAL_TIMESTAMP});
    };
    EXPECT_EQ(emitted_local(record), header(0x0008, 0, 0, 0x123456789));
    // 74 bytes. The predicted size has to match what is emitted, in the first form too, where the
    // compressed size is still 0.
    EXPECT_EQ(local_header_size(record), 30u + 7 + 20 + 17);
    record.flags |= 0x0002;
    complete_record(record, 0xCAFEF00D, 0x100000007, 0x123456789);
    EXPECT_EQ(emitted_local(record), header(0x0002, 0xCAFEF00D, 0x100000007, 0x123456789));
    // Sizes that turned out to fit 32 bits stay in the ZIP64 field the header was planned with.
    complete_record(record, 0xCAFEF00D, 5, 0x123456789);
    EXPECT_EQ(emitted_local(record), header(0x0002, 0xCAFEF00D, 5, 0x123456789));
}

TEST(LocalHeaderTest, HeaderPast4GiBIsClassicButNeedsVersion45) {
    EntryStart start = entry("far.txt", 8, 3);
    start.local_header_offset = 0x100000000;
    EntryRecord record = start_record(start);
    complete_record(record, 1, 2, 3);
    const Bytes local = emitted_local(record);
    // A local header has no field for its own offset, so 4 GiB changes nothing but the version at
    // byte 4.
    EXPECT_EQ(local, mess_with(local_header(0x0000, 8, 1, 2, 3, "far.txt"), 4, le16(45)));
}

// Which central values go to the ZIP64 field: those past 0xFFFFFFFE (0xFFFFFFFF is the sentinel
// itself), in the order uncompressed size, compressed size, local header offset.
struct CentralCase {
    const char* label;
    // Listed with the compressed size first, unlike the ZIP64 field: in the case "both sizes",
    // 0x100000001 and 0x200000002 come out as 0x200000002, 0x100000001.
    std::uint64_t compressed, uncompressed, offset;
    std::vector<std::uint64_t> zip64_values;
};

TEST(CentralRecordTest, OnlyValuesPastTheir32BitFieldsGoToTheZip64Field) {
    // 0xFFFFFFFE is the largest value that stays in a classic field. One more equals the sentinel
    // and has to move to the ZIP64 field, or a reader could not tell the two apart.
    const std::vector<CentralCase> cases = {
        {"all fit", 0xFFFFFFFE, 0xFFFFFFFE, 0xFFFFFFFE, {}},
        {"uncompressed is the sentinel", 0x10, 0xFFFFFFFF, 0x20, {0xFFFFFFFF}},
        {"compressed only", 0x100000000, 0x10, 0x20, {0x100000000}},
        {"offset is the sentinel", 0x10, 0x20, 0xFFFFFFFF, {0xFFFFFFFF}},
        {"offset only", 0x10, 0x20, 0x1FFFFFFFF, {0x1FFFFFFFF}},
        {"both sizes", 0x100000001, 0x200000002, 0x20, {0x200000002, 0x100000001}},
        {"uncompressed and offset", 0x10, 0x300000000, 0x400000000, {0x300000000, 0x400000000}},
        {"all three", 0x500000000, 0x600000000, 0x700000000, {0x600000000, 0x500000000, 0x700000000}},
    };
    for (const CentralCase& c : cases) {
        SCOPED_TRACE(c.label);
        EntryStart start = entry("x", 0, 0);
        start.local_header_offset = c.offset;
        // Set from the sizes alone. In the two cases with just a large offset it stays false, and
        // the central record must still gain its ZIP64 field from the offset.
        start.zip64_sizes = !fits_classic(c.compressed) || !fits_classic(c.uncompressed);
        EntryRecord record = start_record(start);
        complete_record(record, 0xCAFEF00D, c.compressed, c.uncompressed);
        const auto classic = [](std::uint64_t value) {
            return le32(fits_classic(value) ? static_cast<std::uint32_t>(value) : 0xFFFFFFFF);
        };
        // With nothing to move, the field is left out entirely rather than written empty. For "all
        // three" it is 4 + 24 = 28 bytes, which makes the extra length 37 and the record 46 + 1 +
        // 37 = 84.
        const Bytes zip64 = c.zip64_values.empty() ? Bytes{} : zip64_field(c.zip64_values);
        const std::uint16_t version = c.zip64_values.empty() && !start.zip64_sizes ? 20 : 45;
        const Bytes expected = cat({le32(0x02014B50),
                                    le16(0x0B17),
                                    le16(version),
                                    le16(0),
                                    le16(0),
                                    le16(0x6DBD),
                                    le16(0x58B1),
                                    le32(0xCAFEF00D),
                                    classic(c.compressed),
                                    classic(c.uncompressed),
                                    le16(1),
                                    le16(static_cast<std::uint16_t>(zip64.size() + 9)),
                                    le16(0),
                                    le16(0),
                                    le16(0),
                                    le32(0x81800020),
                                    classic(c.offset),
                                    test::bytes_of("x"),
                                    zip64,
                                    CENTRAL_TIMESTAMP});
        EXPECT_EQ(emitted_central(record), expected);
        // The size computed beforehand has to agree with the bytes emitted, with and without the
        // ZIP64 field.
        EXPECT_EQ(central_header_size(record), expected.size());
    }
}

TEST(EndRecordTest, CarriesTheCountsSizeAndOffset) {
    CaptureSink capture;
    // The extent is given as record count, directory size, offset. The count appears twice in the
    // record, for this disk and for the whole archive.
    ASSERT_EQ(emit_end_records({3, 0x9A, 0x1F00}, CaptureSink::sink, &capture), EMIT_OK);
    ASSERT_EQ(capture.writes.size(), 1u);
    EXPECT_EQ(capture.writes.front(),
              cat({le32(0x06054B50), le16(0), le16(0), le16(3), le16(3), le32(0x9A), le32(0x1F00), le16(0)}));
}

// A directory past the classic fields gets the ZIP64 end record and its locator (one write with
// the end record); the end record keeps every value that fits and the sentinel for the others.
struct EndCase {
    const char* label;
    DirectoryExtent directory;
    bool zip64;
};

TEST(EndRecordTest, Zip64EndRecordAndLocatorOnlyPastTheClassicFields) {
    // The end of the directory counts as well as its start: 0xFFFFFF00 + 0xFE = 0xFFFFFFFE is
    // still classic, one byte more is not, although size and offset each fit their fields. The
    // record count differs from the offsets in that 65,535, all ones in 16 bits, stays classic.
    const std::vector<EndCase> cases = {
        {"65,535 records", {65535, 0x100, 0x2000}, false},
        {"65,536 records", {65536, 0x100, 0x2000}, true},
        {"directory ending at the last classic offset", {2, 0xFE, 0xFFFFFF00}, false},
        {"directory ending past it", {2, 0xFF, 0xFFFFFF00}, true},
        {"offset is the sentinel", {1, 0x40, 0xFFFFFFFF}, true},
        {"offset past 4 GiB", {1, 0x40, 0x100000010}, true},
        {"size past 4 GiB", {100000000, 0x100000000, 0x10}, true},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.label);
        const DirectoryExtent& d = c.directory;
        const auto classic = [](std::uint64_t value) {
            return le32(value <= 0xFFFFFFFE ? static_cast<std::uint32_t>(value) : 0xFFFFFFFF);
        };
        const Bytes count = le16(d.record_count > 0xFFFF ? 0xFFFF : static_cast<std::uint16_t>(d.record_count));
        // The 22-byte end record comes last in both forms. When ZIP64 is needed just for the
        // directory's end, it still shows the real count, size and offset.
        Bytes expected =
            cat({le32(0x06054B50), le16(0), le16(0), count, count, classic(d.size), classic(d.offset), le16(0)});
        if (c.zip64) {
            // 44 is the 56-byte ZIP64 end record without its signature and length field, 12 bytes.
            // The 20-byte locator points to offset + size, right behind the directory. With the
            // classic record the write is 56 + 20 + 22 = 98 bytes.
            expected = cat({le32(0x06064B50), le64(44), le16(0x0B17), le16(45), le32(0), le32(0), le64(d.record_count),
                            le64(d.record_count), le64(d.size), le64(d.offset), le32(0x07064B50), le32(0),
                            le64(d.offset + d.size), le32(1), expected});
        }
        CaptureSink capture;
        ASSERT_EQ(emit_end_records(d, CaptureSink::sink, &capture), EMIT_OK);
        ASSERT_EQ(capture.writes.size(), 1u);
        EXPECT_EQ(capture.writes.front(), expected);
        EXPECT_EQ(end_records_size(d), expected.size());
    }
}

TEST(HeaderEmitterTest, FullLengthFolderNameFits) {
    // 259 letters and the slash make 260 name bytes, giving headers of 307 and 315 bytes. Each
    // must still go out whole; emitted_local() also checks for a single write.
    const std::string name = std::string(259, 'n') + "/";
    EntryStart start = entry(name.c_str(), 0, 0);
    const EntryRecord record = start_record(start);
    EXPECT_EQ(emitted_local(record).size(), 30u + 260 + 17);
    CaptureSink capture;
    ASSERT_EQ(emit_central_record(record, CaptureSink::sink, &capture), EMIT_OK);
    EXPECT_EQ(capture.writes.front().size(), 46u + 260 + 9);
}

// The extended timestamp holds signed 32-bit seconds: a time outside them is left out, and the
// field with it when it would hold no time, so that readers take the MS-DOS time instead.
TEST(ExtendedTimestampTest, HoldsOnlyTheTimesThatFitSigned32Bits) {
    constexpr std::int64_t IN_2024 = 1715953559;
    constexpr std::int64_t IN_2040 = 2225966400;
    constexpr std::int64_t LAST = 2147483647;    // 2038-01-19 03:14:07
    constexpr std::int64_t FIRST = -2147483648;  // 1901-12-13 20:45:52
    struct Case {
        const char* what;
        std::int64_t modify, access, create;
        // The expected extra fields in full, with id and length; an empty value means that the
        // header carries no timestamp field.
        Bytes local_field, central_field;
    };
    // Flag bits 1, 2 and 4 stand for modification, access and creation. Without the modification
    // time the local field has flags 0x06 and length 1 + 2 * 4 = 9, and the central one
    // disappears, as that time is all it could hold. LAST and FIRST still fit; LAST + 1 and FIRST
    // - 1 do not.
    const Case cases[] = {
        {"all three", IN_2024, 1000, -2, LOCAL_TIMESTAMP, CENTRAL_TIMESTAMP},
        {"the ends of the range", LAST, FIRST, LAST,
         cat({le16(0x5455), le16(13), {0x07}, le32(0x7FFFFFFF), le32(0x80000000), le32(0x7FFFFFFF)}),
         cat({le16(0x5455), le16(5), {0x07}, le32(0x7FFFFFFF)})},
        {"modification after 2038",
         IN_2040,
         1000,
         IN_2024,
         cat({le16(0x5455), le16(9), {0x06}, le32(1000), le32(IN_2024)}),
         {}},
        {"access after 2038, creation before 1901", IN_2024, LAST + 1, FIRST - 1,
         cat({le16(0x5455), le16(5), {0x01}, le32(IN_2024)}), cat({le16(0x5455), le16(5), {0x01}, le32(IN_2024)})},
        {"none", IN_2040, IN_2040, FIRST - 1, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EntryStart start = entry("t.txt", 8, 1);
        start.times.modify_time = c.modify;
        start.times.access_time = c.access;
        start.times.create_time = c.create;
        const EntryRecord record = start_record(start);
        const Bytes local = emitted_local(record);
        const Bytes central = emitted_central(record);
        // The name t.txt takes 5 bytes. ASSERT, because the slices below read at offsets that are
        // valid only when the sizes are right.
        ASSERT_EQ(local.size(), 30 + 5 + c.local_field.size());
        ASSERT_EQ(central.size(), 46 + 5 + c.central_field.size());
        // The extra length sits at byte 28 of a local header, and the field itself at 30 + 5 = 35.
        // In the central record the same two are at 30 and 46 + 5 = 51.
        EXPECT_EQ(test::slice(local, 28, 2), le16(static_cast<std::uint16_t>(c.local_field.size())));
        EXPECT_EQ(test::slice(local, 35, c.local_field.size()), c.local_field);
        EXPECT_EQ(test::slice(central, 30, 2), le16(static_cast<std::uint16_t>(c.central_field.size())));
        EXPECT_EQ(test::slice(central, 51, c.central_field.size()), c.central_field);
        EXPECT_EQ(local_header_size(record), local.size());
        EXPECT_EQ(central_header_size(record), central.size());
    }
}

TEST(HeaderEmitterTest, ShortWriteOfAnyHeaderIsReported) {
    const EntryRecord record = start_record(entry("a.txt", 8, 1));
    // One byte missing is the smallest shortfall. 30 cuts deep into the 52-byte local and 60-byte
    // central headers and exceeds the 22-byte end record, for which the sink then reports 0 bytes
    // written.
    for (std::uint32_t short_by : {1u, 30u}) {
        SCOPED_TRACE(short_by);
        // Separate sinks, filled in member order: no writes yet, then short_by. A new member
        // placed before short_by would change what these braces set.
        CaptureSink local{{}, short_by}, central{{}, short_by}, end{{}, short_by};
        EXPECT_EQ(emit_local_header(record, CaptureSink::sink, &local), EMIT_SHORT_WRITE);
        EXPECT_EQ(emit_central_record(record, CaptureSink::sink, &central), EMIT_SHORT_WRITE);
        EXPECT_EQ(emit_end_records({1, 2, 3}, CaptureSink::sink, &end), EMIT_SHORT_WRITE);
    }
}

}  // namespace
}  // namespace quillon

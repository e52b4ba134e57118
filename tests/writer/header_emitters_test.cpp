// The writer's headers byte for byte: the local header's first and final forms, the central
// record and the end record, each handed to the sink in one piece and every byte checked.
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

// Records every piece a header emitter hands over; short_by makes each write come back short.
struct CaptureSink {
    std::vector<Bytes> writes;
    std::uint32_t short_by = 0;

    static std::uint32_t sink(void* context, const std::uint8_t* bytes, std::uint32_t count) {
        auto* self = static_cast<CaptureSink*>(context);
        self->writes.emplace_back(bytes, bytes + count);
        return count - std::min(count, self->short_by);
    }
};

EntryStart entry(const char* name, std::uint16_t method, std::int64_t size) {
    EntryStart start;
    start.name = name;
    start.name_length = static_cast<std::uint32_t>(std::strlen(name));
    start.method = method;
    start.source_size = size;
    start.external_attributes = 0x81800020;
    start.times.access_time = 1000;
    start.times.modify_time = 1715953559;
    start.times.create_time = -2;  // before 1970: negative, as signed 32 bits
    start.times.dos_date_time = 0x58B16DBD;
    start.local_header_offset = 0x1234;
    return start;
}

const Bytes LOCAL_TIMESTAMP = cat({le16(0x5455), le16(13), {0x07}, le32(1715953559), le32(1000), le32(0xFFFFFFFE)});
const Bytes CENTRAL_TIMESTAMP = cat({le16(0x5455), le16(5), {0x07}, le32(1715953559)});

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
    return capture.writes.empty() ? Bytes{} : capture.writes.front();
}

TEST(LocalHeaderTest, StoredEntryFirstCarriesItsSizesThenItsCrc) {
    EntryRecord record = start_record(entry("b.zip", 0, 5));
    EXPECT_EQ(emitted_local(record), local_header(0x0008, 0, 0, 5, 5, "b.zip"));
    complete_record(record, 0x3610A686, 5, 5);
    EXPECT_EQ(emitted_local(record), local_header(0x0000, 0, 0x3610A686, 5, 5, "b.zip"));
    EXPECT_EQ(emitted_local(record).size(), 30u + 5 + 17);
}

TEST(LocalHeaderTest, DeflatedEntryAnnouncesNoCompressedSizeAndKeepsTheCompressorsFlag) {
    EntryRecord record = start_record(entry("a.txt", 8, 1000));
    EXPECT_EQ(emitted_local(record), local_header(0x0008, 8, 0, 0, 1000, "a.txt"));
    record.flags |= 0x0002;  // what a level-8 run ORs in
    complete_record(record, 0xCAFEF00D, 321, 1000);
    EXPECT_EQ(emitted_local(record), local_header(0x0002, 8, 0xCAFEF00D, 321, 1000, "a.txt"));
}

TEST(LocalHeaderTest, SourceOfUnknownSizeAnnouncesAllOnes) {
    const EntryRecord record = start_record(entry("stream", 8, -1));
    EXPECT_EQ(emitted_local(record), local_header(0x0008, 8, 0, 0, 0xFFFFFFFF, "stream"));
    const EntryRecord stored = start_record(entry("stream.gz", 0, -1));
    EXPECT_EQ(emitted_local(stored), local_header(0x0008, 0, 0, 0, 0xFFFFFFFF, "stream.gz"));
}

TEST(LocalHeaderTest, Utf8FlagOnlyForNamesWithANonAsciiByte) {
    const std::string accented = "caf\xC3\xA9.txt";
    EntryRecord record = start_record(entry(accented.c_str(), 8, 3));
    EXPECT_EQ(emitted_local(record), local_header(0x0808, 8, 0, 0, 3, accented));
    complete_record(record, 1, 2, 3);
    EXPECT_EQ(record.flags, 0x0800);
    EXPECT_EQ(record.local_flags, 0x0800);
    EXPECT_EQ(start_record(entry("plain~name.txt", 8, 3)).flags, 0x0008);
    EXPECT_EQ(start_record(entry("\x7F", 8, 3)).flags, 0x0008);
}

TEST(CentralRecordTest, CarriesEveryFieldOfTheRecord) {
    EntryRecord record = start_record(entry("sub/x.txt", 8, 1000));
    record.flags |= 0x0002;
    complete_record(record, 0xCAFEF00D, 321, 1000);
    CaptureSink capture;
    ASSERT_EQ(emit_central_record(record, CaptureSink::sink, &capture), EMIT_OK);
    ASSERT_EQ(capture.writes.size(), 1u);
    const Bytes expected = cat({le32(0x02014B50), le16(0x0B17), le16(20), le16(0x0002), le16(8), le16(0x6DBD),
                                le16(0x58B1), le32(0xCAFEF00D), le32(321), le32(1000), le16(9), le16(9), le16(0),
                                le16(0), le16(0), le32(0x81800020), le32(0x1234), test::bytes_of("sub/x.txt"),
                                CENTRAL_TIMESTAMP});
    EXPECT_EQ(capture.writes.front(), expected);
}

TEST(EndRecordTest, CarriesTheCountsSizeAndOffset) {
    CaptureSink capture;
    ASSERT_EQ(emit_end_record(3, 0x9A, 0x1F00, CaptureSink::sink, &capture), EMIT_OK);
    ASSERT_EQ(capture.writes.size(), 1u);
    EXPECT_EQ(capture.writes.front(),
              cat({le32(0x06054B50), le16(0), le16(0), le16(3), le16(3), le32(0x9A), le32(0x1F00), le16(0)}));
}

TEST(HeaderEmitterTest, FullLengthFolderNameFits) {
    const std::string name = std::string(259, 'n') + "/";
    EntryStart start = entry(name.c_str(), 0, 0);
    const EntryRecord record = start_record(start);
    EXPECT_EQ(emitted_local(record).size(), 30u + 260 + 17);
    CaptureSink capture;
    ASSERT_EQ(emit_central_record(record, CaptureSink::sink, &capture), EMIT_OK);
    EXPECT_EQ(capture.writes.front().size(), 46u + 260 + 9);
}

Bytes emitted_central(const EntryRecord& record) {
    CaptureSink capture;
    EXPECT_EQ(emit_central_record(record, CaptureSink::sink, &capture), EMIT_OK);
    return capture.writes.empty() ? Bytes{} : capture.writes.front();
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
        Bytes local_field, central_field;
    };
    const Case cases[] = {
        {"all three", IN_2024, 1000, -2, LOCAL_TIMESTAMP, CENTRAL_TIMESTAMP},
        {"the ends of the range", LAST, FIRST, LAST,
         cat({le16(0x5455), le16(13), {0x07}, le32(0x7FFFFFFF), le32(0x80000000), le32(0x7FFFFFFF)}),
         cat({le16(0x5455), le16(5), {0x07}, le32(0x7FFFFFFF)})},
        {"modification after 2038", IN_2040, 1000, IN_2024,
         cat({le16(0x5455), le16(9), {0x06}, le32(1000), le32(IN_2024)}), {}},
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
        ASSERT_EQ(local.size(), 30 + 5 + c.local_field.size());
        ASSERT_EQ(central.size(), 46 + 5 + c.central_field.size());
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
    for (std::uint32_t short_by : {1u, 30u}) {
        SCOPED_TRACE(short_by);
        CaptureSink local{{}, short_by}, central{{}, short_by}, end{{}, short_by};
        EXPECT_EQ(emit_local_header(record, CaptureSink::sink, &local), EMIT_SHORT_WRITE);
        EXPECT_EQ(emit_central_record(record, CaptureSink::sink, &central), EMIT_SHORT_WRITE);
        EXPECT_EQ(emit_end_record(1, 2, 3, CaptureSink::sink, &end), EMIT_SHORT_WRITE);
    }
}

}  // namespace
}  // namespace quillon

// Overlapping entries: local headers that share one stretch of data (the full overlap, and the
// quoted overlap, stored or deflated, also behind a stub) are refused before anything is
// written, while entries that merely follow one another are not; the marks are made once, at open.
#include <gtest/gtest.h>

#include <string>

#include <zlib.h>

#include "reader/entry_overlap.h"
#include "reader/reader_test_util.h"
#include "zipformat/records.h"

namespace quillon {
namespace {

using test::Bytes;
using test::BuildEntry;
using test::fs::exists;

using test::append;
using test::put16;
using test::put32;

// What a central record says of one entry.
struct Listed {
    std::string name;
    std::uint16_t method = 0;
    std::uint32_t crc = 0;
    std::uint32_t compressed = 0;
    std::uint32_t uncompressed = 0;
    std::uint32_t offset = 0;  // of its local header, archive-relative
};

std::uint32_t crc_of(const Bytes& data) {
    return static_cast<std::uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
}

Bytes local_header(const Listed& entry) {
    Bytes out;
    put32(out, 0x04034B50);
    put16(out, 20);
    put16(out, 0);
    put16(out, entry.method);
    put16(out, test::SAMPLE_DOS_TIME);
    put16(out, test::SAMPLE_DOS_DATE);
    put32(out, entry.crc);
    put32(out, entry.compressed);
    put32(out, entry.uncompressed);
    put16(out, static_cast<std::uint32_t>(entry.name.size()));
    put16(out, 0);
    out.insert(out.end(), entry.name.begin(), entry.name.end());
    return out;
}

// prefix, then body (the local headers and data), then a central record for each of listed
// and the end record, whose offsets do not count the prefix.
Bytes archive_of(const Bytes& body, const std::vector<Listed>& listed, const Bytes& prefix = {}) {
    Bytes out = prefix;
    append(out, body);
    Bytes directory;
    for (const Listed& entry : listed) {
        put32(directory, 0x02014B50);
        put16(directory, test::MADE_BY_UNIX);
        put16(directory, 20);
        put16(directory, 0);
        put16(directory, entry.method);
        put16(directory, test::SAMPLE_DOS_TIME);
        put16(directory, test::SAMPLE_DOS_DATE);
        put32(directory, entry.crc);
        put32(directory, entry.compressed);
        put32(directory, entry.uncompressed);
        put16(directory, static_cast<std::uint32_t>(entry.name.size()));
        put32(directory, 0);  // extra and comment lengths
        put32(directory, 0);  // disk number start, internal attributes
        put32(directory, test::UNIX_FILE_0644);
        put32(directory, entry.offset);
        directory.insert(directory.end(), entry.name.begin(), entry.name.end());
    }
    append(out, directory);
    put32(out, 0x06054B50);
    put32(out, 0);
    put16(out, static_cast<std::uint32_t>(listed.size()));
    put16(out, static_cast<std::uint32_t>(listed.size()));
    put32(out, static_cast<std::uint32_t>(directory.size()));
    put32(out, static_cast<std::uint32_t>(body.size()));
    put16(out, 0);
    return out;
}

// "k00000.txt", "k00001.txt", ...: names of one length, so every record agrees with one header.
std::string numbered(std::size_t i) {
    std::string name = "k00000.txt";
    for (std::size_t at = 5; i > 0; --at, i /= 10) name[at] = static_cast<char>('0' + i % 10);
    return name;
}

const Bytes& kernel() {
    static const Bytes data(100000, 'a');
    return data;
}

// The full overlap: count central records, all naming the one local header at offset 0.
Bytes full_overlap(std::size_t count) {
    const Bytes payload = test::deflate_raw(kernel());
    Listed entry{.name = numbered(0),
                 .method = 8,
                 .crc = crc_of(kernel()),
                 .compressed = static_cast<std::uint32_t>(payload.size()),
                 .uncompressed = static_cast<std::uint32_t>(kernel().size())};
    Bytes body = local_header(entry);
    append(body, payload);
    std::vector<Listed> listed(count, entry);
    for (std::size_t i = 0; i < count; ++i) listed[i].name = numbered(i);
    return archive_of(body, listed);
}

// The start of a non-final stored deflate block of length bytes: the 3 header bits in a byte
// of their own, then LEN and its complement NLEN.
Bytes stored_block_start(std::size_t length) {
    Bytes out{0x00};
    put16(out, static_cast<std::uint32_t>(length));
    put16(out, static_cast<std::uint32_t>(~length & 0xFFFF));
    return out;
}

// The quoted overlap: each entry's data hold the next entry's local header and then its data,
// the header quoted by a stored block (deflated) or simply part of the bytes (stored), so
// every entry but the last also unpacks all the entries after it.
Bytes quoted_overlap(std::size_t count, std::uint16_t method, const Bytes& prefix = {}) {
    Bytes data = method == 8 ? test::deflate_raw(kernel()) : kernel();  // the data of the entry at hand
    Bytes plain = kernel();
    std::vector<Listed> listed(count);
    std::vector<Bytes> headers(count);
    for (std::size_t i = count; i-- > 0;) {
        listed[i] = {.name = numbered(i),
                     .method = method,
                     .crc = crc_of(plain),
                     .compressed = static_cast<std::uint32_t>(data.size()),
                     .uncompressed = static_cast<std::uint32_t>(plain.size())};
        headers[i] = local_header(listed[i]);
        if (i == 0) break;
        Bytes outer = method == 8 ? stored_block_start(headers[i].size()) : Bytes{};
        append(outer, headers[i]);
        append(outer, data);
        data = outer;
        plain.insert(plain.begin(), headers[i].begin(), headers[i].end());
    }
    Bytes body = headers[0];
    append(body, data);
    std::uint32_t offset = 0;
    for (std::size_t i = 0; i < count; ++i) {
        listed[i].offset = offset;
        offset += static_cast<std::uint32_t>(headers[i].size() + (method == 8 ? 5 : 0));
    }
    return archive_of(body, listed, prefix);
}

class EntryOverlapTest : public testing::Test {
protected:
    ArchiveReader& open(const Bytes& archive) {
        archive_ = archive;
        reader_ = test::open_memory(archive_);
        EXPECT_NE(reader_, nullptr);
        const std::u16string base = dest_.u16();
        EXPECT_EQ(reader_->set_base_folder(base.c_str()), RC_OK);
        return *reader_;
    }
    // Extracts every entry under the name get_entry_info gives, returning each result.
    std::vector<ResultCode> extract_all() {
        EntryInfo info;
        reader_->get_entry_info(-1, &info);
        std::vector<ResultCode> results;
        for (std::int32_t i = 0; i < info.index; ++i) {
            EntryInfo entry;
            EXPECT_EQ(reader_->get_entry_info(i, &entry), RC_OK);
            results.push_back(reader_->extract_entry(i, entry.name.c_str()));
        }
        return results;
    }

    test::TempDir dest_;
    Bytes archive_;
    std::unique_ptr<ArchiveReader> reader_;
};

TEST_F(EntryOverlapTest, FullOverlapExtractsOnlyTheFirstEntry) {
    open(full_overlap(5));
    EXPECT_EQ(extract_all(), (std::vector<ResultCode>{RC_OK, RC_BAD_ENTRY, RC_BAD_ENTRY, RC_BAD_ENTRY, RC_BAD_ENTRY}));
    EXPECT_EQ(test::read_bytes(dest_.path() / numbered(0)), kernel());
    for (std::size_t i = 1; i < 5; ++i) EXPECT_FALSE(exists(dest_.path() / numbered(i))) << numbered(i);
}

TEST_F(EntryOverlapTest, QuotedOverlapExtractsOnlyTheOutermostEntry) {
    const struct {
        const char* label;
        std::uint16_t method;
        Bytes prefix;
    } cases[] = {{"deflated", 8, {}}, {"stored", 0, {}}, {"deflated behind a stub", 8, test::random_bytes(3000, 5)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        test::TempDir dest;
        const Bytes archive = quoted_overlap(4, c.method, c.prefix);
        auto reader = test::open_memory(archive);
        ASSERT_NE(reader, nullptr);
        // The entries are sound on their own: each one reads whole, with its CRC-32, unless refused.
        const test::EntryRead inner = test::read_entry(*reader, 3, nullptr);
        EXPECT_EQ(inner.open, STATUS_BAD_ARCHIVE);
        const test::EntryRead outer = test::read_entry(*reader, 0, nullptr);
        EXPECT_EQ(outer.open, STATUS_OK);
        EXPECT_EQ(outer.close, STATUS_OK);
        EXPECT_EQ(outer.bytes.size(), kernel().size() + 3 * (30 + numbered(0).size()));

        const std::u16string base = dest.u16();
        ASSERT_EQ(reader->set_base_folder(base.c_str()), RC_OK);
        for (std::int32_t i = 0; i < 4; ++i) {
            EntryInfo info;
            ASSERT_EQ(reader->get_entry_info(i, &info), RC_OK);
            EXPECT_EQ(reader->extract_entry(i, info.name.c_str()), i == 0 ? RC_OK : RC_BAD_ENTRY) << i;
            EXPECT_EQ(exists(dest.path() / numbered(static_cast<std::size_t>(i))), i == 0) << i;
        }
    }
}

TEST_F(EntryOverlapTest, EntriesThatFollowOneAnotherAreAllExtracted) {
    // Empty entries and folders end where the next header starts; a central extra field longer
    // than the local one (7-Zip's NTFS times) must not stretch an entry over the next header;
    // an entry with a data descriptor's flag and zero local sizes; data in front of the archive.
    BuildEntry folder{.name = "site/", .external = test::UNIX_FOLDER_0755, .central_extra = Bytes(36, 0)};
    BuildEntry empty{.name = "site/empty.txt", .central_extra = Bytes(36, 0)};
    BuildEntry deferred{.name = "site/deferred.txt",
                        .data = test::random_bytes(5000, 3),
                        .method = 8,
                        .flags = 0x0008,
                        .zero_local_sizes = true};
    BuildEntry stored{.name = "site/stored.txt", .data = test::bytes_of("stored")};
    const Bytes archive = test::build_zip({folder, empty, deferred, stored}, {}, test::random_bytes(700, 9)).bytes;
    open(archive);
    EXPECT_EQ(extract_all(), (std::vector<ResultCode>(4, RC_OK)));
    EXPECT_EQ(test::read_bytes(dest_.path() / "site" / "deferred.txt"), deferred.data);
}

TEST(OverlapMarksTest, MarkEverySpanThatStartsInsideAnEarlierOne) {
    struct Case {
        const char* label;
        std::vector<EntrySpan> spans;
        std::vector<bool> expected;  // by index
    };
    const Case cases[] = {
        {"back to back", {{0, 40, 0}, {40, 90, 1}, {90, 91, 2}}, {false, false, false}},
        {"gaps between (data descriptors)", {{0, 40, 0}, {56, 90, 1}}, {false, false}},
        {"same start: the lower index stays", {{10, 50, 1}, {10, 50, 0}, {10, 50, 2}}, {false, true, true}},
        {"each inside the one before", {{0, 100, 0}, {35, 100, 1}, {70, 100, 2}}, {false, true, true}},
        {"inside a span before the previous one",
         {{0, 1000, 0}, {100, 130, 1}, {500, 530, 2}, {1000, 1010, 3}},
         {false, true, true, false}},
        {"directory order is not offset order", {{200, 260, 0}, {0, 250, 1}, {260, 300, 2}}, {true, false, false}},
        {"nothing", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<EntrySpan> spans = c.spans;
        std::unique_ptr<bool[]> marks(new bool[c.expected.size() + 1]());
        mark_overlapping_spans(spans.data(), static_cast<std::uint32_t>(spans.size()), marks.get());
        EXPECT_EQ(std::vector<bool>(marks.get(), marks.get() + c.expected.size()), c.expected);
    }
}

TEST(OverlapMarksTest, DirectoryThatCountsNoEntryButHoldsARecord) {
    // A count of 0 over a span that holds a record is read as the record the span holds, and
    // its span is marked as any other.
    const auto built = test::build_zip({{.name = "a.txt", .data = test::bytes_of("a")}});
    Bytes archive = test::mess_with(built.bytes, built.end_offset + records::end::DISK_RECORDS_AT, test::le16(0));
    archive = test::mess_with(archive, built.end_offset + records::end::TOTAL_RECORDS_AT, test::le16(0));
    auto reader = test::open_memory(archive);
    ASSERT_NE(reader, nullptr);
    ASSERT_EQ(reader->cursor()->entry_count, 1u);
    EXPECT_FALSE(reader->cursor()->unsound_span[0]);
}

TEST(OverlapMarksTest, AreMadeOnceAtOpenForTheLargestDirectory) {
    // 65,535 records on one local header: the marks are all there before any entry is asked
    // for, and the same marks serve every later extraction.
    constexpr std::size_t COUNT = 0xFFFF;
    const Bytes archive = full_overlap(COUNT);
    auto reader = test::open_memory(archive);
    ASSERT_NE(reader, nullptr);
    const bool* marks = reader->cursor()->unsound_span.get();
    ASSERT_NE(marks, nullptr);
    EXPECT_FALSE(marks[0]);
    std::size_t marked = 0;
    for (std::size_t i = 0; i < COUNT; ++i) marked += marks[i] ? 1 : 0;
    EXPECT_EQ(marked, COUNT - 1);

    test::TempDir dest;
    const std::u16string base = dest.u16();
    ASSERT_EQ(reader->set_base_folder(base.c_str()), RC_OK);
    std::size_t refused = 0;
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(COUNT); ++i) {
        EntryInfo info;
        ASSERT_EQ(reader->get_entry_info(i, &info), RC_OK);
        const ResultCode result = reader->extract_entry(i, info.name.c_str());
        ASSERT_EQ(result, i == 0 ? RC_OK : RC_BAD_ENTRY) << i;
        refused += result == RC_BAD_ENTRY ? 1 : 0;
    }
    EXPECT_EQ(refused, COUNT - 1);
    EXPECT_EQ(reader->cursor()->unsound_span.get(), marks);
}

}  // namespace
}  // namespace quillon

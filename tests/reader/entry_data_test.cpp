// Entry data: stored and deflated bytes arrive whole and CRC-checked, decryption is real, and
// every kind of damage gives its status.
#include <gtest/gtest.h>

#include <zlib.h>

#include "reader/reader_test_util.h"
#include "zipformat/records.h"

namespace quillon {
namespace {

using test::Bytes;
using test::BuildEntry;
using test::le16;
using test::le32;
using test::mess_with;
using test::mess_with_headers;

// Sixty thousand bytes, built on the first call and shared by reference after that: 20000
// pseudo-random ones that hardly compress, then 40000 equal ones that shrink to almost nothing. A
// deflated copy so holds both dense data and long matches, and the whole is larger than deflate's
// 32 KB window. Tests compare results with it, so it must not change between calls.
const Bytes& sample() {
    static const Bytes bytes = [] {
        Bytes b = test::random_bytes(20000, 1);
        const Bytes text = test::bytes_of(std::string(40000, 'z'));
        b.insert(b.end(), text.begin(), text.end());
        return b;
    }();
    return bytes;
}

TEST(EntryDataTest, StoredAndDeflatedEntriesArriveWhole) {
    for (std::uint16_t method : {0, 8}) {
        // The pieces meet the 60000 bytes of the sample in different ways: 1 divides them exactly,
        // so the last read is a full one; 7 gives 8571 full pieces and a rest of 3; 100000 is more
        // than the entry holds.
        for (std::uint32_t piece : {1u, 7u, 4096u, 16384u, 100000u}) {
            SCOPED_TRACE(testing::Message() << "method " << method << " piece " << piece);
            const auto built = test::build_zip({{.name = "f", .data = sample(), .method = method}});
            auto reader = test::open_memory(built.bytes);
            ASSERT_NE(reader, nullptr);
            const test::EntryRead read = test::read_entry(*reader, 0, nullptr, piece);
            EXPECT_EQ(read.open, STATUS_OK);
            EXPECT_TRUE(read.bytes == sample());
            EXPECT_TRUE(read.ends.back());
            EXPECT_GT(read.reads.back(), 0);  // the call that delivers the last byte ends the entry
            EXPECT_EQ(read.close, STATUS_OK);
        }
    }
}

TEST(EntryDataTest, EmptyEntryEndsAtOnce) {
    for (std::uint16_t method : {0, 8}) {
        const auto built = test::build_zip({{.name = "e", .data = {}, .method = method}});
        auto reader = test::open_memory(built.bytes);
        const test::EntryRead read = test::read_entry(*reader, 0, nullptr);
        // The first read returns 0 and already carries the end flag. For method 8 this means that
        // the end of the deflate stream is noticed although no byte comes out of it.
        EXPECT_EQ(read.reads, std::vector<std::int64_t>{0});
        EXPECT_TRUE(read.ends[0]);
        EXPECT_EQ(read.close, STATUS_OK);
    }
}

TEST(EntryDataTest, DataDescriptorFlagRelaxesTheLocalSizes) {
    BuildEntry entry{.name = "d", .data = sample(), .method = 8, .flags = 0x0008};
    // The local header now carries zeros where the central record has the real sizes. Reading the
    // whole sample shows that the central values are the ones used.
    entry.zero_local_sizes = true;
    const auto built = test::build_zip({entry});
    auto reader = test::open_memory(built.bytes);
    EXPECT_TRUE(test::read_entry(*reader, 0, nullptr).bytes == sample());

    // The same header without bit 3 disagrees with its central record.
    const Bytes strict = mess_with(built.bytes, built.local_offsets[0] + records::local::FLAGS_AT, le16(0));
    // Only the local flags were cleared; the sizes there are still zero. With bit 3 gone those
    // zeros count as a contradiction, which both entry points report, each with its own kind of
    // code.
    auto strict_reader = test::open_memory(strict);
    EntryInfo info;
    EXPECT_EQ(strict_reader->get_entry_info(0, &info), RC_BAD_ENTRY);
    EXPECT_EQ(open_entry_data(strict_reader->cursor(), nullptr), STATUS_BAD_ARCHIVE);
}

// One overwritten field of a local header. The length of value decides how many bytes are
// replaced, so it has to match the field: le16 for two-byte fields, le32 for four-byte ones.
struct LocalDamage {
    const char* name;
    std::size_t field;  // offset within the local header
    Bytes value;
};

class LocalHeaderMismatchTest : public testing::TestWithParam<LocalDamage> {};

// The central record stays intact, so each case is a disagreement between the two headers in a
// single field. The reader stands on the first entry right after opening, which is why the cursor
// can be used before get_entry_info is called.
TEST_P(LocalHeaderMismatchTest, RefusesTheEntry) {
    const auto built = test::build_zip({{.name = "file.txt", .data = test::bytes_of("hello"), .method = 0}});
    const Bytes bad = mess_with(built.bytes, built.local_offsets[0] + GetParam().field, GetParam().value);
    auto reader = test::open_memory(bad);
    ASSERT_NE(reader, nullptr);
    LocalHeaderPlace place;
    EXPECT_EQ(check_local_header(reader->cursor(), &place), STATUS_BAD_ARCHIVE);
    EXPECT_EQ(open_entry_data(reader->cursor(), nullptr), STATUS_BAD_ARCHIVE);
    // A refused open must leave no entry behind, or a later read or close would work on one that
    // never passed the check.
    EXPECT_EQ(reader->cursor()->open_entry, nullptr);
    EntryInfo info;
    EXPECT_EQ(reader->get_entry_info(0, &info), RC_BAD_ENTRY);
}

// Each value is a plausible but different one for "hello" stored as "file.txt": sizes 4 and 6
// around the true 5, name length 7 instead of 8, method 8 instead of 0, and a signature whose
// lowest byte is 0x51 instead of 0x50. The names become part of the test names, so they must be
// unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Fields, LocalHeaderMismatchTest,
                         testing::Values(LocalDamage{"Signature", records::local::SIGNATURE_AT, le32(0x04034B51)},
                                         LocalDamage{"Method", records::local::METHOD_AT, le16(8)},
                                         LocalDamage{"Crc", records::local::CRC32_AT, le32(1)},
                                         LocalDamage{"CompressedSize", records::local::COMPRESSED_SIZE_AT, le32(4)},
                                         LocalDamage{"UncompressedSize", records::local::UNCOMPRESSED_SIZE_AT, le32(6)},
                                         LocalDamage{"NameLength", records::local::NAME_LENGTH_AT, le16(7)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EntryDataTest, OtherMethodsAndStrongEncryptionAreUnsupportedNotDamaged) {
    // Flags 0x0041 are bit 0, encrypted, and bit 6, strong encryption. The method is plain
    // deflate, which the reader knows, so the refusal can only come from the flags.
    BuildEntry strong{.name = "s", .data = test::bytes_of("data"), .method = 8, .flags = 0x0041};
    const auto built = test::build_zip({{.name = "m", .data = test::bytes_of("data"), .method = 98},
                                        {.name = "a", .data = test::bytes_of("data"), .method = 99, .flags = 0x0001},
                                        strong});
    auto reader = test::open_memory(built.bytes);
    for (std::int32_t i = 0; i < 3; ++i) {
        EntryInfo info;
        ASSERT_EQ(reader->get_entry_info(i, &info), RC_OK) << i;  // listed, whatever the method
        // get_entry_info has just moved the cursor to entry i, so this opens that entry; without
        // the call before it, the loop would try the first one three times.
        EXPECT_EQ(open_entry_data(reader->cursor(), nullptr), STATUS_UNSUPPORTED) << i;
    }
    // A local header that disagrees is still damage.
    const Bytes disagreeing =
        mess_with(built.bytes, built.local_offsets[0] + records::local::METHOD_AT, test::le16(14));
    // The central record says 98 and the local header 14. Neither can be unpacked, yet the headers
    // must still be compared, so the answer is damage and not lack of support.
    auto other = test::open_memory(disagreeing);
    EntryInfo info;
    EXPECT_EQ(other->get_entry_info(0, &info), RC_BAD_ENTRY);
}

TEST(EntryDataTest, CorruptDeflateDataGiveZlibsError) {
    const auto built = test::build_zip({{.name = "c", .data = sample(), .method = 8}});
    // Block type 3 does not exist.
    const Bytes bad = mess_with(built.bytes, built.data_offsets[0], {0x07});
    // Deflate reads a byte from its lowest bit: 0x07 is binary 111, so the first bit marks a final
    // block and the next two give type 3. Inflate therefore fails on the first byte of the data.
    auto reader = test::open_memory(bad);
    const test::EntryRead read = test::read_entry(*reader, 0, nullptr);
    // Results of reads are byte counts when positive and error codes when negative, so zlib's own
    // code arrives in the same list as the counts.
    EXPECT_EQ(read.reads.back(), Z_DATA_ERROR);
}

TEST(EntryDataTest, StreamThatEndsEarlyGivesBufferError) {
    const Bytes data = test::random_bytes(5000, 4);
    // Compressed a second time only to learn the length; the archive gets its own copy from
    // build_zip.
    const Bytes deflated = test::deflate_raw(data);
    auto built = test::build_zip({{.name = "t", .data = data, .method = 8}});
    // Announce only half of the compressed bytes, in both headers.
    const auto half = static_cast<std::uint32_t>(deflated.size() / 2);
    // Both headers must change alike. If only one did, the entry would be refused at the open as a
    // mismatch and inflate would never run out of input.
    const Bytes bad = mess_with_headers(built.bytes, built, 0, test::COMPRESSED_SIZE_FIELD, le32(half));
    auto reader = test::open_memory(bad);
    const test::EntryRead read = test::read_entry(*reader, 0, nullptr);
    EXPECT_EQ(read.reads.back(), Z_BUF_ERROR);
    EXPECT_EQ(read.close, STATUS_OK);  // not read to its end: no verdict
}

TEST(EntryDataTest, WrongCrcIsFoundAtTheClose) {
    for (std::uint16_t method : {0, 8}) {
        const auto built = test::build_zip({{.name = "w", .data = sample(), .method = method}});
        // The wrong value goes into both headers, so the comparison at the open passes and only
        // the checksum of the unpacked bytes can reveal it.
        const Bytes bad = mess_with_headers(built.bytes, built, 0, test::CRC32_FIELD, le32(0xDEADBEEF));
        auto reader = test::open_memory(bad);
        const test::EntryRead read = test::read_entry(*reader, 0, nullptr);
        // All bytes have been handed out before the verdict exists, so a caller has to wait for
        // the result of the close before it relies on them.
        EXPECT_TRUE(read.bytes == sample());
        EXPECT_EQ(read.close, STATUS_CRC_MISMATCH);
    }
}

TEST(EntryDataTest, StreamEndingBeforeTheRecordedSizeFailsTheClose) {
    const Bytes data = test::bytes_of("short stream");
    auto built = test::build_zip({{.name = "s", .data = data, .method = 8}});
    // The stream unpacks to 12 bytes while both headers announce 1000. The recorded CRC-32 still
    // fits those 12 bytes, so a check of the checksum alone would pass; the failure comes from the
    // length, reported under the same status.
    const Bytes bad = mess_with_headers(built.bytes, built, 0, test::UNCOMPRESSED_SIZE_FIELD, le32(1000));
    auto reader = test::open_memory(bad);
    const test::EntryRead read = test::read_entry(*reader, 0, nullptr);
    // The deflate stream marks its own end, so the end flag is set even though 988 announced bytes
    // never came.
    EXPECT_TRUE(read.ends.back());
    EXPECT_TRUE(read.bytes == data);
    EXPECT_EQ(read.close, STATUS_CRC_MISMATCH);
}

TEST(EntryDataTest, StoredEntryShorterThanAnnouncedGivesZeroWithoutEnd) {
    const Bytes data = test::bytes_of("0123456789");
    auto built = test::build_zip({{.name = "s", .data = data, .method = 0}});
    // Compressed size 4, uncompressed still 10.
    const Bytes bad = mess_with_headers(built.bytes, built, 0, test::COMPRESSED_SIZE_FIELD, le32(4));
    auto reader = test::open_memory(bad);
    // With pieces of 3 the four available bytes cannot come in one read, and the reader then has
    // nothing left while six bytes are still owed.
    const test::EntryRead read = test::read_entry(*reader, 0, nullptr, 3);
    EXPECT_EQ(read.bytes, test::bytes_of("0123"));
    EXPECT_EQ(read.reads.back(), 0);
    // A read of 0 does not prove that the entry is complete: the empty entry gives 0 with the end
    // flag, this one 0 without it. Callers need the flag to tell the two apart.
    EXPECT_FALSE(read.ends.back());
}

TEST(EntryDataTest, ReadWithoutOpenEntryIsABadArgument) {
    const auto built = test::build_zip({{.name = "x", .data = test::bytes_of("x")}});
    auto reader = test::open_memory(built.bytes);
    char byte;
    // A new cursor already stands on the first entry, but standing on it is not the same as having
    // it open. Reading and closing are both refused until open_entry_data succeeds.
    EXPECT_EQ(read_entry_data(reader->cursor(), &byte, 1, nullptr), STATUS_BAD_ARGUMENT);
    EXPECT_EQ(close_entry_data(reader->cursor()), STATUS_BAD_ARGUMENT);
}

TEST(EntryDataTest, OpeningAnotherEntryClosesTheFirst) {
    const auto built =
        test::build_zip({{.name = "a", .data = test::bytes_of("aaa")}, {.name = "b", .data = test::bytes_of("bbb")}});
    auto reader = test::open_memory(built.bytes);
    // The first entry is left open on purpose, with no read and no close. The next open has to
    // drop its state, or bytes of "aaa" could turn up in the second entry.
    ASSERT_EQ(open_entry_data(reader->cursor(), nullptr), STATUS_OK);
    EXPECT_EQ(test::read_entry(*reader, 1, nullptr).bytes, test::bytes_of("bbb"));
}

struct CipherCase {
    const char* name;
    std::uint16_t method;
    std::uint16_t flags;  // bit 3: the check byte comes from the DOS time
};

class EncryptedEntryTest : public testing::TestWithParam<CipherCase> {};

TEST_P(EncryptedEntryTest, RightPasswordGivesExactlyTheData) {
    BuildEntry entry{.name = "secret.bin", .data = sample(), .method = GetParam().method, .flags = GetParam().flags};
    entry.password = "pa55word";
    const auto built = test::build_zip({entry});
    auto reader = test::open_memory(built.bytes);
    // Reads of 5 bytes show that the cipher's key state is carried from one call to the next,
    // since every byte changes the keys for the following one. The second round on the same reader
    // shows that each open starts from fresh keys.
    for (std::uint32_t piece : {5u, 16384u}) {
        const test::EntryRead read = test::read_entry(*reader, 0, "pa55word", piece);
        EXPECT_TRUE(read.bytes == sample());
        EXPECT_EQ(read.close, STATUS_OK);
    }
}

TEST_P(EncryptedEntryTest, WrongOrNoPasswordIsNoticed) {
    BuildEntry entry{.name = "secret.bin", .data = sample(), .method = GetParam().method, .flags = GetParam().flags};
    entry.password = "pa55word";
    const auto built = test::build_zip({entry});
    auto reader = test::open_memory(built.bytes);
    // The wrong one was checked not to hit the check byte by chance.
    for (const char* password : {static_cast<const char*>(nullptr), "pa55wore"}) {
        const test::EntryRead read = test::read_entry(*reader, 0, password);
        EXPECT_EQ(read.reads.back(), STATUS_BAD_PASSWORD);
        // No byte may come out before the password is accepted, or the caller would receive
        // wrongly deciphered data.
        EXPECT_TRUE(read.bytes.empty());
    }
}

// An entry enciphered with the empty password passes the check byte for the empty key state,
// which is also the key state of no password at all: only a password given as "" reads it.
TEST_P(EncryptedEntryTest, NoPasswordIsNeverTriedAsTheEmptyOne) {
    BuildEntry entry{.name = "secret.bin", .data = sample(), .method = GetParam().method, .flags = GetParam().flags};
    entry.password = "";
    const auto built = test::build_zip({entry});
    auto reader = test::open_memory(built.bytes);
    // A null pointer means that no password was given, while "" is a password of length zero. Both
    // lead to the same keys, so the reader has to tell them apart before it looks at the check
    // byte.
    const test::EntryRead none = test::read_entry(*reader, 0, nullptr);
    EXPECT_EQ(none.reads.back(), STATUS_BAD_PASSWORD);
    EXPECT_TRUE(none.bytes.empty());
    // The same reader is used after the refusal, so a failed attempt must not spoil the next one.
    const test::EntryRead empty = test::read_entry(*reader, 0, "");
    EXPECT_TRUE(empty.bytes == sample());
    EXPECT_EQ(empty.close, STATUS_OK);
}

// The first two cases take the check byte from the CRC-32, the third from the DOS time because bit
// 3 is set; together they cover both sources and both methods.
INSTANTIATE_TEST_SUITE_P(Kinds, EncryptedEntryTest,
                         testing::Values(CipherCase{"Stored", 0, 0}, CipherCase{"Deflated", 8, 0},
                                         CipherCase{"DeflatedWithDescriptor", 8, 0x0008}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillon

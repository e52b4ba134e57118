// Peers' archives through the reader itself: encrypted entries decrypt with the password, every
// entry of other kinds is listed and answers its own code, and reading through the input's
// read-ahead gives exactly what unbuffered reads give.
#include <gtest/gtest.h>

#include <map>

#include "api/reader_facade.h"
#include "interop/peer_archive.h"
#include "reader/archive_reader.h"
#include "reader/entry_data.h"
#include "reader/method_decoder.h"

namespace quillon::test {
namespace {

// Extracts every entry of archive below dest through the facade, decrypting with password;
// what each answered, by name (an entry that cannot be described under "entry N").
std::map<std::string, ResultCode> extract_all(const fs::path& archive, const fs::path& dest, const char* password) {
    std::map<std::string, ResultCode> results;
    const std::u16string path = u16(archive);
    const std::unique_ptr<ReaderHandle> handle = ReaderHandle::open_file(path.c_str(), password);
    EXPECT_NE(handle, nullptr);
    if (!handle) return results;
    const std::u16string base = u16(dest);
    EXPECT_EQ(handle->set_base_folder(base.c_str()), RC_OK);
    EntryInfo info;
    const std::int32_t count = handle->entry_count();
    for (std::int32_t i = 0; i < count; ++i) {
        const ResultCode described = handle->entry_info(i, &info);
        const std::string name = described == RC_OK ? utf8(info.name) : "entry " + std::to_string(i);
        results[name] = described == RC_OK ? handle->extract_entry(i, info.name.c_str()) : described;
    }
    return results;
}

TEST(PeerReaderTest, EncryptedArchiveDecryptsWithThePassword) {
    const fs::path archive = peer_archive_path({"encrypted-zip.zip", "zip", true});
    if (archive.empty()) GTEST_SKIP() << "encrypted-zip.zip was not made (is zip installed?)";
    TempDir dest;
    const auto results = extract_all(archive, dest.path(), "secret");
    EXPECT_FALSE(results.empty());
    for (const auto& [name, result] : results) EXPECT_EQ(result, RC_OK) << name;
    expect_same_tree(dest.path() / "site");

    // A wrong password is noticed at the first entry with data.
    TempDir other;
    int refused = 0;
    for (const auto& [name, result] : extract_all(archive, other.path(), "wrong")) refused += result == RC_BAD_PASSWORD;
    EXPECT_GT(refused, 0);
}

// 7-Zip's WinZip AES entries, in each key size, decrypt to the files it packed; a wrong password
// is found before any file is made.
class PeerAesReaderTest : public testing::TestWithParam<PeerArchive> {};

TEST_P(PeerAesReaderTest, DecryptsWithThePassword) {
    const fs::path archive = peer_archive_path(GetParam());
    if (archive.empty()) GTEST_SKIP() << GetParam().file << " was not made (is 7zz installed?)";
    TempDir dest;
    for (const auto& [name, result] : extract_all(archive, dest.path(), "secret")) {
        EXPECT_EQ(result, RC_OK) << name;
        EXPECT_EQ(read_bytes(dest.path() / name), read_bytes(kinds_folder() / "methods" / name)) << name;
    }
    TempDir other;
    for (const auto& [name, result] : extract_all(archive, other.path(), "wrong"))
        EXPECT_EQ(result, RC_BAD_PASSWORD) << name;
    EXPECT_EQ(paths_below(other.path()), std::set<std::string>{"methods/"});
}

// AES over bzip2: read where bzip2 is read, else refused for the method inside.
TEST(PeerReaderTest, AesOverBzip2IsReadWhereBzip2Is) {
    const fs::path archive = peer_archive_path({"aes-bzip2-7zip.zip", "7zz", true});
    if (archive.empty()) GTEST_SKIP() << "aes-bzip2-7zip.zip was not made (is 7zz installed?)";
    TempDir dest;
    const ResultCode expected = method_has_decoder(12) ? RC_OK : RC_UNSUPPORTED;
    EXPECT_EQ(extract_all(archive, dest.path(), "secret"),
              (std::map<std::string, ResultCode>{{"methods/bzip2.txt", expected}}));
    if (expected == RC_OK) {
        EXPECT_EQ(read_bytes(dest.path() / "methods/bzip2.txt"),
                  read_bytes(kinds_folder() / "methods" / "methods" / "bzip2.txt"));
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, PeerAesReaderTest,
                         testing::Values(PeerArchive{"aes-7zip.zip", "7zz", true},
                                         PeerArchive{"aes128-7zip.zip", "7zz", true},
                                         PeerArchive{"aes192-7zip.zip", "7zz", true}),
                         [](const auto& info) { return parameter_name(info.param); });

// 7-Zip keeps a file's times to 100 ns in the NTFS extra field; they are read to the tick.
TEST(PeerReaderTest, NtfsTimesAreReadToTheTick) {
    const fs::path archive = peer_archive_path({"times-7zip.zip", "7zz", true});
    if (archive.empty()) GTEST_SKIP() << "times-7zip.zip was not made (is 7zz installed?)";
    const std::u16string path = u16(archive);
    const std::unique_ptr<ReaderHandle> handle = ReaderHandle::open_file(path.c_str(), nullptr);
    ASSERT_NE(handle, nullptr);
    EntryInfo info;
    ASSERT_EQ(handle->entry_info(0, &info), RC_OK);
    // 2011-02-03 04:05:06.1234567 UTC: seconds since 1601 in 100 ns ticks, and the fraction.
    constexpr std::uint64_t expected = (1296705906ull + 11644473600ull) * 10000000ull + 1234567ull;
    EXPECT_EQ(static_cast<std::uint64_t>(info.write_time.high_date_time) << 32 | info.write_time.low_date_time,
              expected);
}

// What extracting each entry of a peer's archive of another kind answers, by name: folders
// marked only by their name are folders, methods without a decoder and AES are unsupported, not
// damaged.
struct KindResults {
    PeerArchive archive;
    std::map<std::string, ResultCode> results;
};

void PrintTo(const KindResults& kind, std::ostream* out) { *out << kind.archive.file; }

class PeerKindsReaderTest : public testing::TestWithParam<KindResults> {};

TEST_P(PeerKindsReaderTest, EveryEntryIsListedAndAnswersItsCode) {
    const fs::path archive = peer_archive_path(GetParam().archive);
    if (archive.empty()) {
        GTEST_SKIP() << GetParam().archive.file << " was not made (is " << GetParam().archive.producer
                     << " installed?)";
    }
    TempDir dest;
    EXPECT_EQ(extract_all(archive, dest.path(), nullptr), GetParam().results);
}

// What an entry in method gives in this build, whose libraries decide which methods it reads.
ResultCode result_for(std::uint16_t method) { return method_has_decoder(method) ? RC_OK : RC_UNSUPPORTED; }

const KindResults KIND_RESULTS[] = {
    {{"folders-jar.jar", "jar", true},
     {{"META-INF/", RC_OK},
      {"META-INF/MANIFEST.MF", RC_OK},
      {"bare/", RC_OK},
      {"bare/sub/", RC_OK},
      {"bare/sub/Main.class", RC_OK}}},
    {{"folders-python.zip", "python3", true},
     {{"bare/", RC_OK}, {"bare/deflated/", RC_OK}, {"bare/backslash\\", RC_OK}, {"bare/sub/file.txt", RC_OK}}},
    {{"methods-python.zip", "python3", true},
     {{"methods/deflated.txt", RC_OK},
      {"methods/bzip2.txt", result_for(12)},
      {"methods/lzma.txt", result_for(14)},
      {"methods/method-1.bin", RC_UNSUPPORTED},
      {"methods/method-6.bin", RC_UNSUPPORTED},
      {"methods/zstd.txt", result_for(93)},
      {"methods/xz.txt", result_for(95)},
      {"methods/stored.txt", RC_OK}}},
    {{"methods-7zip.zip", "7zz", true},
     {{"methods/bzip2.txt", result_for(12)},
      {"methods/deflate64.txt", RC_OK},
      {"methods/deflated.txt", RC_OK},
      {"methods/lzma.txt", result_for(14)},
      {"methods/ppmd.txt", RC_UNSUPPORTED}}},
    // AES without a password: the password is wrong, and nothing is created.
    {{"aes-7zip.zip", "7zz", true},
     {{"methods/bzip2.txt", RC_BAD_PASSWORD}, {"methods/deflated.txt", RC_BAD_PASSWORD}}},
};

INSTANTIATE_TEST_SUITE_P(Kinds, PeerKindsReaderTest, testing::ValuesIn(KIND_RESULTS),
                         [](const auto& info) { return parameter_name(info.param.archive); });

// Everything the reader tells and delivers about every entry of one archive.
struct Listing {
    std::vector<EntryInfo> infos;
    std::vector<std::vector<std::uint8_t>> data;
    std::vector<std::int64_t> statuses;
    bool operator==(const Listing&) const = default;
};

Listing list(const fs::path& archive, InputBuffering buffering, std::uint64_t* reads) {
    Listing listing;
    const std::u16string path = u16(archive);
    ArchiveReader reader(nullptr);
    EXPECT_EQ(reader.open(path.c_str(), 0, LocationKind::FileName, buffering), RC_OK);
    EntryInfo info;
    reader.get_entry_info(-1, &info);
    const std::int32_t count = info.index;
    std::vector<std::uint8_t> buffer(5000);
    for (std::int32_t i = 0; i < count; ++i) {
        info = EntryInfo{};
        listing.statuses.push_back(reader.get_entry_info(i, &info));
        listing.infos.push_back(info);
        listing.statuses.push_back(open_entry_data(reader.cursor(), nullptr));
        std::vector<std::uint8_t> bytes;
        for (;;) {
            bool end = false;
            const std::int64_t n = read_entry_data(reader.cursor(), buffer.data(), 5000, &end);
            if (n > 0) bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + n);
            if (n <= 0 || end) {
                listing.statuses.push_back(n);
                break;
            }
        }
        listing.statuses.push_back(close_entry_data(reader.cursor()));
        listing.data.push_back(bytes);
    }
    *reads = reader.cursor()->input->file_reads;
    return listing;
}

class ReadAheadTest : public testing::TestWithParam<PeerArchive> {};

TEST_P(ReadAheadTest, GivesWhatUnbufferedReadsGive) {
    const fs::path archive = peer_archive_path(GetParam());
    if (archive.empty())
        GTEST_SKIP() << GetParam().file << " was not made (is " << GetParam().producer << " installed?)";
    std::uint64_t buffered_reads = 0, unbuffered_reads = 0;
    const Listing buffered = list(archive, InputBuffering::Buffered, &buffered_reads);
    const Listing unbuffered = list(archive, InputBuffering::Unbuffered, &unbuffered_reads);
    EXPECT_FALSE(buffered.infos.empty());
    EXPECT_TRUE(buffered == unbuffered);
    // Header fields come a byte at a time; the read-ahead makes that a few reads per entry.
    EXPECT_LT(buffered_reads * 10, unbuffered_reads);
    EXPECT_LT(buffered_reads, 40 * buffered.infos.size() + 100);
}

INSTANTIATE_TEST_SUITE_P(Peers, ReadAheadTest, testing::ValuesIn(peer_archives()),
                         [](const auto& info) { return parameter_name(info.param); });

// The peers count 70,001 entries in a ZIP64 end record: every one is described, and the last
// ones read, without a file created (so this stays fast under Wine too).
class ManyEntriesTest : public testing::TestWithParam<PeerArchive> {};

class KeepingSink final : public EntrySink {
public:
    bool write(const std::uint8_t* data, std::uint32_t size) override {
        bytes.insert(bytes.end(), data, data + size);
        return true;
    }
    Bytes bytes;
};

TEST_P(ManyEntriesTest, AllAreListedAndTheLastOnesRead) {
    const fs::path archive = peer_archive_path(GetParam());
    if (archive.empty())
        GTEST_SKIP() << GetParam().file << " was not made (is " << GetParam().producer << " installed?)";
    constexpr std::int32_t COUNT = 70001;
    const std::u16string path = u16(archive);
    const std::unique_ptr<ReaderHandle> handle = ReaderHandle::open_file(path.c_str(), nullptr);
    ASSERT_NE(handle, nullptr);
    EntryInfo info;
    ASSERT_EQ(handle->entry_count(), COUNT);
    std::int32_t described = 0;
    for (std::int32_t i = 0; i < COUNT; ++i) described += handle->entry_info(i, &info) == RC_OK;
    EXPECT_EQ(described, COUNT);
    for (const std::int32_t i : {COUNT - 1, 65536, 1}) {
        SCOPED_TRACE(i);
        KeepingSink sink;
        ASSERT_EQ(handle->entry_info(i, &info), RC_OK);
        EXPECT_EQ(handle->read_entry(i, sink), RC_OK);
        ASSERT_TRUE(utf8(info.name).starts_with("many/f")) << utf8(info.name);  // zip keeps the folder's order
        const std::string number = utf8(info.name).substr(std::string("many/f").size());
        EXPECT_EQ(std::string(sink.bytes.begin(), sink.bytes.end()), std::to_string(std::stoi(number)));
    }
}

INSTANTIATE_TEST_SUITE_P(Peers, ManyEntriesTest,
                         testing::Values(PeerArchive{"many-zip.zip", "zip", true},
                                         PeerArchive{"many-python.zip", "python3", true},
                                         PeerArchive{"many-7zip.zip", "7zz", true}),
                         [](const auto& info) { return parameter_name(info.param); });

// Every peer's archive of the fixture, cut where its central directory begins (a download that
// stopped there), salvages from its local headers to the fixture: sizes from the headers, or
// found by inflating streamed entries to their end.
class SalvagePeerTest : public testing::TestWithParam<PeerArchive> {};

TEST_P(SalvagePeerTest, CutAtItsCentralDirectoryUnpacksToTheFixture) {
    const fs::path archive = peer_archive_path(GetParam());
    if (archive.empty())
        GTEST_SKIP() << GetParam().file << " was not made (is " << GetParam().producer << " installed?)";
    std::uint64_t directory_start = 0;
    {
        ArchiveReader probe(nullptr);
        const std::u16string path = u16(archive);
        ASSERT_EQ(probe.open(path.c_str(), 0, LocationKind::FileName), RC_OK);
        directory_start = probe.cursor()->bytes_before + probe.cursor()->directory_offset;
    }
    TempDir dir;
    const Bytes whole = read_bytes(archive);
    write_bytes(dir.path() / "cut.zip",
                Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(directory_start)));

    const std::u16string cut = dir.u16("cut.zip");
    const std::unique_ptr<ReaderHandle> handle =
        ReaderHandle::open_file(cut.c_str(), nullptr, Salvage::FromLocalHeaders);
    ASSERT_NE(handle, nullptr);
    EXPECT_TRUE(handle->salvaged());
    const std::u16string base = dir.u16("out");
    ASSERT_EQ(handle->set_base_folder(base.c_str()), RC_OK);
    EntryInfo info;
    const std::int32_t count = handle->entry_count();
    for (std::int32_t i = 0; i < count; ++i) {
        ASSERT_EQ(handle->entry_info(i, &info), RC_OK);
        EXPECT_EQ(handle->extract_entry(i, info.name.c_str()), RC_OK) << utf8(info.name);
    }
    expect_same_tree(dir.path() / "out" / "site");
}

INSTANTIATE_TEST_SUITE_P(Peers, SalvagePeerTest, testing::ValuesIn(peer_archives()),
                         [](const auto& info) { return parameter_name(info.param); });

}  // namespace
}  // namespace quillon::test

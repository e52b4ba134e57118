// Peers write, we unpack: every peer's archive of the fixture folder (classic and ZIP64) unpacks
// to the same files, bytes, folders and modification times, and gives the top-level name;
// archives of other kinds (legacy names, bare folders, other methods) unpack as the peers unpack
// them.
#include <gtest/gtest.h>

#include "interop/peer_archive.h"
#include "interop/unzip_under_test.h"
#include "reader/method_decoder.h"

namespace quillon::test {
namespace {

class PeerUnpackTest : public testing::TestWithParam<PeerArchive> {};

TEST_P(PeerUnpackTest, UnpacksToTheFixture) {
    const fs::path archive = peer_archive_path(GetParam());
    if (archive.empty())
        GTEST_SKIP() << GetParam().file << " was not made (is " << GetParam().producer << " installed?)";
    TempDir dest;
    EXPECT_EQ(unzip_under_test(u16(archive), dest.u16()), u"site");
    expect_same_tree(dest.path() / "site");
}

INSTANTIATE_TEST_SUITE_P(Peers, PeerUnpackTest, testing::ValuesIn(peer_archives()),
                         [](const auto& info) { return parameter_name(info.param); });

// zip reading its data from standard input writes a ZIP64 local header with sizes 0xFFFFFFFF
// before a classic central directory, for its one entry "-".
class StandardInputArchiveTest : public testing::TestWithParam<PeerArchive> {};

TEST_P(StandardInputArchiveTest, UnpacksItsOneEntry) {
    const fs::path archive = peer_archive_path(GetParam());
    if (archive.empty())
        GTEST_SKIP() << GetParam().file << " was not made (is " << GetParam().producer << " installed?)";
    TempDir dest;
    EXPECT_EQ(unzip_under_test(u16(archive), dest.u16()), u"-");
    EXPECT_EQ(read_bytes(dest.path() / "-"), read_bytes(fixture_site() / "hello.txt"));
}

INSTANTIATE_TEST_SUITE_P(Peers, StandardInputArchiveTest,
                         testing::Values(PeerArchive{"stdin-zip.zip", "zip", false},
                                         PeerArchive{"stub-stdin-zip.zip", "zip", false}),
                         [](const auto& info) { return parameter_name(info.param); });

TEST(PeerUnpackTest, EncryptedArchiveWithoutPasswordGivesOnlyTheFolders) {
    const fs::path archive = peer_archive_path({"encrypted-zip.zip", "zip", true});
    if (archive.empty()) GTEST_SKIP() << "encrypted-zip.zip was not made (is zip installed?)";
    TempDir dest;
    EXPECT_EQ(unzip_under_test(u16(archive), dest.u16()), u"site");
    expect_same_tree(dest.path() / "site", true);
}

// Archives of other kinds (make-kind-archives.sh): what lands below the destination, and the
// top-level name, which comes from the first entry's name even when that entry is not extracted,
// as long as some entry was.
struct KindCase {
    PeerArchive archive;
    std::u16string top_level;
    std::set<std::string> tree;
};

void PrintTo(const KindCase& kind, std::ostream* out) { *out << kind.archive.file; }

class PeerKindsUnpackTest : public testing::TestWithParam<KindCase> {};

TEST_P(PeerKindsUnpackTest, UnpacksAsThePeersDo) {
    const fs::path archive = peer_archive_path(GetParam().archive);
    if (archive.empty()) {
        GTEST_SKIP() << GetParam().archive.file << " was not made (is " << GetParam().archive.producer
                     << " installed?)";
    }
    TempDir dest;
    EXPECT_EQ(unzip_under_test(u16(archive), dest.u16()), GetParam().top_level);
    EXPECT_EQ(paths_below(dest.path()), GetParam().tree);
}

const KindCase KIND_CASES[] = {
    // Legacy names in code page 437 stay two files.
    {{"names-cp437-zip.zip", "zip", true}, u"legacy", {"legacy/", "legacy/caf\u00E9.txt", "legacy/caf\u00E8.txt"}},
    // Folders marked only by a trailing separator, also deflated to two bytes.
    {{"folders-jar.jar", "jar", true},
     u"META-INF",
     {"META-INF/", "META-INF/MANIFEST.MF", "bare/", "bare/sub/", "bare/sub/Main.class"}},
    {{"folders-python.zip", "python3", true},
     u"bare",
     {"bare/", "bare/deflated/", "bare/backslash/", "bare/sub/", "bare/sub/file.txt"}},
    // Without a password nothing of it can be unpacked, so it gives no name; the folders of its
    // entries are made before their password is found wrong, as for traditional encryption.
    {{"aes-7zip.zip", "7zz", true}, u"", {"methods/"}},
};

INSTANTIATE_TEST_SUITE_P(Kinds, PeerKindsUnpackTest, testing::ValuesIn(KIND_CASES),
                         [](const auto& info) { return parameter_name(info.param.archive); });

// Entries in the methods read through their own decoders unpack to the bytes the deflated entry
// beside them holds; those in methods this build does not read leave nothing behind.
struct MethodsCase {
    PeerArchive archive;
    std::vector<std::pair<const char*, std::uint16_t>> entries;  // file name below methods/, method
};

const MethodsCase METHODS_CASES[] = {
    {{"methods-python.zip", "python3", true},
     {{"deflated.txt", 8},
      {"stored.txt", 0},
      {"bzip2.txt", 12},
      {"lzma.txt", 14},
      {"zstd.txt", 93},
      {"xz.txt", 95},
      {"method-1.bin", 1},
      {"method-6.bin", 6}}},
    {{"methods-7zip.zip", "7zz", true},
     {{"deflated.txt", 8}, {"bzip2.txt", 12}, {"lzma.txt", 14}, {"deflate64.txt", 9}, {"ppmd.txt", 98}}},
};

class PeerMethodsUnpackTest : public testing::TestWithParam<MethodsCase> {};

TEST_P(PeerMethodsUnpackTest, EachMethodReadUnpacksToTheSameBytes) {
    const fs::path archive = peer_archive_path(GetParam().archive);
    if (archive.empty()) GTEST_SKIP() << GetParam().archive.file << " was not made";
    TempDir dest;
    EXPECT_EQ(unzip_under_test(u16(archive), dest.u16()), u"methods");
    std::set<std::string> expected = {"methods/"};
    for (const auto& [name, method] : GetParam().entries) {
        if (method == 0 || method == 8 || method_has_decoder(method)) expected.insert(std::string("methods/") + name);
    }
    EXPECT_EQ(paths_below(dest.path()), expected);
    // 7-Zip's entries each hold their own method's name in every line.
    const bool named_lines = GetParam().archive.producer == std::string("7zz");
    const Bytes reference = read_bytes(dest.path() / "methods" / "deflated.txt");
    for (const std::string& path : expected) {
        if (path.back() == '/') continue;
        SCOPED_TRACE(path);
        if (named_lines) {
            EXPECT_EQ(read_bytes(dest.path() / path), read_bytes(kinds_folder() / "methods" / path));
        } else {
            EXPECT_EQ(read_bytes(dest.path() / path), reference);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, PeerMethodsUnpackTest, testing::ValuesIn(METHODS_CASES),
                         [](const auto& info) { return parameter_name(info.param.archive); });

// 7-Zip's Deflate64 for a file with long repeats: lengths past 258 and distances past 32 KiB.
TEST(PeerKindsUnpackTest, Deflate64WithLongRepeats) {
    const fs::path archive = peer_archive_path({"deflate64-7zip.zip", "7zz", true});
    if (archive.empty()) GTEST_SKIP() << "deflate64-7zip.zip was not made (is 7zz installed?)";
    TempDir dest;
    EXPECT_EQ(unzip_under_test(u16(archive), dest.u16()), u"repeats.bin");
    EXPECT_EQ(read_bytes(dest.path() / "repeats.bin"), read_bytes(kinds_folder() / "repeats" / "repeats.bin"));
}

TEST(PeerKindsUnpackTest, LegacyNamesKeepTheirOwnBytes) {
    const fs::path archive = peer_archive_path({"names-cp437-zip.zip", "zip", true});
    if (archive.empty()) GTEST_SKIP() << "names-cp437-zip.zip was not made (is zip installed?)";
    TempDir dest;
    unzip_under_test(u16(archive), dest.u16());
    EXPECT_EQ(read_bytes(dest.path() / fs::path(u8"legacy/caf\u00E9.txt")), bytes_of("e acute"));
    EXPECT_EQ(read_bytes(dest.path() / fs::path(u8"legacy/caf\u00E8.txt")), bytes_of("e grave"));
}

}  // namespace
}  // namespace quillon::test

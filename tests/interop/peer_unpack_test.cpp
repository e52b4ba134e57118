// Peers write, we unpack: every peer's archive of the fixture folder (classic and ZIP64) unpacks
// to the same files, bytes, folders and modification times, and gives the top-level name;
// archives of other kinds (legacy names, bare folders, other methods) unpack as the peers unpack
// them.
#include <gtest/gtest.h>

#include "interop/peer_archive.h"
#include "interop/unzip_under_test.h"

namespace quillon::test {
namespace {

class PeerUnpackTest : public testing::TestWithParam<PeerArchive> {};

TEST_P(PeerUnpackTest, UnpacksToTheFixture) {
    const fs::path archive = peer_archive_path(GetParam());
    if (archive.empty()) GTEST_SKIP() << GetParam().file << " was not made (is " << GetParam().producer << " installed?)";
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
    if (archive.empty()) GTEST_SKIP() << GetParam().file << " was not made (is " << GetParam().producer << " installed?)";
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
        GTEST_SKIP() << GetParam().archive.file << " was not made (is " << GetParam().archive.producer << " installed?)";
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
    // Entries in methods we do not read leave nothing behind; their neighbours unpack.
    {{"methods-python.zip", "python3", true}, u"methods", {"methods/", "methods/deflated.txt", "methods/stored.txt"}},
    {{"methods-7zip.zip", "7zz", true}, u"methods", {"methods/", "methods/deflated.txt"}},
    // Nothing of it can be unpacked, so it gives no name.
    {{"aes-7zip.zip", "7zz", true}, u"", {}},
};

INSTANTIATE_TEST_SUITE_P(Kinds, PeerKindsUnpackTest, testing::ValuesIn(KIND_CASES),
                         [](const auto& info) { return parameter_name(info.param.archive); });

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

// Peers write, we unpack: every peer's archive of the fixture folder (classic and ZIP64) unpacks
// to the same files, bytes, folders and modification times, and gives the top-level name.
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

TEST(PeerUnpackTest, EncryptedArchiveWithoutPasswordGivesEmptyFiles) {
    const fs::path archive = peer_archive_path({"encrypted-zip.zip", "zip", true});
    if (archive.empty()) GTEST_SKIP() << "encrypted-zip.zip was not made (is zip installed?)";
    TempDir dest;
    EXPECT_EQ(unzip_under_test(u16(archive), dest.u16()), u"site");
    expect_same_tree(dest.path() / "site", true);
}

}  // namespace
}  // namespace quillon::test

// Every peer accepts what packing writes: the archive of a varied project folder passes each
// peer's test, and each peer unpacks it to the same bytes, names and modification times.
#include <gtest/gtest.h>

#include <sstream>

#include "api/pack_folder.h"
#include "api/site_fixture.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

class PackPeersTest : public testing::Test {
protected:
    void SetUp() override {
        if (!test::can_run_commands() || !test::have_all_peers()) GTEST_SKIP() << "the peers cannot run here";
        const fs::path site = dir_.path() / "site";
        for (const auto& [name, content] : test::make_site(site)) expected_["site/" + name] = content;
        archive_ = dir_.path() / "site.zip";
        ASSERT_EQ(pack_folder(site.generic_u16string().c_str(), test::u16(archive_).c_str()), PACK_DONE);
    }

    // Unpacks with a peer's command (the archive and the target folder appended) and checks the tree.
    fs::path unpack_with(const std::string& name, const std::string& command) {
        const fs::path out = dir_.path() / ("out-" + name);
        fs::create_directories(out);
        const std::string line = "LC_ALL=C.UTF-8 " + command + " >/dev/null 2>&1";
        EXPECT_EQ(test::run_command(line), 0) << line;
        EXPECT_EQ(test::tree_of(out), expected_) << name;
        return out;
    }
    std::string a() const { return test::shell_quote(archive_.string()); }
    static std::string q(const fs::path& path) { return test::shell_quote(path.string()); }

    test::TempDir dir_;
    test::Tree expected_;
    fs::path archive_;
};

TEST_F(PackPeersTest, EveryPeerTestsTheArchiveAsSound) {
    EXPECT_EQ(test::peer_failures(archive_), "");
    const std::string listing = test::command_output("LC_ALL=C.UTF-8 bsdtar -tf " + a());
    for (const auto& [name, content] : expected_) EXPECT_NE(listing.find(name), std::string::npos) << name;
}

// unzip reads the extended timestamp: the write times come back exactly.
TEST_F(PackPeersTest, UnzipGivesTheSameFilesAndExactTimes) {
    const fs::path out = dir_.path() / "out-unzip";
    unpack_with("unzip", "unzip -q " + a() + " -d " + q(out));
    for (const auto& [name, content] : expected_) {
        SCOPED_TRACE(name);
        EXPECT_EQ(test::write_time_of(out / fs::path(std::u8string(name.begin(), name.end()))), test::FIXED_WRITE_UNIX);
    }
}

TEST_F(PackPeersTest, SevenZipGivesTheSameFilesAndTimes) {
    const fs::path out = dir_.path() / "out-7zz";
    unpack_with("7zz", "7zz x -y -o" + q(out) + " " + a());
    for (const auto& [name, content] : expected_) {
        SCOPED_TRACE(name);
        const std::int64_t time = test::write_time_of(out / fs::path(std::u8string(name.begin(), name.end())));
        EXPECT_LE(std::abs(time - test::FIXED_WRITE_UNIX), 2);
    }
}

// Python's zipfile sets no times when it unpacks, and gives each entry's MS-DOS fields as a
// naive local time; read as local time, as a program restoring them does, they must give the
// files' write time (the format's 2-second steps rounding down) in whatever zone this runs.
TEST_F(PackPeersTest, PythonGivesTheSameFilesAndMsDosTimes) {
    const fs::path out = dir_.path() / "out-python";
    unpack_with("python", "python3 -m zipfile -e " + a() + " " + q(out));
    const std::string listing = test::command_output(
        "LC_ALL=C.UTF-8 python3 -c 'import sys, time, zipfile\n"
        "for i in zipfile.ZipFile(sys.argv[1]).infolist(): print(int(time.mktime(i.date_time + (0, 0, -1))), "
        "i.filename)' " +
        a());
    std::istringstream lines(listing);
    std::int64_t seconds = 0;
    std::string name;
    std::size_t files = 0;
    while (lines >> seconds && std::getline(lines, name)) {
        name.erase(0, 1);
        if (name.back() == '/') continue;
        SCOPED_TRACE(name);
        ++files;
        EXPECT_EQ(seconds, test::FIXED_WRITE_UNIX - 1);  // 13:45:59 is stored as 13:45:58
    }
    EXPECT_EQ(files, expected_.size());
}

}  // namespace
}  // namespace quillon

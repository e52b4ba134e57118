// Packing over an earlier archive takes the data of unchanged files from it and writes, byte
// for byte, the archive a fresh pack writes (but for the folder entry's own time and the files'
// access times, which reading may change); a file whose time cannot tell it is unchanged, an
// archive another tool wrote and a damaged one are compressed afresh. Deleting entries and
// setting the comment keep every other byte, and the peers read what they write (and we change
// what the peers write).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "capi/capi_support.h"
#include "quillon/quillon.hpp"
#include "writer/writer_test_support.h"

namespace quillon::test {
namespace {

// The folder entry is the first: its local header's and central record's times are "now".
constexpr std::size_t LOCAL_TIME_AT = 10;      // MS-DOS time and date, 4 bytes
constexpr std::size_t CENTRAL_TIME_AT = 12;    // the same in the central record
constexpr std::size_t TIMESTAMP_TIMES_AT = 5;  // after the "UT" field's tag, size and flags

std::uint16_t u16_at(const Bytes& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes.at(at) | bytes.at(at + 1) << 8);
}
std::uint32_t u32_at(const Bytes& bytes, std::size_t at) {
    return u16_at(bytes, at) | std::uint32_t{u16_at(bytes, at + 2)} << 16;
}

// The archive with the times that differ between two packs of the same files zeroed: the folder
// entry's (MS-DOS fields and extended timestamp, local and central: "now") and every file's
// access time (reading a file may set it). The archive has no comment, so its end record is its
// last 22 bytes, and no data descriptors or ZIP64 fields, so its local headers follow each other.
Bytes without_volatile_times(Bytes archive) {
    const auto blank = [&](std::size_t at, std::size_t count) {
        std::fill_n(archive.begin() + static_cast<std::ptrdiff_t>(at), count, 0);
    };
    const std::size_t central = u32_at(archive, archive.size() - 22 + 16);
    for (std::size_t at = 0, index = 0; at < central && u32_at(archive, at) == 0x04034B50; ++index) {
        const std::size_t name = u16_at(archive, at + 26);
        const std::size_t times = at + 30 + name + TIMESTAMP_TIMES_AT;
        if (index == 0) {
            blank(at + LOCAL_TIME_AT, 4);
            blank(times, 12);
        } else {
            blank(times + 4, 4);  // modification, access, creation
        }
        at += 30 + name + u16_at(archive, at + 28) + u32_at(archive, at + 18);
    }
    blank(central + CENTRAL_TIME_AT, 4);
    blank(central + 46 + u16_at(archive, central + 28) + TIMESTAMP_TIMES_AT, 4);
    return archive;
}

void set_old_time(const fs::path& path, std::uint64_t ticks = FIXED_WRITE_TICKS) {
    const std::u16string name = u16(path);
    platform::FileHandle file = platform::open_file(name.c_str(), platform::GENERIC_WRITE, platform::FILE_SHARE_READ,
                                                    platform::OPEN_EXISTING, 0);
    ASSERT_NE(file, nullptr) << path;
    const platform::FileTime write = as_file_time(ticks);
    EXPECT_TRUE(platform::set_file_times(file, nullptr, nullptr, &write));
    platform::close_file(file);
}

// Files of every kind a pack writes: deflated text, stored by name, empty, incompressible data
// larger than the writer's output buffer (copied file to file), and below a sub-folder.
const std::vector<std::pair<std::string, Bytes>> SITE_FILES = {
    {"project.json", bytes_of("{\"name\": \"site\"}\n")},
    {"index.html", bytes_of(std::string(20000, 'h') + "<p>page</p>")},
    {"css/main.css", bytes_of("body { margin: 0 }\n")},
    {"bundle.zip", noise(3000, 6)},
    {"empty.txt", {}},
    {"images/big.bin", noise(300000, 5)},
};

class RepackTest : public testing::Test {
protected:
    void SetUp() override {
        for (const auto& [name, content] : SITE_FILES) {
            write_bytes(site_ / name, content);
            set_old_time(site_ / name);
        }
    }

    Quillon::Report pack(const fs::path& archive, bool reuse, std::uint32_t threads = 1) {
        Quillon::PackOptions options = options_;
        options.reuse = reuse;
        options.threads = threads;
        return Quillon::pack(site_, archive, options);
    }

    // A fresh pack of the folder as it is now, folder times blanked.
    Bytes fresh() {
        const fs::path archive = dir_.path() / "fresh.zip";
        fs::remove(archive);
        EXPECT_TRUE(pack(archive, false).ok());
        return without_volatile_times(read_bytes(archive));
    }

    std::uint64_t file_count() const {
        std::uint64_t count = 0;
        for (const auto& item : fs::recursive_directory_iterator(site_)) count += item.is_regular_file() ? 1 : 0;
        return count;
    }

    TempDir dir_;
    fs::path site_ = dir_.path() / "site";
    fs::path archive_ = dir_.path() / "site.zip";
    Quillon::PackOptions options_;
};

struct Change {
    const char* label;
    std::function<void(const fs::path& site)> apply;
    std::uint64_t compressed;  // files a re-pack compresses afresh
};

const Change CHANGES[] = {
    {"nothing", [](const fs::path&) {}, 0},
    {"edit",
     [](const fs::path& site) {
         write_text(site / "index.html", "<p>shorter</p>");
         set_old_time(site / "index.html");
     },
     1},
    {"touch", [](const fs::path& site) { set_old_time(site / "css/main.css", FIXED_WRITE_TICKS - 36000000000ull); }, 1},
    {"addition",
     [](const fs::path& site) {
         write_text(site / "new.txt", "new\n");
         set_old_time(site / "new.txt");
     },
     1},
    {"removal", [](const fs::path& site) { fs::remove(site / "css/main.css"); }, 0},
    {"rename", [](const fs::path& site) { fs::rename(site / "images/big.bin", site / "images/big2.bin"); }, 1},
    {"mode",
     [](const fs::path& site) {
         fs::permissions(site / "bundle.zip", fs::perms::owner_write, fs::perm_options::remove);
     },
     1},
};

TEST_F(RepackTest, AfterEachChangeWritesWhatAFreshPackWrites) {
    for (const Change& change : CHANGES) {
        for (const std::uint32_t threads : {1u, 4u}) {
            SCOPED_TRACE(std::string(change.label) + ", threads " + std::to_string(threads));
            fs::remove_all(site_);
            SetUp();
            fs::remove(archive_);
            ASSERT_TRUE(pack(archive_, true, threads).ok());
            change.apply(site_);
            const Quillon::Report repacked = pack(archive_, true, threads);
            ASSERT_TRUE(repacked.ok()) << repacked.message;
            EXPECT_EQ(repacked.entries_compressed, change.compressed);
            EXPECT_EQ(repacked.entries_reused, file_count() - change.compressed);
            EXPECT_EQ(without_volatile_times(read_bytes(archive_)), fresh());
            // Windows removes no read-only file.
            fs::permissions(site_ / "bundle.zip", fs::perms::owner_write, fs::perm_options::add);
        }
    }
    EXPECT_EQ(peer_failures(archive_), "");
}

// The mark carries the level: an archive packed at another level gives nothing, and at the same
// level everything, also a file stored because deflate did not shrink it, with the tool's
// choices (Unix modes, name order).
TEST_F(RepackTest, OnlyTheSameLevelIsReused) {
    options_.unix_modes = true;
    options_.store_when_larger = true;
    options_.sorted = true;
    for (const std::uint32_t level : {1u, 9u, 0u}) {
        SCOPED_TRACE(level);
        options_.level = level;
        const Quillon::Report other = pack(archive_, true);
        ASSERT_TRUE(other.ok()) << other.message;
        EXPECT_EQ(other.entries_reused, 0u) << "packed before at another level (or never)";
        const Quillon::Report again = pack(archive_, true, 4);
        EXPECT_EQ(again.entries_reused, SITE_FILES.size());
        EXPECT_EQ(without_volatile_times(read_bytes(archive_)), fresh());
    }
}

// Reused data are read from the earlier archive in runs that serve many entries: more data than
// one run holds, with an entry across the run's end, come back whole.
TEST_F(RepackTest, ManyReusedEntriesComeBackWhole) {
    constexpr int PARTS = 12;  // of 100,000 stored bytes each: past 1 MiB
    for (int part = 0; part < PARTS; ++part) {
        const fs::path path = site_ / "parts" / (std::to_string(part) + ".zip");
        write_bytes(path, noise(100000, 10 + part));
        set_old_time(path);
    }
    ASSERT_TRUE(pack(archive_, true).ok());
    const Quillon::Report repacked = pack(archive_, true);
    ASSERT_TRUE(repacked.ok()) << repacked.message;
    EXPECT_EQ(repacked.entries_reused, file_count());
    EXPECT_EQ(without_volatile_times(read_bytes(archive_)), fresh());
}

// A file changed after the earlier pack began, within the same second and at the same size,
// has the time and size its entry records: its time is not older than the archive's, so it is
// compressed afresh.
TEST_F(RepackTest, FileChangedWithinTheSameSecondIsNeverReused) {
    write_text(site_ / "index.html", "version 1");
    ASSERT_TRUE(pack(archive_, true).ok());
    write_text(site_ / "index.html", "version 2");
    const Quillon::Report repacked = pack(archive_, true);
    ASSERT_TRUE(repacked.ok());
    EXPECT_EQ(repacked.entries_compressed, 1u);
    const Quillon::Archive archive = Quillon::Archive::open(archive_);
    const Bytes expected = bytes_of("version 2");
    for (const Quillon::Entry& entry : archive.entries()) {
        if (entry.name != "site/index.html") continue;
        const std::vector<std::uint8_t> content = archive.read(entry.index);
        EXPECT_EQ(Bytes(content.begin(), content.end()), expected);
    }
}

// A change that keeps size and time (a copy that keeps times) is seen only by --checksum; with
// a fixed time for every entry, reuse needs it.
TEST_F(RepackTest, ChecksumFindsChangesTheTimesHide) {
    ASSERT_TRUE(pack(archive_, true).ok());
    write_text(site_ / "index.html", std::string(20000, 'x') + "<p>page</p>");
    set_old_time(site_ / "index.html");
    options_.checksum = true;
    const Quillon::Report repacked = pack(archive_, true);
    ASSERT_TRUE(repacked.ok());
    EXPECT_EQ(repacked.entries_compressed, 1u);
    EXPECT_EQ(repacked.entries_reused, SITE_FILES.size() - 1);
    EXPECT_EQ(without_volatile_times(read_bytes(archive_)), fresh());

    options_.fixed_time = 1600000000;
    options_.checksum = false;
    ASSERT_TRUE(pack(archive_, true).ok());
    EXPECT_EQ(pack(archive_, true).entries_reused, 0u) << "a fixed time tells nothing of the files";
    options_.checksum = true;
    const Quillon::Report checked = pack(archive_, true, 4);
    EXPECT_EQ(checked.entries_reused, SITE_FILES.size());
    const Bytes reused = read_bytes(archive_);
    EXPECT_EQ(reused, (fs::remove(archive_), pack(archive_, false), read_bytes(archive_)));
}

TEST_F(RepackTest, ArchivesOtherToolsWroteGiveNothing) {
    if (!can_run_commands()) GTEST_SKIP() << "no commands here";
    const std::string archive = shell_quote(archive_.string());
    const std::string folder = shell_quote(dir_.path().string());
    const std::vector<std::pair<std::string, std::string>> peers = {
        {"zip", "cd " + folder + " && zip -qrX " + archive + " site"},
        {"python3", "cd " + folder + " && python3 -m zipfile -c " + archive + " site"},
        {"7zz", "cd " + folder + " && 7zz a -tzip -bd " + archive + " site >/dev/null"},
    };
    for (const auto& [peer, command] : peers) {
        SCOPED_TRACE(peer);
        if (!have_program(peer)) continue;
        fs::remove(archive_);
        ASSERT_EQ(run_command(command), 0) << command;
        const Quillon::Report repacked = pack(archive_, true);
        ASSERT_TRUE(repacked.ok()) << repacked.message;
        EXPECT_TRUE(repacked.items.empty());
        EXPECT_EQ(repacked.entries_reused, 0u);
        EXPECT_EQ(without_volatile_times(read_bytes(archive_)), fresh());
    }
}

// A damaged earlier archive gives a fresh pack and a note, and the pack still succeeds.
TEST_F(RepackTest, DamagedEarlierArchiveGivesAFreshPackAndANote) {
    ASSERT_TRUE(pack(archive_, true).ok());
    const Bytes good = read_bytes(archive_);
    const std::size_t second_header = 30 + u16_at(good, 26) + u16_at(good, 28);
    const std::vector<std::pair<std::string, Bytes>> damaged = {
        {"cut", Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2))},
        {"local header", mess_with(good, second_header, bytes_of("XX"))},
        {"no archive", bytes_of("not a zip archive\n")},
    };
    for (const auto& [label, bytes] : damaged) {
        SCOPED_TRACE(label);
        write_bytes(archive_, bytes);
        const Quillon::Report repacked = pack(archive_, true);
        EXPECT_EQ(repacked.result, QUILLON_OK);
        ASSERT_EQ(repacked.items.size(), 1u);
        EXPECT_EQ(repacked.items[0].result, QUILLON_NOT_REUSED);
        EXPECT_EQ(repacked.entries_reused, 0u);
        EXPECT_EQ(without_volatile_times(read_bytes(archive_)), fresh());
    }
}

TEST_F(RepackTest, CancelledRepackKeepsTheOldArchive) {
    ASSERT_TRUE(pack(archive_, true).ok());
    write_text(site_ / "new.txt", "new\n");
    const Bytes before = read_bytes(archive_);
    int calls = 0;
    options_.progress = [&calls](const Quillon::Progress&) { return ++calls < 3; };
    EXPECT_EQ(pack(archive_, true).result, QUILLON_CANCELLED);
    EXPECT_EQ(read_bytes(archive_), before);
}

// Deleting: what the patterns select goes (a folder with all below it), every other entry's
// bytes stay, and the peers test the result; the same for an archive a peer wrote.
TEST_F(RepackTest, DeleteKeepsTheOtherEntriesAsTheyWere) {
    ASSERT_TRUE(pack(archive_, true).ok());
    ASSERT_TRUE(Quillon::set_comment(archive_, "kept").ok());
    const Quillon::Report deleted = Quillon::delete_entries(archive_, {"site/images", "*.css", "nothing*"});
    EXPECT_EQ(deleted.result, QUILLON_INCOMPLETE);
    EXPECT_EQ(deleted.entries_done, 2u) << "site/images/big.bin and site/css/main.css";
    ASSERT_EQ(deleted.items.size(), 1u);
    EXPECT_EQ(deleted.items[0].result, QUILLON_NO_MATCH);
    EXPECT_EQ(deleted.items[0].entry_name, "nothing*");
    const Quillon::Archive archive = Quillon::Archive::open(archive_);
    std::vector<std::string> names;
    for (const Quillon::Entry& entry : archive.entries()) names.push_back(entry.name);
    EXPECT_EQ(names, (std::vector<std::string>{"site/", "site/bundle.zip", "site/empty.txt", "site/index.html",
                                               "site/project.json"}));
    EXPECT_EQ(archive.comment(), "kept");
    EXPECT_TRUE(archive.test_all().ok());
    EXPECT_EQ(peer_failures(archive_), "");

    // What stays is still taken by a re-pack: deleting keeps the earlier pack's time and marks.
    const Quillon::Report repacked = pack(archive_, true);
    EXPECT_EQ(repacked.entries_reused, 4u);
}

TEST_F(RepackTest, CommentIsSetShownAndReadByThePeers) {
    ASSERT_TRUE(pack(archive_, true).ok());
    const Bytes before = read_bytes(archive_);
    const std::string comment =
        "Saved by the \xC3\xA9"
        "diteur\nsecond line";
    ASSERT_TRUE(Quillon::set_comment(archive_, comment).ok());
    const Bytes after = read_bytes(archive_);
    ASSERT_EQ(after.size(), before.size() + comment.size());
    EXPECT_EQ(Bytes(after.begin(), after.end() - static_cast<std::ptrdiff_t>(comment.size() + 2)),
              Bytes(before.begin(), before.end() - 2))
        << "every byte but the comment length stays";
    EXPECT_EQ(Quillon::Archive::open(archive_).comment(), comment);
    if (can_run_commands() && have_program("python3")) {
        const std::string read = command_output(
            "python3 -c \"import zipfile,sys; sys.stdout.write(zipfile.ZipFile(sys.argv[1]).comment.decode())\" " +
            shell_quote(archive_.string()));
        EXPECT_EQ(read, comment);
    }
    EXPECT_EQ(peer_failures(archive_), "");
    ASSERT_TRUE(Quillon::set_comment(archive_, "").ok());
    EXPECT_EQ(read_bytes(archive_), before);
    EXPECT_EQ(Quillon::set_comment(archive_, std::string(65536, 'c')).result, QUILLON_INVALID_ARGUMENT);
    EXPECT_EQ(Quillon::set_comment(dir_.path() / "none.zip", "x").result, QUILLON_CANNOT_OPEN);
}

// A self-extractor's program in front of the entries stays there, byte for byte, through a
// delete and a comment, and the peers read what follows it.
TEST_F(RepackTest, DataInFrontOfTheEntriesStays) {
    ASSERT_TRUE(pack(archive_, true).ok());
    const Bytes stub = noise(5000, 9);
    Bytes with_stub = stub;
    const Bytes packed = read_bytes(archive_);
    with_stub.insert(with_stub.end(), packed.begin(), packed.end());
    write_bytes(archive_, with_stub);
    ASSERT_TRUE(Quillon::delete_entries(archive_, {"site/css"}).ok());
    ASSERT_TRUE(Quillon::set_comment(archive_, "self-extracting").ok());
    const Bytes changed = read_bytes(archive_);
    ASSERT_GT(changed.size(), stub.size());
    EXPECT_EQ(Bytes(changed.begin(), changed.begin() + static_cast<std::ptrdiff_t>(stub.size())), stub);
    const Quillon::Archive archive = Quillon::Archive::open(archive_);
    EXPECT_EQ(archive.comment(), "self-extracting");
    EXPECT_EQ(archive.entries().size(), SITE_FILES.size());  // the folder entry, css/main.css gone
    EXPECT_TRUE(archive.test_all().ok());
    EXPECT_EQ(peer_failures(archive_), "");
}

TEST_F(RepackTest, PeerArchivesAreChangedAndStayReadable) {
    if (!can_run_commands() || !have_program("zip") || !have_program("python3")) GTEST_SKIP() << "no peers here";
    const std::string archive = shell_quote(archive_.string());
    ASSERT_EQ(run_command("cd " + shell_quote(dir_.path().string()) + " && zip -qr " + archive +
                          " site && echo 'zip comment' | zip -qz " + archive),
              0);
    const Quillon::Report deleted = Quillon::delete_entries(archive_, {"site/css"});
    ASSERT_TRUE(deleted.ok()) << deleted.message;
    ASSERT_TRUE(Quillon::set_comment(archive_, "ours").ok());
    EXPECT_EQ(peer_failures(archive_), "");
    const std::string listing = command_output("unzip -Z1 " + archive);
    EXPECT_EQ(listing.find("site/css"), std::string::npos);
    EXPECT_NE(listing.find("site/index.html"), std::string::npos);
    EXPECT_NE(command_output("unzip -z " + archive).find("ours"), std::string::npos);
}

}  // namespace
}  // namespace quillon::test

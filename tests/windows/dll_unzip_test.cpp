// UnzipFile through Quillon.dll: Windows attributes (read-only, hidden) and times reach the
// extracted files, damaged entries are skipped, hostile names stay inside the destination, and
// names and folders as other writers store them unpack as the peers unpack them.
#include <gtest/gtest.h>

#include <set>

#include "interop/unzip_under_test.h"
#include "platform/platform.h"
#include "reader/zip_builder.h"

namespace quillon::test {
namespace {

// Builds small archives, unpacks them through unzip_under_test and checks what reached the disk:
// contents, attributes, times and paths. dos_file describes an entry; the fixture's unzip writes
// the entries to in.zip and unpacks that into dest, both inside one temporary folder. times_of and
// attributes_of read the results back through the platform layer. The tests also compare the
// returned text, which is a top-level name, or empty when nothing was unpacked.
constexpr std::int32_t UT_TIME = 1300000000;

BuildEntry dos_file(const std::string& name, std::uint32_t attributes, const std::string& text) {
    BuildEntry entry{.name = name, .data = bytes_of(text), .method = 8, .made_by = MADE_BY_DOS, .external = attributes};
    // The three times lie ten seconds apart so that a mix-up shows: the tests expect the first as
    // write time, the second as access time and the third as creation time.
    entry.local_extra = timestamp_field(0x07, 13, {UT_TIME, UT_TIME + 10, UT_TIME + 20});
    return entry;
}

struct Times {
    std::int64_t write, access, creation;
};

Times times_of(const fs::path& path) {
    const std::u16string name = u16(path);
    platform::FileHandle file = platform::open_file(name.c_str(), platform::GENERIC_READ, platform::FILE_SHARE_READ,
                                                    platform::OPEN_EXISTING, platform::FILE_ATTRIBUTE_NORMAL);
    // Stays zeroed when the file cannot be opened, so a failure shows up only as times that do not
    // match the expected ones.
    platform::FileInformation info{};
    if (file != nullptr) {
        platform::file_information(file, &info);
        platform::close_file(file);
    }
    return {unix_seconds(info.write_time.low_date_time, info.write_time.high_date_time),
            unix_seconds(info.access_time.low_date_time, info.access_time.high_date_time),
            unix_seconds(info.creation_time.low_date_time, info.creation_time.high_date_time)};
}

// Whether the file system keeps a creation time that is set (Wine over a Linux file system
// does not: it reports the write time).
bool keeps_creation_times(const fs::path& scratch) {
    write_text(scratch, "probe");
    const std::u16string name = u16(scratch);
    platform::FileHandle file = platform::open_file(name.c_str(), platform::GENERIC_WRITE, 0, platform::OPEN_EXISTING,
                                                    platform::FILE_ATTRIBUTE_NORMAL);
    // A probe that cannot be opened counts as creation times not being kept, so the caller leaves
    // out that check.
    if (file == nullptr) return false;
    constexpr std::uint64_t SECONDS_1601_TO_1970 = 11644473600;
    constexpr std::uint64_t TICKS_PER_SECOND = 10000000;  // FILETIME counts 100 ns
    // Widened before adding, as the sum no longer fits 32 bits: 1300000000 + 11644473600 =
    // 12944473600 seconds, or 129444736000000000 ticks.
    const std::uint64_t wanted = (static_cast<std::uint64_t>(UT_TIME) + SECONDS_1601_TO_1970) * TICKS_PER_SECOND;
    const platform::FileTime creation{static_cast<std::uint32_t>(wanted), static_cast<std::uint32_t>(wanted >> 32)};
    // Only the creation time is set. The write time stays that of the probe just written, so a
    // file system that reports it as the creation time does not give UT_TIME.
    platform::set_file_times(file, &creation, nullptr, nullptr);
    // The handle was opened with no sharing, so it must be closed before times_of can open the
    // same file.
    platform::close_file(file);
    return times_of(scratch).creation == UT_TIME;
}

std::uint32_t attributes_of(const fs::path& path) {
    const std::u16string name = u16(path);
    return platform::file_attributes(name.c_str());
}

class DllUnzipTest : public testing::Test {
protected:
    // Every call replaces in.zip but unpacks into the same dest, so files from an earlier call in
    // the same test remain there.
    std::u16string unzip(const std::vector<BuildEntry>& entries) {
        write_bytes(dir_.path() / "in.zip", build_zip(entries).bytes);
        return unzip_under_test(dir_.u16("in.zip"), dir_.u16("dest"));
    }
    fs::path dest() const { return dir_.path() / "dest"; }
    // GoogleTest makes a new fixture object for each test, so each starts with an empty folder.
    TempDir dir_;
};

TEST_F(DllUnzipTest, AttributesAndTimesReachTheFiles) {
    EXPECT_EQ(unzip({{.name = "pkg/", .data = {}, .made_by = MADE_BY_DOS, .external = 0x10},
                     dos_file("pkg/readonly.txt", 0x21, "read only"),
                     dos_file("pkg/hidden.txt", 0x22, "hidden"),
                     dos_file("pkg/plain.txt", 0x20, "plain")}),
              u"pkg");
    // The entries also carry 0x20, the DOS archive bit; the mask leaves it out and compares just
    // read-only (0x01) and hidden (0x02).
    const std::uint32_t interesting = platform::FILE_ATTRIBUTE_READONLY | platform::FILE_ATTRIBUTE_HIDDEN;
    EXPECT_EQ(attributes_of(dest() / "pkg" / "readonly.txt") & interesting, platform::FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(attributes_of(dest() / "pkg" / "hidden.txt") & interesting, platform::FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(attributes_of(dest() / "pkg" / "plain.txt") & interesting, 0u);
    // Times first: reading the contents moves the access time.
    const bool creation_kept = keeps_creation_times(dir_.path() / "probe.txt");
    for (const char* name : {"readonly.txt", "hidden.txt", "plain.txt"}) {
        SCOPED_TRACE(name);
        const Times times = times_of(dest() / "pkg" / name);
        EXPECT_EQ(times.write, UT_TIME);
        EXPECT_EQ(times.access, UT_TIME + 10);
        if (creation_kept) {
            EXPECT_EQ(times.creation, UT_TIME + 20);
        }
    }
    EXPECT_EQ(read_bytes(dest() / "pkg" / "readonly.txt"), bytes_of("read only"));
}

TEST_F(DllUnzipTest, DestinationWithMissingParentsIsMadeAndNothingUnpackedGivesNoName) {
    write_bytes(dir_.path() / "in.zip", build_zip({dos_file("top/a.txt", 0x20, "a")}).bytes);
    EXPECT_EQ(unzip_under_test(dir_.u16("in.zip"), dir_.u16("not/yet/there")), u"top");
    EXPECT_EQ(read_bytes(dir_.path() / "not" / "yet" / "there" / "top" / "a.txt"), bytes_of("a"));

    // unzip_under_test takes no password, so an entry with one cannot be decrypted. As the
    // archive's only entry, it must leave the returned name empty.
    BuildEntry locked = dos_file("top/locked.txt", 0x20, "secret");
    locked.password = "pw";
    EXPECT_EQ(unzip({locked}), u"") << "no entry was unpacked";
    EXPECT_FALSE(fs::exists(dest() / "top" / "locked.txt"));
}

TEST_F(DllUnzipTest, DamagedEntryIsSkippedAndTheRestExtracted) {
    BuildEntry locked = dos_file("top/locked.txt", 0x20, "secret");
    locked.password = "pw";
    // The locked entry comes first, so finding open.txt shows that unpacking went on after the
    // failure.
    EXPECT_EQ(unzip({locked, dos_file("top/open.txt", 0x20, "open")}), u"top");
    EXPECT_FALSE(fs::exists(dest() / "top" / "locked.txt")) << "no file for an entry that cannot be decrypted";
    EXPECT_EQ(read_bytes(dest() / "top" / "open.txt"), bytes_of("open"));
}

TEST_F(DllUnzipTest, HostileNamesStayInside) {
    // Lies beside dest, just where a single ".." out of dest would lead, so an escaping name would
    // overwrite it.
    write_text(dir_.path() / "victim.txt", "original");
    unzip({dos_file("..\\victim.txt", 0x20, "1"), dos_file("C:\\..\\victim.txt", 0x20, "2"),
           dos_file("\\\\server\\share\\victim.txt", 0x20, "3"), dos_file("a/../../victim.txt", 0x20, "4")});
    EXPECT_EQ(read_bytes(dir_.path() / "victim.txt"), bytes_of("original"));
    // Each entry's text is its number, which tells who wrote a file. The fourth comes last and its
    // text is expected here, while the third keeps its server and share as plain folders.
    EXPECT_EQ(read_bytes(dest() / "victim.txt"), bytes_of("4"));
    EXPECT_EQ(read_bytes(dest() / "server" / "share" / "victim.txt"), bytes_of("3"));
    // Catches files written beside dest under some other name.
    for (const auto& item : fs::directory_iterator(dir_.path())) {
        const std::string name = item.path().filename().string();
        EXPECT_TRUE(name == "in.zip" || name == "dest" || name == "victim.txt") << name;
    }
}

TEST_F(DllUnzipTest, NamesAsOtherWritersStoreThem) {
    // A top-level name cut at "\", legacy code page 437 names, a folder marked by its trailing
    // "/" alone, a name that fits once its separators are dropped, and one that never fits.
    EXPECT_EQ(unzip({dos_file("site\\index.html", 0x20, "index"),
                     dos_file("site\\caf\x82.txt", 0x20, "acute"),
                     dos_file("site\\caf\x8A.txt", 0x20, "grave"),
                     {.name = "site/META-INF/", .data = {}, .method = 8, .made_by = MADE_BY_DOS, .external = 0},
                     dos_file(std::string(253, '/') + "run.sh.txt", 0x20, "text"),
                     dos_file("site/" + std::string(300, 'n'), 0x20, "cut")}),
              u"site");
    // Code page 437 reads 0x82 as U+00E9 and 0x8A as U+00E8. The slashes make a stored name of 263
    // characters, but run.sh.txt alone has 10. The part of 300 characters exceeds the 255 a file
    // name may have, so that entry is absent.
    EXPECT_EQ(paths_below(dest()), (std::set<std::string>{"run.sh.txt", "site/", "site/META-INF/", "site/index.html",
                                                          "site/caf\u00E9.txt", "site/caf\u00E8.txt"}));
    EXPECT_EQ(read_bytes(dest() / fs::path(u8"site/caf\u00E8.txt")), bytes_of("grave"));
}

TEST_F(DllUnzipTest, UnopenableArchiveGivesNothing) {
    EXPECT_EQ(unzip_under_test(dir_.u16("missing.zip"), dir_.u16("dest")), u"");
    // The destination folder must not be left behind either when the archive cannot be opened.
    EXPECT_FALSE(fs::exists(dest()));
}

}  // namespace
}  // namespace quillon::test

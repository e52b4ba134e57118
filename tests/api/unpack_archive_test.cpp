// Unpacking: the top-level name, what a failure leaves, hostile names that never leave the
// destination folder, and the modes of folders made on Unix.
#include <gtest/gtest.h>

#include <set>

#include "api/unpack_archive.h"
#include "platform/platform.h"
#include "reader/zip_builder.h"
#include "zipformat/records.h"

namespace quillon {
namespace {

using test::Bytes;
using test::BuildEntry;
namespace fs = test::fs;

// Every path below root, relative to it, in generic form.
std::set<std::string> tree(const fs::path& root) {
    // A set makes comparisons independent of the order in which the file system lists a folder.
    // Folders are collected as well as files, so an empty folder left behind shows up too.
    std::set<std::string> paths;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        const std::u8string relative = item.path().lexically_relative(root).generic_u8string();
        // The UTF-8 bytes move unchanged from char8_t to char, so the paths compare with ordinary
        // string literals.
        paths.insert(std::string(relative.begin(), relative.end()));
    }
    return paths;
}

// Keeps the archive and the destination side by side in one temporary folder, so a file that
// escapes from dest turns up where a test can see it.
class UnpackArchiveTest : public testing::Test {
protected:
    // Writes the archive into the sandbox and unpacks it into sandbox/dest.
    std::u16string unpack(const std::vector<BuildEntry>& entries) {
        test::write_bytes(sandbox_.path() / "in.zip", test::build_zip(entries).bytes);
        // When dest exists already this does nothing and reports no error, so a test may unpack
        // several times; what earlier calls wrote stays there.
        fs::create_directory(dest());
        const std::u16string archive = sandbox_.u16("in.zip");
        const std::u16string destination = sandbox_.u16("dest");
        // The result is the top-level name, or an empty string when nothing was unpacked.
        return unpack_archive(archive.c_str(), destination.c_str());
    }
    fs::path dest() const { return sandbox_.path() / "dest"; }

    test::TempDir sandbox_;
};

// Makes a deflated file entry (method 8). Tests that need an encrypted one set password on the
// returned value before building the archive.
BuildEntry text(const std::string& name, const std::string& content = "x") {
    return {.name = name, .data = test::bytes_of(content), .method = 8};
}

TEST_F(UnpackArchiveTest, ReturnsTheFirstNameUpToItsFirstSlash) {
    EXPECT_EQ(unpack({{.name = "site/", .data = {}, .external = test::UNIX_FOLDER_0755}, text("site/a/b.txt")}),
              u"site");
    EXPECT_TRUE(fs::is_regular_file(dest() / "site" / "a" / "b.txt"));
}

TEST_F(UnpackArchiveTest, SingleFileGivesItsWholeName) {
    // The first entry decides: readme.txt has no slash and is returned whole, and other/x does not
    // change that.
    EXPECT_EQ(unpack({text("readme.txt"), text("other/x")}), u"readme.txt");
}

TEST_F(UnpackArchiveTest, BackslashesSeparateTheResultAsTheyDoTheFolders) {
    EXPECT_EQ(unpack({text("site\\index.html")}), u"site");
    EXPECT_TRUE(fs::is_regular_file(dest() / "site" / "index.html"));
    // The backslash is the first separator here, so the name ends before it and gives a, not a\b.
    EXPECT_EQ(unpack({text("a\\b/c.txt")}), u"a");
}

TEST_F(UnpackArchiveTest, NoEntriesOrNoArchiveGiveNothing) {
    // An archive without entries yields the same empty result as an archive that is missing.
    EXPECT_EQ(unpack({}), u"");
    const std::u16string missing = sandbox_.u16("missing.zip");
    const std::u16string destination = sandbox_.u16("dest2");
    EXPECT_EQ(unpack_archive(missing.c_str(), destination.c_str()), u"");
    // The destination is not made when the archive cannot be opened.
    EXPECT_FALSE(fs::exists(sandbox_.path() / "dest2"));
}

TEST_F(UnpackArchiveTest, DestinationIsMadeWithItsMissingParents) {
    // The archive is written by hand because the unpack helper would use dest, which it creates
    // itself.
    test::write_bytes(sandbox_.path() / "in.zip", test::build_zip({text("top/a.txt")}).bytes);
    const std::u16string archive = sandbox_.u16("in.zip");
    const std::u16string destination = sandbox_.u16("not/yet/there");
    EXPECT_EQ(unpack_archive(archive.c_str(), destination.c_str()), u"top");
    EXPECT_TRUE(fs::is_regular_file(sandbox_.path() / "not/yet/there/top/a.txt"));
}

TEST_F(UnpackArchiveTest, NothingUnpackedGivesNoName) {
    // Without the password neither entry can be written (their folder is made).
    BuildEntry first = text("top/secret.txt");
    first.password = "pw";
    BuildEntry second = text("top/other.txt");
    second.password = "pw";
    // The folder top does get made, yet the name is withheld because no entry was written.
    EXPECT_EQ(unpack({first, second}), u"");
    EXPECT_EQ(tree(dest()), std::set<std::string>({"top"}));
}

// The name says where the entries went: an entry that was not extracted gives none, at one
// thread and with workers.
TEST_F(UnpackArchiveTest, NameComesFromTheFirstEntryExtracted) {
    struct Threads final : UnpackCaller {
        void archive_opened(std::int32_t) override {}
        void entry_extracted(std::int32_t, const EntryInfo&, bool, ResultCode, ResultCode, const char*) override {}
    };
    BuildEntry locked = text("first/secret.txt");
    locked.password = "pw";
    BuildEntry unread = text("bzip2/a.txt");
    unread.method = 12;
    test::write_bytes(sandbox_.path() / "in.zip", test::build_zip({locked, unread, text("top/x.txt")}).bytes);
    for (const unsigned threads : {1u, 3u}) {
        SCOPED_TRACE(threads);
        Threads observer;
        observer.threads = threads;
        const std::u16string destination = sandbox_.u16("dest-" + std::to_string(threads));
        EXPECT_EQ(unpack_archive(sandbox_.u16("in.zip").c_str(), destination.c_str(), &observer), u"top");
        EXPECT_TRUE(fs::is_regular_file(sandbox_.path() / ("dest-" + std::to_string(threads)) / "top/x.txt"));
    }
}

TEST_F(UnpackArchiveTest, DotNamesNeverBecomeTheResult) {
    EXPECT_EQ(unpack({text("./here.txt"),
                      {.name = "..", .data = {}, .external = test::UNIX_FOLDER_0755},
                      text("real/file.txt")}),
              u"real");
    EXPECT_TRUE(fs::is_regular_file(dest() / "here.txt"));
}

TEST_F(UnpackArchiveTest, ArchiveInMemoryUnpacksLikeTheFile) {
    BuildEntry locked = text("site/locked.txt");
    locked.password = "pw";
    // The mix holds an entry that works, one that fails for want of a password and one that tries
    // to climb out, so both ways of unpacking have to agree on all three.
    const std::vector<BuildEntry> entries = {text("site/a.txt", "alpha"), locked, text("../up.txt", "up")};
    const Bytes archive = test::build_zip(entries).bytes;
    EXPECT_EQ(unpack(entries), u"site");

    const fs::path from_memory = sandbox_.path() / "from-memory";
    fs::create_directory(from_memory);
    const std::u16string destination = sandbox_.u16("from-memory");
    EXPECT_EQ(unpack_archive_in_memory(archive.data(), static_cast<std::uint32_t>(archive.size()), destination.c_str()),
              u"site");
    // The trees are compared whole, so a file that only one of the two calls wrote, or put
    // elsewhere, breaks the equality.
    EXPECT_EQ(tree(from_memory), tree(dest()));
    EXPECT_EQ(test::read_bytes(from_memory / "site" / "a.txt"), test::bytes_of("alpha"));

    // Bytes that hold no end record open nothing and extract nothing.
    const Bytes cut(archive.begin(), archive.begin() + static_cast<std::ptrdiff_t>(archive.size() / 2));
    const std::u16string untouched = sandbox_.u16("untouched");
    EXPECT_EQ(unpack_archive_in_memory(cut.data(), static_cast<std::uint32_t>(cut.size()), untouched.c_str()), u"");
    EXPECT_FALSE(fs::exists(sandbox_.path() / "untouched"));
}

TEST_F(UnpackArchiveTest, DestinationTooLongExtractsNothing) {
    test::write_bytes(sandbox_.path() / "in.zip", test::build_zip({text("a.txt")}).bytes);
    const std::u16string archive = sandbox_.u16("in.zip");
    // A last part of 300 letters makes the path too long however short the sandbox path is.
    const std::u16string destination = sandbox_.u16() + u"/" + std::u16string(300, u'd');
    EXPECT_EQ(unpack_archive(archive.c_str(), destination.c_str()), u"");
    // Only in.zip is left, so not even a first part of the long destination was created.
    EXPECT_EQ(tree(sandbox_.path()), std::set<std::string>{"in.zip"});
}

struct HostileCase {
    const char* name;          // as stored
    const char* expected;      // the file below the destination afterwards; "x/" for only the folder x; "" for nothing
    bool posix_names = false;  // Windows drops the trailing dots of a path part, so there the file lands elsewhere
};

// Adds a parameter to the sandbox fixture. Each case gets a fresh fixture object, so no file from
// one hostile name can affect the next.
class HostileNameTest : public UnpackArchiveTest, public testing::WithParamInterface<HostileCase> {};

TEST_P(HostileNameTest, StaysInsideTheDestination) {
    if (GetParam().posix_names && test::windows_file_names()) GTEST_SKIP() << "a path part of dots only";
    // A marker beside the destination shows that nothing outside it was replaced.
    test::write_text(sandbox_.path() / "victim.txt", "original");
    unpack({text(GetParam().name, "payload")});
    std::set<std::string> outside = tree(sandbox_.path());
    std::set<std::string> inside;
    // Sorts the paths into two sets. "dest/etc/victim.txt" moves to inside as "etc/victim.txt",
    // while "dest" itself lacks the slash and stays in outside, where it is expected below.
    for (auto it = outside.begin(); it != outside.end();) {
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test.
        if (it->rfind("dest/", 0) == 0) {
            inside.insert(it->substr(5));
            // erase invalidates the iterator it is given and returns the next one, which is why
            // only the other branch advances.
            it = outside.erase(it);
        } else {
            ++it;
        }
    }
    EXPECT_EQ(outside, (std::set<std::string>{"dest", "in.zip", "victim.txt"}));
    EXPECT_EQ(test::read_bytes(sandbox_.path() / "victim.txt"), test::bytes_of("original"));
    const std::string expected = GetParam().expected;
    if (expected.empty()) {
        EXPECT_TRUE(inside.empty());
    } else if (expected.back() == '/') {
        // A file entry whose last part is "..": only its folders are made, and the file fails.
        EXPECT_EQ(inside, std::set<std::string>{expected.substr(0, expected.size() - 1)});
    } else {
        // Membership is tested instead of equality because parent folders are listed too:
        // etc/victim.txt also brings etc.
        EXPECT_TRUE(inside.count(expected)) << "missing " << expected;
        EXPECT_EQ(test::read_bytes(dest() / fs::path(std::u8string(expected.begin(), expected.end()))),
                  test::bytes_of("payload"));
    }
}

const std::string long_name = std::string(300, 'L');

INSTANTIATE_TEST_SUITE_P(
    Names, HostileNameTest,
    testing::Values(HostileCase{"../victim.txt", "victim.txt"}, HostileCase{"..\\victim.txt", "victim.txt"},
                    HostileCase{"a/../../victim.txt", "victim.txt"}, HostileCase{"a\\..\\..\\victim.txt", "victim.txt"},
                    HostileCase{"a/b/../../../victim.txt", "victim.txt"},
                    HostileCase{"/etc/victim.txt", "etc/victim.txt"}, HostileCase{"\\victim.txt", "victim.txt"},
                    HostileCase{"C:/victim.txt", "victim.txt"}, HostileCase{"C:\\..\\victim.txt", "victim.txt"},
                    HostileCase{"C:victim.txt", "victim.txt"},
                    HostileCase{"\\\\server\\share\\victim.txt", "server/share/victim.txt"},
                    HostileCase{"//server/share/victim.txt", "server/share/victim.txt"}, HostileCase{"a/..", "a/"},
                    HostileCase{"..", ""}, HostileCase{"sub/..", "sub/"}, HostileCase{"x/../", ""},
                    // The rules keep a last part ".." after "." (found by fuzzing): it names the
                    // destination's parent, which stays as it was.
                    HostileCase{"./..", ""}, HostileCase{".\\..", ""},
                    HostileCase{"....//victim.txt", "..../victim.txt", true}));

// Names are never cut: cut to 259 units, the two long files would have become one, and the
// first would have become "run.sh". Where the system takes paths of their length (POSIX) they
// are written whole; elsewhere (Windows) they are refused, as is a part of 400 characters on
// every system.
TEST_F(UnpackArchiveTest, LongNamesAreNeverCut) {
    const std::string common = std::string(100, 'a') + "/" + std::string(200, 'b');
    EXPECT_EQ(unpack({text(std::string(253, '/') + "run.sh.txt", "text"), text(std::string(400, 'c')),
                      text(common + "1", "one"), text(common + "2", "two")}),
              u"run.sh.txt");
    std::set<std::string> expected{"run.sh.txt"};
    if (platform::longest_path() > test::u16(dest()).size() + 1 + common.size() + 1) {
        expected.insert({std::string(100, 'a'), common + "1", common + "2"});
        EXPECT_EQ(test::read_bytes(dest() / (common + "2")), test::bytes_of("two"));
    }
    EXPECT_EQ(tree(dest()), expected);
    EXPECT_EQ(test::read_bytes(dest() / "run.sh.txt"), test::bytes_of("text"));
}

TEST_F(UnpackArchiveTest, LegacyNamesDoNotCollide) {
    // Bytes 0x82 and 0x8A are e acute and e grave in the old DOS code page. Decoding them
    // separately keeps two files; one common replacement character would make the second overwrite
    // the first.
    EXPECT_EQ(unpack({text("caf\x82", "e acute"), text("caf\x8A", "e grave")}), u"caf\u00E9");
    EXPECT_EQ(test::read_bytes(dest() / fs::path(u8"caf\u00E9")), test::bytes_of("e acute"));
    EXPECT_EQ(test::read_bytes(dest() / fs::path(u8"caf\u00E8")), test::bytes_of("e grave"));
}

TEST_F(UnpackArchiveTest, OverlappingEntriesWriteTheirDataOnce) {
    // A thousand central records on the one local header of a mebibyte of zeros: one file of a
    // mebibyte comes out, not a gibibyte.
    constexpr std::size_t COPIES = 1000;
    constexpr std::size_t DIGITS_AT = records::central::FIXED_SIZE + 5;  // in a central record, after "bomb/"
    const auto built = test::build_zip({{.name = "bomb/0000.bin", .data = Bytes(1 << 20, 0), .method = 8}});
    const auto record = static_cast<std::ptrdiff_t>(built.central_offsets[0]);
    const auto end = static_cast<std::ptrdiff_t>(built.end_offset);
    const Bytes central(built.bytes.begin() + record, built.bytes.begin() + end);
    Bytes archive(built.bytes.begin(), built.bytes.begin() + record);
    for (std::size_t i = 0; i < COPIES; ++i) {
        Bytes copy = central;
        for (std::size_t at = DIGITS_AT + 3, n = i; n > 0; --at, n /= 10)
            copy[at] = static_cast<std::uint8_t>('0' + n % 10);
        archive.insert(archive.end(), copy.begin(), copy.end());
    }
    Bytes end_record(built.bytes.begin() + end, built.bytes.end());
    end_record = test::mess_with(end_record, records::end::DISK_RECORDS_AT, test::le16(COPIES));
    end_record = test::mess_with(end_record, records::end::TOTAL_RECORDS_AT, test::le16(COPIES));
    end_record = test::mess_with(end_record, records::end::DIRECTORY_SIZE_AT,
                                 test::le32(static_cast<std::uint32_t>(central.size() * COPIES)));
    archive.insert(archive.end(), end_record.begin(), end_record.end());

    test::write_bytes(sandbox_.path() / "bomb.zip", archive);
    fs::create_directory(dest());
    const std::u16string path = sandbox_.u16("bomb.zip");
    const std::u16string destination = sandbox_.u16("dest");
    EXPECT_EQ(unpack_archive(path.c_str(), destination.c_str()), u"bomb");
    EXPECT_EQ(tree(dest()), (std::set<std::string>{"bomb", "bomb/0000.bin"}));
    EXPECT_EQ(fs::file_size(dest() / "bomb" / "0000.bin"), 1u << 20);
}

// Folder entries made on Unix take their modes' permission bits once everything is in: a 0555
// folder and a 0700 folder inside it are still filled. The umask takes its bits, set-id and
// sticky bits are dropped, a mode without a type counts, and a folder without a Unix mode keeps
// what it was made with.
TEST_F(UnpackArchiveTest, FoldersTakeTheirUnixModesOnceFilled) {
    if (!platform::keeps_unix_modes()) GTEST_SKIP() << "this system keeps no Unix modes";
    using fs::perms;
    constexpr unsigned UMASK = 027;
    const perms made = perms::owner_all | perms::group_read | perms::group_exec;  // 0777 less the umask
    struct Case {
        const char* name;
        std::uint16_t made_by;
        std::uint32_t external;
        perms expected;
    };
    const Case cases[] = {
        {"top/", test::MADE_BY_UNIX, 040755u << 16, made},
        {"top/locked/", test::MADE_BY_UNIX, 040555u << 16,
         perms::owner_read | perms::owner_exec | perms::group_read | perms::group_exec},
        {"top/locked/private/", test::MADE_BY_UNIX, 040700u << 16, perms::owner_all},
        {"top/shared/", test::MADE_BY_UNIX, 043775u << 16, made},
        {"top/typeless/", test::MADE_BY_UNIX, 0700u << 16 | platform::FILE_ATTRIBUTE_DIRECTORY, perms::owner_all},
        {"top/dos/", test::MADE_BY_DOS, platform::FILE_ATTRIBUTE_DIRECTORY, made},
    };
    std::vector<BuildEntry> entries;
    for (const Case& c : cases)
        entries.push_back({.name = c.name, .data = {}, .made_by = c.made_by, .external = c.external});
    entries.push_back(text("top/locked/private/key.txt", "key"));
    entries.push_back(text("top/locked/notes.txt", "notes"));
    unsigned previous = 0;
    ASSERT_TRUE(test::set_file_creation_mask(UMASK, &previous));
    EXPECT_EQ(unpack(entries), u"top");
    test::set_file_creation_mask(previous, &previous);
    EXPECT_EQ(test::read_bytes(dest() / "top" / "locked" / "private" / "key.txt"), test::bytes_of("key"));
    EXPECT_EQ(test::read_bytes(dest() / "top" / "locked" / "notes.txt"), test::bytes_of("notes"));
    for (const Case& c : cases) {
        EXPECT_EQ(fs::status(dest() / c.name).permissions(), c.expected) << c.name;
    }
    // The sandbox is removed by a user whom these modes may keep out.
    for (const Case& c : cases) fs::permissions(dest() / c.name, perms::owner_all, fs::perm_options::add);
}

}  // namespace
}  // namespace quillon

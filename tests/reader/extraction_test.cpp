// Extraction to disk: folders outermost first, files with their bytes, attributes and times,
// the base folder's rules, and what every failure leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "platform/fault_injection.h"
#include "platform/platform.h"
#include "reader/reader_test_util.h"
#include "zipformat/records.h"

namespace quillon {
namespace {

using test::Bytes;
using test::BuildEntry;
using test::fs::exists;
using test::le32;
using test::mess_with;
using test::mess_with_headers;

// The modification time that file() gives its entries. The access and creation times it stores
// beside it are one and two seconds later, so a test that compares a written file with UT_TIME
// also fails if the wrong one of the three was applied.
constexpr std::int32_t UT_TIME = 1234567890;

// GoogleTest builds a new fixture for each test, so each starts with its own temporary folder and
// no reader. A test calls open() first and then extract() with the entry's index in the order
// given to build_zip. It then looks at the disk through at(), attributes(), write_seconds() and
// temporaries_left().
class ExtractionTest : public testing::Test {
protected:
    // Opens the archive and points the base folder at the temporary folder.
    ArchiveReader& open(const Bytes& archive, const char* password = nullptr) {
        // Callers pass temporaries such as build_zip(...).bytes, so the fixture keeps its own copy
        // and opens the reader on that. The bytes then last beyond the statement that called
        // open().
        archive_ = archive;
        reader_ = test::open_memory(archive_, password);
        // ASSERT_NE returns without a value, which a function returning a reference does not
        // allow, hence the EXPECT form.
        EXPECT_NE(reader_, nullptr);
        const std::u16string base = dest_.u16();
        // A new reader starts with the current folder as its base, so the base has to be set after
        // every open and before the first extraction. Otherwise entries would land in the folder
        // the tests run in.
        EXPECT_EQ(reader_->set_base_folder(base.c_str()), RC_OK);
        return *reader_;
    }
    // Extracts entry index under the name get_entry_info gives.
    ResultCode extract(std::int32_t index) {
        // The name comes from the reader's own listing, so each extraction also covers how the
        // archive's name was decoded. Tests that need another name, or an index out of range, call
        // extract_entry themselves.
        EntryInfo info;
        reader_->get_entry_info(index, &info);
        return reader_->extract_entry(index, info.name.c_str());
    }
    // The name is passed on as UTF-8 text. A path built from a plain std::string would be read in
    // the system's narrow encoding, which on Windows need not be UTF-8.
    test::fs::path at(const std::string& relative) const {
        return dest_.path() / test::fs::path(std::u8string(relative.begin(), relative.end()));
    }
    std::uint32_t attributes(const std::string& relative) const {
        const std::u16string path = test::u16(at(relative));
        return platform::file_attributes(path.c_str());
    }
    // The write time is read through an open handle, and the handle is closed before the time is
    // converted. A file that cannot be opened gives -1, which differs from the times the tests
    // expect, so a missing file shows up as a failed comparison.
    std::int64_t write_seconds(const std::string& relative) const {
        const std::u16string path = test::u16(at(relative));
        platform::FileHandle file = platform::open_file(path.c_str(), platform::GENERIC_READ, platform::FILE_SHARE_READ,
                                                        platform::OPEN_EXISTING, platform::FILE_ATTRIBUTE_NORMAL);
        if (file == nullptr) return -1;
        platform::FileInformation info{};
        platform::file_information(file, &info);
        platform::close_file(file);
        return test::unix_seconds(info.write_time.low_date_time, info.write_time.high_date_time);
    }

    // The names in the destination that begin as temporary files' names do, sorted.
    std::vector<std::string> temporaries_left() const {
        // The search goes into subfolders too, since a temporary could be left beside a target
        // deep in the tree. The names are sorted because a directory iterator promises no order
        // and callers compare the whole list.
        std::vector<std::string> names;
        for (const auto& item : test::fs::recursive_directory_iterator(dest_.path())) {
            const std::string name = item.path().filename().string();
            // With start position 0, rfind can match at the beginning of the name alone, which
            // makes this a test for the prefix.
            if (name.rfind(".quillon-", 0) == 0) names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // Members are destroyed in reverse order: first the reader, then the bytes it was opened on,
    // and last the destination folder. The reader may hold folders below dest_ open, so it has to
    // go before the folder is deleted.
    test::TempDir dest_;
    Bytes archive_;
    std::unique_ptr<ArchiveReader> reader_;
};

// Builds a file entry, deflated by default (method 8) or stored (method 0). In the timestamp
// field, 0x07 sets one bit for each of the three times, and 13 is one flag byte plus three times
// of four bytes.
BuildEntry file(const std::string& name, const Bytes& data, std::uint16_t method = 8) {
    BuildEntry entry{.name = name, .data = data, .method = method};
    entry.local_extra = test::timestamp_field(0x07, 13, {UT_TIME, UT_TIME + 1, UT_TIME + 2});
    return entry;
}

// The name is used as given, so the caller adds the separator at its end. The external attributes
// mark the entry as a folder as well.
BuildEntry folder(const std::string& name) { return {.name = name, .data = {}, .external = test::UNIX_FOLDER_0755}; }

// Neither entry is a folder, so a, b and c can come only from the path of the first file. The two
// entries also cover both ways of storing data, deflated and stored.
TEST_F(ExtractionTest, CreatesFoldersWithoutFolderEntries) {
    const Bytes data = test::random_bytes(40000, 11);
    open(test::build_zip({file("a/b/c/deep.bin", data), file("top.txt", test::bytes_of("top"), 0)}).bytes);
    EXPECT_EQ(extract(0), RC_OK);
    EXPECT_EQ(extract(1), RC_OK);
    EXPECT_TRUE(test::read_bytes(at("a/b/c/deep.bin")) == data);
    EXPECT_EQ(test::read_bytes(at("top.txt")), test::bytes_of("top"));
    EXPECT_EQ(write_seconds("a/b/c/deep.bin"), UT_TIME);
}

// The entry is written out here instead of with file(), which would add a timestamp field. MS-DOS
// times are local and carry no zone, so the expected value is converted with the local zone of the
// machine running the test.
TEST_F(ExtractionTest, FileTimesComeFromTheDosTimeWithoutTimestampField) {
    open(test::build_zip({{.name = "plain.txt", .data = test::bytes_of("x")}}).bytes);
    EXPECT_EQ(extract(0), RC_OK);
    EXPECT_EQ(write_seconds("plain.txt"), test::dos_local_to_unix(test::SAMPLE_DOS_DATE, test::SAMPLE_DOS_TIME));
}

// With no bytes to write, the file has to come from the creation of the target itself, and its
// time must be set even so.
TEST_F(ExtractionTest, EmptyFileIsCreatedWithItsTimes) {
    open(test::build_zip({file("empty", {})}).bytes);
    EXPECT_EQ(extract(0), RC_OK);
    EXPECT_TRUE(exists(at("empty")));
    EXPECT_EQ(test::fs::file_size(at("empty")), 0u);
    EXPECT_EQ(write_seconds("empty"), UT_TIME);
}

// The second extraction finds the folder already there, and that counts as success. Unpacking an
// archive again into the same destination relies on this.
TEST_F(ExtractionTest, FolderEntryCreatesItsParentsAndCanRepeat) {
    open(test::build_zip({folder("p/q/r/")}).bytes);
    EXPECT_EQ(extract(0), RC_OK);
    EXPECT_TRUE(test::fs::is_directory(at("p/q/r")));
    EXPECT_EQ(extract(0), RC_OK);
    EXPECT_TRUE(test::fs::is_directory(at("p/q/r")));
}

// POSIX allows a backslash inside a file name, so the reader itself has to treat it as a separator
// there. Otherwise the first entry would become one file named x\y\back.txt in the base folder.
TEST_F(ExtractionTest, BothSeparatorsGiveTheSameFolders) {
    open(test::build_zip({file("x\\y\\back.txt", test::bytes_of("b")), file("x/y/fore.txt", test::bytes_of("f"))})
             .bytes);
    EXPECT_EQ(extract(0), RC_OK);
    EXPECT_EQ(extract(1), RC_OK);
    EXPECT_EQ(test::read_bytes(at("x/y/back.txt")), test::bytes_of("b"));
    EXPECT_EQ(test::read_bytes(at("x/y/fore.txt")), test::bytes_of("f"));
}

TEST_F(ExtractionTest, ExistingFileIsReplacedAlsoAReadOnlyOne) {
    open(test::build_zip({file("f.txt", test::bytes_of("new"))}).bytes);
    // The old text has 14 characters and the new one 3. Writing over the old file without cutting
    // it off would leave "new" followed by the old tail, which the comparison below would catch.
    test::write_text(at("f.txt"), "old and longer");
    EXPECT_EQ(extract(0), RC_OK);
    EXPECT_EQ(test::read_bytes(at("f.txt")), test::bytes_of("new"));

    test::write_text(at("f.txt"), "locked");
    // Taking away every write permission makes the file read-only on POSIX and sets the read-only
    // attribute on Windows, so the same call prepares the case on both.
    test::fs::permissions(at("f.txt"),
                          test::fs::perms::owner_write | test::fs::perms::group_write | test::fs::perms::others_write,
                          test::fs::perm_options::remove);
    EXPECT_EQ(extract(0), RC_OK);
    EXPECT_EQ(test::read_bytes(at("f.txt")), test::bytes_of("new"));
    EXPECT_EQ(attributes("f.txt") & platform::FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_EQ(temporaries_left(), std::vector<std::string>{});
}

// A file made on Unix takes its entry's permission bits as far as the umask allows (and never
// its set-id or sticky bits unless asked); other entries keep what replacing the file gives.
TEST_F(ExtractionTest, ReplacedFileTakesTheEntrysAttributes) {
    using test::fs::perms;
    // The upper 16 bits of the external attributes hold the Unix mode. For example, 0x8124 is
    // octal 100444: a regular file that everyone may read and nobody may write.
    constexpr std::uint32_t UNIX_READ_ONLY_FILE = 0x81240000;   // regular file, mode 0444
    constexpr std::uint32_t UNIX_EXECUTABLE_FILE = 0x81ED0000;  // regular file, mode 0755
    constexpr std::uint32_t UNIX_PLAIN_FILE = 0x81A40000;       // regular file, mode 0644
    constexpr std::uint32_t UNIX_PRIVATE_FILE = 0x81800000;     // regular file, mode 0600
    constexpr std::uint32_t UNIX_SET_ID_FILE = 0x8FFF0000;      // regular file, mode 07777
    // The upper half says mode 0600, but the entry is marked as made on MS-DOS. The expected mode
    // is 0644, so this case shows that the upper half is ignored for such an entry.
    constexpr std::uint32_t DOS_PLAIN_FILE = 0x81800020;        // owner read and write, archive
    // Removes write permission for group and others. A new file asked for with 0666 becomes 0644,
    // and mode 0777 becomes 0755.
    constexpr unsigned UMASK = 022;
    // One replacement of an existing file. read_only is compared on every system, posix_mode only
    // where permission bits and a umask exist.
    struct Case {
        const char* name;
        std::uint16_t made_by;
        std::uint32_t external;
        ArchiveReader::ModeChoices modes;
        perms old_mode;
        bool read_only;
        perms posix_mode;  // what a POSIX system shows afterwards
    };
    // Mode 0750. It differs from all the expected results, so a mode carried over from the old
    // file would be noticed.
    const perms script = perms::owner_all | perms::group_read | perms::group_exec;
    const perms all_read = perms::owner_read | perms::group_read | perms::others_read;
    const perms all_execute = perms::owner_exec | perms::group_exec | perms::others_exec;
    const perms plain = all_read | perms::owner_write;
    // In the modes column the first choice lifts the umask and the second keeps the set-id and
    // sticky bits. The entry with mode 07777 shows the steps: {} gives 0777 without the umask's
    // 022, which is 0755, {true, false} gives 0777, and {true, true} gives 07777.
    const Case cases[] = {
        {"read-only over a script", test::MADE_BY_UNIX, UNIX_READ_ONLY_FILE, {}, script, true, all_read},
        {"plain over a script", test::MADE_BY_UNIX, UNIX_PLAIN_FILE, {}, script, false, plain},
        {"script over a plain file",
         test::MADE_BY_UNIX,
         UNIX_EXECUTABLE_FILE,
         {},
         perms::owner_read | perms::owner_write,
         false,
         plain | all_execute},
        {"private over a plain file",
         test::MADE_BY_UNIX,
         UNIX_PRIVATE_FILE,
         {},
         plain,
         false,
         perms::owner_read | perms::owner_write},
        {"set-id bits dropped, umask kept",
         test::MADE_BY_UNIX,
         UNIX_SET_ID_FILE,
         {},
         plain,
         false,
         perms::owner_all | all_read | all_execute},
        {"exact modes pass the umask", test::MADE_BY_UNIX, UNIX_SET_ID_FILE, {true, false}, plain, false, perms::all},
        {"special modes kept on request",
         test::MADE_BY_UNIX,
         UNIX_SET_ID_FILE,
         {true, true},
         plain,
         false,
         perms::all | perms::set_uid | perms::set_gid | perms::sticky_bit},
        {"an MS-DOS entry gets a new file's mode, not the old one's",
         test::MADE_BY_DOS,
         DOS_PLAIN_FILE,
         {},
         script,
         false,
         plain},
    };
    unsigned previous = 0;
    // The umask belongs to the whole process. It is fixed here so that the expected modes don't
    // depend on the environment, and put back after the loop. The checks in between are EXPECTs,
    // which go on after a failure and so still reach that line.
    const bool has_umask = test::set_file_creation_mask(UMASK, &previous);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BuildEntry entry = file("f.sh", test::bytes_of("new"));
        entry.made_by = c.made_by;
        entry.external = c.external;
        // Each case opens a new reader, so the mode choices of one case don't carry over to the
        // next.
        open(test::build_zip({entry}).bytes).set_mode_choices(c.modes);
        test::write_text(at("f.sh"), "old and longer");
        // Without an option this replaces the whole mode, so the old file has exactly the bits of
        // the case whatever umask it was written under.
        test::fs::permissions(at("f.sh"), c.old_mode);
        EXPECT_EQ(extract(0), RC_OK);
        EXPECT_EQ(test::read_bytes(at("f.sh")), test::bytes_of("new"));
        EXPECT_EQ((attributes("f.sh") & platform::FILE_ATTRIBUTE_READONLY) != 0, c.read_only);
        if (!test::windows_file_names() && has_umask) {
            EXPECT_EQ(test::fs::status(at("f.sh")).permissions(), c.posix_mode);
        }
        // The first case leaves a read-only file. Giving the owner write permission back lets the
        // next round write its old text over it.
        test::fs::permissions(at("f.sh"), perms::owner_write, test::fs::perm_options::add);
    }
    if (has_umask) test::set_file_creation_mask(previous, &previous);
}

TEST_F(ExtractionTest, LinksAlreadyInTheDestinationAreNeverWrittenThrough) {
    using test::fs::path;
    // The folder lies beside the destination, not in it, and takes its name from it so that
    // parallel runs don't meet. The fixture doesn't delete it, so the test removes it before each
    // way out.
    const path outside = dest_.path().parent_path() / (dest_.path().filename().string() + "-outside");
    test::fs::create_directories(outside);
    test::write_text(outside / "victim.txt", "precious");
    test::fs::create_directories(at("real"));
    std::error_code error;
    // Each link is attempted only if the ones before it succeeded, so error still holds the first
    // failure when it is tested. Making symbolic links can need a special right on Windows, and
    // the test is then skipped.
    test::fs::create_symlink(outside / "victim.txt", at("file-link.txt"), error);
    if (!error) test::fs::create_directory_symlink(outside, at("out"), error);
    if (!error) test::fs::create_directory_symlink(at("real"), at("in"), error);
    if (!error) test::fs::create_hard_link(outside / "victim.txt", at("hard-link.txt"), error);
    if (error) {
        test::fs::remove_all(outside);
        GTEST_SKIP() << "links cannot be made here: " << error.message();
    }
    BuildEntry script = file("file-link.txt", test::bytes_of("new"));
    // Setting the mode is a step of its own that could also follow a link. If it did, victim.txt
    // would become executable, which the permission check further down rules out.
    script.external = 0x81ED0000;  // mode 0755: made executable afterwards
    open(test::build_zip({script, file("hard-link.txt", test::bytes_of("new")), file("out/x.txt", test::bytes_of("x")),
                          folder("out/made/"), file("in/y.txt", test::bytes_of("y"))})
             .bytes);
    // A file link and a hard link are replaced by the new file.
    EXPECT_EQ(extract(0), RC_OK);
    EXPECT_EQ(extract(1), RC_OK);
    EXPECT_FALSE(test::fs::is_symlink(at("file-link.txt")));
    EXPECT_EQ(test::read_bytes(at("file-link.txt")), test::bytes_of("new"));
    // A hard link is a second name for the same file, so writing into it in place would change
    // victim.txt. Both names having different contents shows that the directory entry was
    // replaced.
    EXPECT_EQ(test::read_bytes(at("hard-link.txt")), test::bytes_of("new"));
    EXPECT_EQ(test::read_bytes(outside / "victim.txt"), test::bytes_of("precious"));
    EXPECT_EQ(test::fs::status(outside / "victim.txt").permissions() & test::fs::perms::owner_exec,
              test::fs::perms::none);
    // A folder link that leads outside refuses the file and the folder entry below it.
    EXPECT_EQ(extract(2), RC_CANNOT_OPEN);
    // The error is read right after the extraction, before another platform call can change it. It
    // tells a refused link from other reasons for RC_CANNOT_OPEN.
    EXPECT_EQ(platform::last_error(), platform::ERROR_STOPPED_ON_SYMLINK);
    EXPECT_EQ(extract(3), RC_CANNOT_OPEN);
    EXPECT_FALSE(exists(outside / "x.txt"));
    EXPECT_FALSE(exists(outside / "made"));
    // One that stays inside is followed.
    EXPECT_EQ(extract(4), RC_OK);
    // The entry is named in/y.txt, and in is a link to real, so the file is looked for where the
    // link leads.
    EXPECT_EQ(test::read_bytes(at("real/y.txt")), test::bytes_of("y"));
    test::fs::remove_all(outside);
}

// A folder renamed away and replaced by a link after extraction opened it is never written into
// by name: the entries after go where the folder went, and nothing lands where the link leads.
TEST_F(ExtractionTest, FolderSwappedForALinkMeanwhileIsNotFollowed) {
    const test::fs::path outside = dest_.path().parent_path() / (dest_.path().filename().string() + "-swap-outside");
    test::fs::create_directories(outside);
    open(test::build_zip({file("a/one.txt", test::bytes_of("1")), file("a/two.txt", test::bytes_of("2")),
                          file("a/deep/three.txt", test::bytes_of("3"))})
             .bytes);
    // This extraction makes folder a, and the reader keeps it open afterwards. The rest of the
    // test depends on that held folder.
    EXPECT_EQ(extract(0), RC_OK);
    std::error_code error;
    // Renaming moves the folder the reader holds, and its old name becomes free for the link. On
    // POSIX an open folder stays usable under its new name.
    test::fs::rename(at("a"), at("moved"), error);
    if (test::windows_file_names()) {
        // Windows holds the folder without sharing its deletion: it cannot be renamed meanwhile.
        EXPECT_TRUE(error) << "the held folder was renamed";
        test::fs::remove_all(outside);
        return;
    }
    ASSERT_FALSE(error) << error.message();
    test::fs::create_directory_symlink(outside, at("a"), error);
    if (error) {
        test::fs::remove_all(outside);
        GTEST_SKIP() << "links cannot be made here: " << error.message();
    }
    EXPECT_EQ(extract(1), RC_OK);
    // This entry also needs a new folder, deep, which must be made inside the held folder. Made by
    // its full name, it would end up behind the link, in outside.
    EXPECT_EQ(extract(2), RC_OK);
    EXPECT_TRUE(test::fs::is_empty(outside));
    EXPECT_EQ(test::read_bytes(at("moved/two.txt")), test::bytes_of("2"));
    EXPECT_EQ(test::read_bytes(at("moved/deep/three.txt")), test::bytes_of("3"));
    // A reader that opens the folder afresh meets the link and refuses it.
    open(archive_);
    EXPECT_EQ(extract(1), RC_CANNOT_OPEN);
    EXPECT_EQ(platform::last_error(),
              !test::windows_file_names() ? platform::ERROR_STOPPED_ON_SYMLINK : platform::ERROR_CANT_ACCESS_FILE);
    EXPECT_TRUE(test::fs::is_empty(outside));
    test::fs::remove_all(outside);
}

// The reader treats two kinds of folders differently: those it made itself, which it remembers,
// and those it found, below which it checks what is there. The order of the extractions matters,
// because each one changes what the next one meets.
TEST_F(ExtractionTest, FoldersMadeEarlierAreTrustedAndFoundOnesLookedAt) {
    using test::fs::path;
    const path outside = dest_.path().parent_path() / (dest_.path().filename().string() + "-outside");
    test::fs::create_directories(outside);
    test::fs::create_directories(at("found"));
    std::error_code error;
    test::fs::create_directory_symlink(outside, at("found/out"), error);
    if (error) {
        test::fs::remove_all(outside);
        GTEST_SKIP() << "links cannot be made here: " << error.message();
    }
    // The entries by index: 0 and 2 go into a folder the reader makes, and 1 wants that folder's
    // name for a file. 3, 4 and 5 go below a folder that was already there, 4 through a link. 6
    // makes a file, and 7 wants that file as its folder.
    open(test::build_zip({file("made/a.txt", test::bytes_of("a")), file("made", test::bytes_of("no")),
                          file("made/b.txt", test::bytes_of("b")), file("found/c.txt", test::bytes_of("c")),
                          file("found/out/d.txt", test::bytes_of("d")), file("found/new/e.txt", test::bytes_of("e")),
                          file("spot", test::bytes_of("s")), file("spot/f.txt", test::bytes_of("f"))})
             .bytes);
    // A file cannot take the place of a folder made before it, which stays a folder for the next.
    EXPECT_EQ(extract(0), RC_OK);
    EXPECT_EQ(extract(1), RC_CANNOT_OPEN);
    EXPECT_EQ(extract(2), RC_OK);
    EXPECT_EQ(test::read_bytes(at("made/b.txt")), test::bytes_of("b"));
    // Below a folder that was there, a link found where a folder is to be made refuses the entry.
    EXPECT_EQ(extract(3), RC_OK);
    EXPECT_EQ(extract(4), RC_CANNOT_OPEN);
    EXPECT_EQ(platform::last_error(), platform::ERROR_STOPPED_ON_SYMLINK);
    EXPECT_FALSE(exists(outside / "d.txt"));
    EXPECT_EQ(extract(5), RC_OK);
    EXPECT_EQ(test::read_bytes(at("found/new/e.txt")), test::bytes_of("e"));
    // A file where a folder is wanted is not taken for one.
    EXPECT_EQ(extract(6), RC_OK);
    EXPECT_EQ(extract(7), RC_CANNOT_OPEN);
    EXPECT_EQ(test::read_bytes(at("spot")), test::bytes_of("s"));
    // A caller that changes the destination between extractions sets the base folder again:
    // then the link put in place of a folder made earlier is looked at.
    test::fs::remove_all(at("made"));
    test::fs::create_directory_symlink(outside, at("made"), error);
    ASSERT_FALSE(error) << error.message();
    const std::u16string base = dest_.u16();
    // Setting the base folder, even to the same path, makes the reader forget the folders it knew.
    // Entry 2 went into made/ before, and is now refused because made is a link.
    ASSERT_EQ(reader_->set_base_folder(base.c_str()), RC_OK);
    EXPECT_EQ(extract(2), RC_CANNOT_OPEN);
    EXPECT_FALSE(exists(outside / "b.txt"));
    test::fs::remove_all(outside);
}

// Counts what it is asked and keeps every existing file.
class CountingDecision final : public ExistingFileDecision {
public:
    // Counts the calls, so a test can tell a file that was kept on request from an extraction that
    // failed before it came to the question.
    int asked = 0;
    // Returning false keeps the existing file. The entry and the target path are not needed for
    // that and stay unnamed.
    bool replace_existing(const EntryInfo&, const char16_t*) override {
        ++asked;
        return false;
    }
};

// With the wrong password the extraction fails before the decision is asked, so nobody is asked
// about a file that could not be replaced anyway. With the right one it is asked once, and keeping
// the file counts as success, with kept telling the caller that nothing was written.
TEST_F(ExtractionTest, ExistingFileIsAskedAboutOnceTheEntryProvesReadable) {
    BuildEntry entry = file("s.bin", test::random_bytes(3000, 8));
    entry.password = "secret";
    const Bytes archive = test::build_zip({entry}).bytes;
    CountingDecision decision;
    for (const char* password : {"wrong", "secret"}) {
        SCOPED_TRACE(password);
        test::write_text(at("s.bin"), "there before");
        open(archive, password).set_existing_file_decision(&decision);
        // Starts as false, so a true value after the call can come only from extract_entry.
        bool kept = false;
        EntryInfo info;
        reader_->get_entry_info(0, &info);
        const ResultCode result = reader_->extract_entry(0, info.name.c_str(), &kept);
        const bool right = std::string(password) == "secret";
        EXPECT_EQ(result, right ? RC_OK : RC_BAD_PASSWORD);
        EXPECT_EQ(kept, right);
        EXPECT_EQ(decision.asked, right ? 1 : 0);
        EXPECT_EQ(test::read_bytes(at("s.bin")), test::bytes_of("there before"));
    }
}

TEST_F(ExtractionTest, DeepSeparatorRunsNeedLittleStack) {
    // A folder entry of one name and 257 separators, a file below 250 of them: one folder each.
    std::string folder_name("a"), file_name("b");
    folder_name.append(257, '/');
    file_name.append(250, '/').append("c.txt");
    open(test::build_zip({folder(folder_name), file(file_name, test::bytes_of("c"))}).bytes);
    // Both start with a code that is not success, so an extraction that did not run cannot pass
    // for one that worked.
    ResultCode folder_result = RC_NOT_READY, file_result = RC_NOT_READY;
    constexpr std::size_t SMALL_STACK = 64 * 1024;
    // A stack of 64 KiB shared among 257 separators leaves 255 bytes for each. A function calling
    // itself once per separator would soon use that up, while a loop needs the same stack for any
    // number.
    ASSERT_TRUE(test::run_on_small_stack(SMALL_STACK, [&] {
        folder_result = extract(0);
        file_result = extract(1);
    }));
    EXPECT_EQ(folder_result, RC_OK);
    EXPECT_EQ(file_result, RC_OK);
    EXPECT_TRUE(test::fs::is_directory(at("a")));
    EXPECT_EQ(test::read_bytes(at("b/c.txt")), test::bytes_of("c"));
}

// The attribute must not get in the way of writing the data, so the content and the attribute are
// checked on the same file. 0x81240000 is mode 0444.
TEST_F(ExtractionTest, ReadOnlyEntryIsCreatedReadOnlyWithAllItsBytes) {
    BuildEntry entry = file("ro.bin", test::random_bytes(50000, 2));
    entry.external = 0x81240000;
    open(test::build_zip({entry}).bytes);
    EXPECT_EQ(extract(0), RC_OK);
    EXPECT_TRUE(test::read_bytes(at("ro.bin")) == entry.data);
    EXPECT_NE(attributes("ro.bin") & platform::FILE_ATTRIBUTE_READONLY, 0u);
}

// The entry has data and no folder attribute, so it is taken as a file in folder made with an
// empty name. The folder part of the path is made first and remains, then opening the file fails.
TEST_F(ExtractionTest, NameEndingInASeparatorThatIsNoFolderFails) {
    open(test::build_zip({file("made/", test::bytes_of("x"))}).bytes);
    EXPECT_EQ(extract(0), RC_CANNOT_OPEN);
    EXPECT_TRUE(test::fs::is_directory(at("made")));
}

// Without its separator the name "/" is empty, so the target is the base folder itself. That
// cannot be opened as a file, but as a folder it already exists, which is enough.
TEST_F(ExtractionTest, EmptyNameTargetsTheBaseFolder) {
    open(test::build_zip({file("/", test::bytes_of("x")), folder("/")}).bytes);
    EXPECT_EQ(extract(0), RC_CANNOT_OPEN);
    EXPECT_EQ(extract(1), RC_OK);
}

TEST_F(ExtractionTest, IndexOutOfRangeIsABadArgument) {
    open(test::build_zip({file("a", {})}).bytes);
    // The archive has one entry, so 0 is the only valid index. These are its nearest neighbours on
    // either side.
    EXPECT_EQ(reader_->extract_entry(-1, u"a"), RC_BAD_ARGUMENT);
    EXPECT_EQ(reader_->extract_entry(1, u"a"), RC_BAD_ARGUMENT);
}

TEST_F(ExtractionTest, EncryptedEntryWithAWrongPasswordCreatesNothing) {
    // The check byte of "wrong" happens to differ for these headers; an empty entry still carries
    // its 12-byte header and is checked as well.
    BuildEntry entry = file("s.bin", test::random_bytes(3000, 8));
    entry.password = "secret";
    BuildEntry empty = file("empty.bin", {}, 0);
    empty.password = "secret";
    const Bytes archive = test::build_zip({entry, empty}).bytes;
    // The cast gives both items the same type. From a bare nullptr and a string literal the
    // compiler could not deduce one element type for the list.
    for (const char* password : {static_cast<const char*>(nullptr), "wrong"}) {
        SCOPED_TRACE(password == nullptr ? "no password" : password);
        open(archive, password);
        EXPECT_EQ(extract(0), RC_BAD_PASSWORD);
        EXPECT_EQ(extract(1), RC_BAD_PASSWORD);
        EXPECT_FALSE(exists(at("s.bin")));
        EXPECT_FALSE(exists(at("empty.bin")));
    }

    // The same archive opens with the right password, so the refusals above were due to the
    // password and not to the entries. The empty entry gives a file of 0 bytes, because the
    // encryption header is not part of its data.
    open(archive, "secret");
    EXPECT_EQ(extract(0), RC_OK);
    EXPECT_EQ(extract(1), RC_OK);
    EXPECT_TRUE(test::read_bytes(at("s.bin")) == entry.data);
    EXPECT_EQ(test::fs::file_size(at("empty.bin")), 0u);
}

// Whatever goes wrong with an entry's data, its target is as it was: the old file untouched, or
// no file at all, and no temporary file left beside it.
TEST_F(ExtractionTest, DamagedEntryLeavesTheTargetAsItWas) {
    Bytes lines;
    for (int i = 0; i < 20000; ++i) {
        const std::string line = "line " + std::to_string(i * 7919 % 10007) + "\n";
        lines.insert(lines.end(), line.begin(), line.end());
    }
    const auto deflated = test::build_zip({file("t.txt", lines)});
    // The archive has a single entry, and the central directory follows its data. The distance
    // between the two offsets is therefore the compressed length.
    const std::size_t compressed = deflated.central_offsets[0] - deflated.data_offsets[0];
    const auto stored = test::build_zip({file("t.txt", test::bytes_of("0123456789"), 0)});
    // The three cases fail at different moments. The deflate data breaks at three quarters, when
    // earlier parts have been decompressed. The wrong checksum shows only once all data has been
    // read. The stored entry announces 5 compressed bytes but still 10 uncompressed ones.
    const struct {
        const char* name;
        Bytes archive;
    } damages[] = {
        {"corrupt deflate data",
         mess_with(deflated.bytes, deflated.data_offsets[0] + compressed * 3 / 4, Bytes(64, 0xFF))},
        {"wrong CRC-32", mess_with_headers(deflated.bytes, deflated, 0, test::CRC32_FIELD, le32(0x12345678))},
        {"stored data shorter than announced",
         mess_with_headers(stored.bytes, stored, 0, test::COMPRESSED_SIZE_FIELD, le32(5))},
    };
    for (const auto& damage : damages) {
        for (const bool existing : {false, true}) {
            SCOPED_TRACE(std::string(damage.name) + (existing ? " over an existing file" : " where nothing was"));
            // Removing a file that isn't there is no error for this call, so the first round needs
            // no special case. Later rounds start without the old file of the round before.
            test::fs::remove(at("t.txt"));
            if (existing) test::write_text(at("t.txt"), "old");
            open(damage.archive);
            EXPECT_EQ(extract(0), RC_DATA_FAILED);
            EXPECT_EQ(exists(at("t.txt")), existing);
            if (existing) {
                EXPECT_EQ(test::read_bytes(at("t.txt")), test::bytes_of("old"));
            }
            EXPECT_EQ(temporaries_left(), std::vector<std::string>{});
        }
    }
}

// A killed unpack leaves its temporary files; the next one into the same folder deletes those no
// live process holds, and nothing else.
TEST_F(ExtractionTest, TemporariesOfEndedProcessesAreRemoved) {
    const std::string own = std::to_string(platform::current_process_id());
    const std::string other = std::to_string(platform::current_process_id() + 1);
    // Each of these is kept for a reason of its own: -8 is held open below, -9 carries the number
    // of this running process, and the other two don't end in a number after the process number.
    // Only the -7 file, written next, meets all conditions for deletion.
    const std::vector<std::string> kept = {".quillon-" + other + "-8", ".quillon-" + own + "-9", ".quillon-notes",
                                           ".quillon-" + other + "-x"};
    test::write_text(at(".quillon-" + other + "-7"), "left by a killed unpack");
    for (const std::string& name : kept) test::write_text(at(name), "stays");
    // Held as a live process holds the temporary it writes.
    const std::u16string held = test::u16(at(kept[0]));
    // Opened without sharing, so that nobody else can open or delete the file while the handle
    // lives. The handle stays open until the extraction is over.
    platform::FileHandle holder = platform::open_file(held.c_str(), platform::GENERIC_WRITE, platform::FILE_SHARE_NONE,
                                                      platform::OPEN_EXISTING, 0);
    // Without the handle nothing would set the -8 file apart from the -7 one, and the comparison
    // at the end would mean nothing.
    ASSERT_NE(holder, nullptr);
    open(test::build_zip({file("a.txt", test::bytes_of("a"))}).bytes);
    EXPECT_EQ(extract(0), RC_OK);
    platform::close_file(holder);
    std::vector<std::string> expected = kept;
    std::sort(expected.begin(), expected.end());
    // Equal lists show two things at once: the -7 file is gone while all the others remain, and
    // the extraction of a.txt left no temporary of its own.
    EXPECT_EQ(temporaries_left(), expected);
}

TEST_F(ExtractionTest, LocalHeaderMismatchCreatesNothing) {
    const auto built = test::build_zip({file("dir/m.txt", test::bytes_of("m"))});
    // Only the signature of the local header is overwritten, so the archive still opens and lists
    // the entry. The header is read when the entry is extracted, and looking for dir afterwards
    // shows that this happens before any folder is made.
    open(mess_with(built.bytes, built.local_offsets[0] + records::local::SIGNATURE_AT, le32(0)));
    EXPECT_EQ(reader_->extract_entry(0, u"dir/m.txt"), RC_BAD_ENTRY);
    EXPECT_FALSE(exists(at("dir")));
}

// The characters left for a name after "base/" within the system's longest path.
std::size_t room_below(const test::TempDir& base) { return platform::longest_path() - base.u16().size() - 1; }

// A target path of the system's longest is written (its temporary, whose name is longer than the
// file's, beside it in the base folder); one character more is refused before any folder is made.
TEST_F(ExtractionTest, TargetPathTooLongCreatesNothing) {
    const std::size_t room = room_below(dest_);
    // "/f.txt" has 6 characters, so this path fills the room exactly. The next one ends in
    // "/f.txtx", which has 7, and is therefore one character over.
    const std::string fits = test::long_relative_path(room - 6, 'd') + "/f.txt";
    const std::string too_long = test::long_relative_path(room - 6, 'e') + "/f.txtx";
    open(test::build_zip({file(fits, test::bytes_of("fits")), file(too_long, test::bytes_of("no"))}).bytes);
    // The path that is too long goes first. The destination is then still empty, and the check for
    // that would notice even one folder made on the way.
    EXPECT_EQ(extract(1), RC_CANNOT_OPEN);
    EXPECT_EQ(platform::last_error(), platform::ERROR_FILENAME_EXCED_RANGE);
    EXPECT_TRUE(test::fs::is_empty(dest_.path()));
    EXPECT_EQ(extract(0), RC_OK);
    EXPECT_EQ(test::read_bytes(at(fits)), test::bytes_of("fits"));
    EXPECT_EQ(temporaries_left(), std::vector<std::string>{});
}

// Where a path may pass 259 units (POSIX), so may an entry's; where it may not (Windows, which
// uses no "\\?\" paths), the entry is refused as too long, with nothing made for it.
TEST_F(ExtractionTest, NamesPast259UnitsFollowTheSystemsLimit) {
    const std::string folder_name = std::string(150, 'g') + "/" + std::string(150, 'h') + "/";
    const std::string file_name = folder_name + "f.txt";
    open(test::build_zip({folder(folder_name), file(file_name, test::bytes_of("deep"))}).bytes);
    // The file's name has 150 + 1 + 150 + 1 + 5 = 307 characters, and one more separates it from
    // the base folder. With a longest path of 259 units neither entry fits, whatever the length of
    // the base folder.
    if (platform::longest_path() < dest_.u16().size() + 1 + file_name.size()) {
        for (const std::int32_t index : {0, 1}) {
            EXPECT_EQ(extract(index), RC_CANNOT_OPEN) << index;
            EXPECT_EQ(platform::last_error(), platform::ERROR_FILENAME_EXCED_RANGE) << index;
        }
        EXPECT_TRUE(test::fs::is_empty(dest_.path()));
        return;
    }
    EXPECT_EQ(extract(0), RC_OK);
    EXPECT_EQ(extract(1), RC_OK);
    EXPECT_EQ(test::read_bytes(at(file_name)), test::bytes_of("deep"));
}

// POSIX takes at most NAME_MAX (255) bytes in one part of a path, whatever the whole path's
// length: a part of 256 bytes is refused as too long, and the entries after it are written.
TEST_F(ExtractionTest, PartLongerThanTheSystemTakesIsRefused) {
    const std::u16string longest_part(255, u'p');
    // If a part of 256 characters is accepted by itself, the system has no separate limit for one
    // part, and there is nothing to test.
    if (platform::path_fits((longest_part + u"p").c_str())) GTEST_SKIP() << "one part is limited only as a path";
    const std::string two_byte_part = "\xC3\xA9" + std::string(254, 'q');  // 256 bytes in 255 characters
    open(test::build_zip({file(std::string(256, 'p') + "/f.txt", test::bytes_of("1")),
                          file(two_byte_part, test::bytes_of("2")), file(std::string(255, 'p'), test::bytes_of("3"))})
             .bytes);
    for (const std::int32_t index : {0, 1}) {
        EXPECT_EQ(extract(index), RC_CANNOT_OPEN) << index;
        EXPECT_EQ(platform::last_error(), platform::ERROR_FILENAME_EXCED_RANGE) << index;
    }
    EXPECT_EQ(extract(2), RC_OK);
    // The whole tree is compared, so this also shows that the first entry's folder with its 256
    // characters was not made.
    EXPECT_EQ(test::paths_below(dest_.path()), std::set<std::string>{std::string(255, 'p')});
}

TEST_F(ExtractionTest, NameLongerThanAnyPathIsRefusedBeforeAnythingIsCreated) {
    // A caller may pass a name of its own, with a part no system takes.
    open(test::build_zip({file("a.txt", test::bytes_of("a"))}).bytes);
    // The first part is of a length that systems accept. If the parts were checked one by one
    // while folders were being made, that folder would be left behind, and the destination would
    // not be empty.
    const std::u16string name = std::u16string(150, u'n') + u"/" + std::u16string(400, u'm');
    EXPECT_EQ(reader_->extract_entry(0, name.c_str()), RC_CANNOT_OPEN);
    EXPECT_TRUE(test::fs::is_empty(dest_.path()));
}

TEST_F(ExtractionTest, FoldersMarkedOnlyByTheirNameAreFolders) {
    // As jar writes them: MS-DOS host, attributes 0, META-INF/ deflated to two bytes.
    const BuildEntry jar{.name = "META-INF/", .data = {}, .method = 8, .made_by = test::MADE_BY_DOS, .external = 0};
    // The name ends in a backslash, which marks a folder just as a slash does.
    const BuildEntry go{.name = "pkg\\sub\\", .data = {}, .made_by = test::MADE_BY_DOS, .external = 0};
    open(test::build_zip({jar, go}).bytes);
    EXPECT_EQ(extract(0), RC_OK);
    EXPECT_EQ(extract(1), RC_OK);
    EXPECT_TRUE(test::fs::is_directory(at("META-INF")));
    EXPECT_TRUE(test::fs::is_directory(at("pkg/sub")));
}

TEST_F(ExtractionTest, EntriesWithDataAreFilesWhateverTheirBits) {
    const Bytes data = test::bytes_of("the data of an entry whose mode has bit 0x4000");
    // An entry with data is a file, whatever its attributes say. 0xC1ED contains bit 0x4000, which
    // a folder's mode has too, although its type is a socket. 0x10 is the folder attribute of
    // MS-DOS, and the last entry has every bit set.
    open(test::build_zip({{.name = "socket", .data = data, .external = 0xC1ED0000},
                          {.name = "dosdir", .data = data, .method = 8, .made_by = test::MADE_BY_DOS, .external = 0x10},
                          {.name = "all", .data = data, .made_by = test::MADE_BY_DOS, .external = 0xFFFFFFFF}})
             .bytes);
    for (std::int32_t i = 0; i < 3; ++i) EXPECT_EQ(extract(i), RC_OK) << i;
    for (const char* name : {"socket", "dosdir", "all"}) EXPECT_EQ(test::read_bytes(at(name)), data) << name;
}

TEST_F(ExtractionTest, FolderThatCannotBeMadeFails) {
    open(test::build_zip({folder("taken/"), folder("taken/below/")}).bytes);
    test::write_text(at("taken"), "a file in the way");
    // Clears what earlier calls may have left, so the error code checked below must come from this
    // extraction.
    platform::set_last_error(platform::ERROR_SUCCESS);
    EXPECT_EQ(extract(0), RC_CANNOT_OPEN);
    EXPECT_EQ(platform::last_error(), platform::ERROR_ALREADY_EXISTS);
    // The parent of this folder is the file taken, so it cannot be made either, and the file must
    // keep its content.
    EXPECT_EQ(extract(1), RC_CANNOT_OPEN);
    EXPECT_EQ(test::read_bytes(at("taken")), test::bytes_of("a file in the way"));
}

TEST_F(ExtractionTest, FolderWithoutTheRightToMakeItFails) {
    // Every folder creation is refused, as on a destination without write permission (which
    // root, running these tests, would not meet).
    struct NoFolders final : platform::FaultSchedule {
        platform::FaultEffect before_call(platform::FileCall call, const char16_t*) override {
            return call == platform::FileCall::MakeFolder ? platform::FaultEffect::Fail : platform::FaultEffect::None;
        }
    } no_folders;
    open(test::build_zip({folder("denied/")}).bytes);
    platform::FaultSchedule* previous = platform::set_fault_schedule(&no_folders);
    const ResultCode result = extract(0);
    // Both results are stored before the previous schedule is put back, since that call or a check
    // could change the last error. Putting it back comes before the checks because no_folders
    // lives only as long as this test.
    const std::uint32_t error = platform::last_error();
    platform::set_fault_schedule(previous);
    EXPECT_EQ(result, RC_CANNOT_OPEN);
    EXPECT_EQ(error, platform::ERROR_ACCESS_DENIED);
    EXPECT_FALSE(exists(at("denied")));
}

TEST_F(ExtractionTest, FolderEntryWithTooLongAPathFails) {
    const std::size_t room = room_below(dest_);
    // The folder's path fills the room exactly, and its entry name is one character longer because
    // of the separator at the end. It is accepted, so that separator doesn't count towards the
    // length.
    const std::string fits = test::long_relative_path(room, 'f');
    const std::string too_long = test::long_relative_path(room + 1, 'g');
    open(test::build_zip({folder(fits + "/"), folder(too_long + "/")}).bytes);
    EXPECT_EQ(extract(0), RC_OK);
    EXPECT_TRUE(test::fs::is_directory(at(fits)));
    EXPECT_EQ(extract(1), RC_CANNOT_OPEN);
    EXPECT_EQ(platform::last_error(), platform::ERROR_FILENAME_EXCED_RANGE);
    // Looks for the first part of the long path. The two paths use different letters, so the
    // folders of the one that fits cannot be mistaken for it.
    EXPECT_FALSE(exists(at(too_long.substr(0, too_long.find('/')))));
}

// One kind of entry the reader does not read. The method and flags go into the archive, encryption
// is what the listing must report for them, and the label becomes part of the test's name.
struct UnsupportedCase {
    const char* label;
    std::uint16_t method;
    std::uint16_t flags;
    Encryption encryption;
};

// Adds GetParam() to the fixture, so each case also gets its own destination folder and reader.
class UnsupportedEntryTest : public ExtractionTest, public testing::WithParamInterface<UnsupportedCase> {};

// What the reader does not read is listed, and refused with a code of its own before anything
// is created; it is not damage.
TEST_P(UnsupportedEntryTest, IsRefusedBeforeAnythingIsCreated) {
    const BuildEntry entry{.name = "sub/other.bin",
                           .data = test::bytes_of("not really compressed"),
                           .method = GetParam().method,
                           .flags = GetParam().flags};
    open(test::build_zip({entry, file("plain.txt", test::bytes_of("plain"))}).bytes);
    EntryInfo info;
    ASSERT_EQ(reader_->get_entry_info(0, &info), RC_OK);
    EXPECT_EQ(info.method, GetParam().method);
    EXPECT_EQ(info.encryption, GetParam().encryption);
    EXPECT_EQ(info.encrypted, GetParam().encryption != Encryption::None);
    EXPECT_FALSE(is_readable_entry(info));
    EXPECT_EQ(extract(0), RC_UNSUPPORTED);
    // A sink that accepts everything, so the failure of read_entry cannot have come from the
    // receiving side.
    struct Keeper final : EntrySink {
        bool write(const std::uint8_t*, std::uint32_t) override { return true; }
    } sink;
    EXPECT_EQ(reader_->read_entry(0, sink), RC_UNSUPPORTED);
    EXPECT_EQ(extract(1), RC_OK);
    // The folder sub is missing from the list, so the refusal came before the entry's path was
    // made. The readable entry after it was written as usual.
    EXPECT_EQ(test::paths_below(dest_.path()), std::set<std::string>{"plain.txt"});
}

// Method 8 is one the reader handles, so the two strong encryption cases are refused for the
// encryption alone, and flag 0x0040 is enough for that without 0x0001. The last case is the other
// way round: its encryption could be read, but its method could not, and the answer is not
// RC_BAD_PASSWORD although none was given.
INSTANTIATE_TEST_SUITE_P(Entries, UnsupportedEntryTest,
                         testing::Values(UnsupportedCase{"Shrunk", 1, 0, Encryption::None},
                                         UnsupportedCase{"Imploded", 6, 0, Encryption::None},
                                         UnsupportedCase{"Terse", 18, 0, Encryption::None},
                                         UnsupportedCase{"Lz77", 19, 0, Encryption::None},
                                         UnsupportedCase{"Jpeg", 96, 0, Encryption::None},
                                         UnsupportedCase{"WavPack", 97, 0, Encryption::None},
                                         UnsupportedCase{"Ppmd", 98, 0, Encryption::None},
                                         UnsupportedCase{"StrongEncryption", 8, 0x0041, Encryption::Strong},
                                         UnsupportedCase{"StrongEncryptionBitAlone", 8, 0x0040, Encryption::Strong},
                                         UnsupportedCase{"EncryptedPpmd", 98, 0x0001, Encryption::Traditional}),
                         [](const auto& info) { return std::string(info.param.label); });

// Only the text of the base folder is examined. The folders named here need not exist, and nothing
// is extracted into them.
TEST(BaseFolderTest, FollowsItsRules) {
    const auto built = test::build_zip({});
    auto reader = test::open_memory(built.bytes);
    ASSERT_NE(reader, nullptr);
    // The current folder at open, ending in a separator.
    const std::u16string initial = reader->base_folder();
    ASSERT_FALSE(initial.empty());
    EXPECT_TRUE(initial.back() == u'\\' || initial.back() == u'/');

    // A name without a separator at its end gets a backslash on every system, while one already
    // there is kept as it is. An empty name is accepted but changes nothing, so the base folder
    // stays other/.
    EXPECT_EQ(reader->set_base_folder(u"some/dir"), RC_OK);
    EXPECT_EQ(std::u16string(reader->base_folder()), u"some/dir\\");
    EXPECT_EQ(reader->set_base_folder(u"other/"), RC_OK);
    EXPECT_EQ(std::u16string(reader->base_folder()), u"other/");
    EXPECT_EQ(reader->set_base_folder(u""), RC_OK);
    EXPECT_EQ(std::u16string(reader->base_folder()), u"other/");

    // With the "\" appended, the system's longest path.
    const std::u16string longest = test::u16(test::long_relative_path(platform::longest_path() - 1, 'a'));
    EXPECT_EQ(reader->set_base_folder(longest.c_str()), RC_OK);
    EXPECT_EQ(std::u16string(reader->base_folder()), longest + u"\\");
    // This name has as many characters as the longest path, and the backslash to be added would
    // make it one too many. The refusal leaves the base folder set before in place.
    const std::u16string too_long = test::u16(test::long_relative_path(platform::longest_path(), 'b'));
    EXPECT_EQ(reader->set_base_folder(too_long.c_str()), RC_BAD_ARGUMENT);
    EXPECT_EQ(std::u16string(reader->base_folder()), longest + u"\\");
    // One character less plus its own separator gives exactly the longest path. Nothing is
    // appended, so it is accepted.
    const std::u16string with_separator = test::u16(test::long_relative_path(platform::longest_path() - 1, 'c') + "/");
    EXPECT_EQ(reader->set_base_folder(with_separator.c_str()), RC_OK);
    EXPECT_EQ(reader->set_base_folder(nullptr), RC_BAD_ARGUMENT);
}

}  // namespace
}  // namespace quillon

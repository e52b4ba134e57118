// Entry names that Windows would open as a device or an alternate data stream: refused there
// before anything is created, folders included; ordinary names on POSIX, extracted as such.
#include <gtest/gtest.h>

#include "reader/reader_test_util.h"

namespace quillon {
namespace {

using test::Bytes;
using test::BuildEntry;

struct NameCase {
    std::string name;
    // True for a name that must be refused where windows_file_names() holds; elsewhere the test
    // expects every row to extract, so a false row must extract on both kinds of system.
    bool reserved_on_windows;
};

// Many refused names have a near miss beside them. A device name counts in any letter case, in any
// path component, and with an extension or trailing spaces behind it: "Con .txt" is refused,
// "conx.txt" is not. COM and LPT need exactly one digit, where 0 and superscript digits count too,
// so "COM10" and COM with two superscripts stay ordinary.
const NameCase NAME_CASES[] = {
    {"CON.txt", true},
    {"con", true},
    {"Aux.tar.gz", true},
    {"NUL.", true},
    {"CON ", true},
    {"Con .txt", true},
    {"prn", true},
    {"COM1", true},
    {"com9.log", true},
    {"LPT1", true},
    {"lpt9.dat", true},
    {"site/nul/inner.txt", true},
    {"site/Aux/", true},
    {"notes.txt:hidden", true},
    {"site/a:b/c.txt", true},
    {"COM\xC2\xB9", true},
    {"lpt\xC2\xB3.txt", true},
    {"COM\xC2\xB9\xC2\xB9", false},
    {"COM0", true},
    {"lpt0.txt", true},
    {"CLOCK$", true},
    {"clock$.log", true},
    {"CONSOLE", false},
    {"CLOCK", false},
    {"COM10", false},
    {"LPT", false},
    {"conx.txt", false},
    {"nul_file", false},
    {"site/CONSOLE.txt", false},
    {"xcon", false},
};

// Looks at the last character, so the name must not be empty; no row of the table is.
bool is_folder_name(const std::string& name) { return name.back() == '/'; }

TEST(UnsafeNameTest, DeviceNamesAndStreamsAreRefusedOnWindowsOnly) {
    const Bytes content = test::bytes_of("content");
    for (const NameCase& c : NAME_CASES) {
        SCOPED_TRACE(c.name);
        BuildEntry entry{.name = c.name, .data = is_folder_name(c.name) ? Bytes{} : content};
        if (is_folder_name(c.name)) entry.external = test::UNIX_FOLDER_0755;
        const Bytes archive = test::build_zip({entry}).bytes;
        auto reader = test::open_memory(archive);
        ASSERT_NE(reader, nullptr);
        // A new folder for each row, so the emptiness check below sees only what this one
        // extraction made.
        test::TempDir dest;
        const std::u16string base = dest.u16();
        ASSERT_EQ(reader->set_base_folder(base.c_str()), RC_OK);
        EntryInfo info;
        ASSERT_EQ(reader->get_entry_info(0, &info), RC_OK);

        const bool refused = c.reserved_on_windows && test::windows_file_names();
        EXPECT_EQ(reader->extract_entry(0, info.name.c_str()), refused ? RC_CANNOT_OPEN : RC_OK);
        if (refused) {
            // For "site/nul/inner.txt" this also shows that the ordinary parent "site" was not
            // made before the refusal.
            EXPECT_TRUE(test::fs::is_empty(dest.path())) << "something was created";
            continue;
        }
        // The bytes are UTF-8, and going through u8string makes the path decode them so; a plain
        // std::string would be read in the platform's narrow encoding, which may garble the
        // superscript names.
        const test::fs::path target = dest.path() / test::fs::path(std::u8string(c.name.begin(), c.name.end()));
        if (is_folder_name(c.name)) {
            EXPECT_TRUE(test::fs::is_directory(target));
        } else {
            EXPECT_EQ(test::read_bytes(target), content);
        }
    }
}

// On Windows an item answers to its short (8.3) name too: an entry of that name must neither
// replace the file nor go into the folder it names.
TEST(UnsafeNameTest, ShortNamesOfOtherItemsAreRefused) {
    test::TempDir dest;
    test::write_text(dest.path() / "longfilename_victim.txt", "precious");
    test::fs::create_directories(dest.path() / "Program Files");
    // Short names are given to items when they are created, so both must exist before this asks
    // for them.
    const std::u16string file = test::short_name_of(dest.path() / "longfilename_victim.txt");
    const std::u16string folder = test::short_name_of(dest.path() / "Program Files");
    // A volume may keep no short names; then there is nothing to collide with and the test would
    // prove nothing.
    if (file.empty() || folder.empty() || file == u"longfilename_victim.txt") {
        GTEST_SKIP() << "no short names here";
    }
    // Narrows each UTF-16 unit to one char, which is right only for ASCII text, as the short names
    // of these two items are.
    const auto utf8 = [](const std::u16string& text) { return std::string(text.begin(), text.end()); };
    const Bytes archive =
        test::build_zip({{.name = utf8(file), .data = test::bytes_of("attack")},
                         {.name = utf8(folder) + "/planted.txt", .data = test::bytes_of("attack")},
                         {.name = "PLAIN~1.TXT", .data = test::bytes_of("an ordinary name with a tilde")}})
            .bytes;
    auto reader = test::open_memory(archive);
    ASSERT_NE(reader, nullptr);
    ASSERT_EQ(reader->set_base_folder(dest.u16().c_str()), RC_OK);
    // Only the two colliding entries; the third has a tilde but names no existing item, so it must
    // extract below.
    for (std::int32_t i = 0; i < 2; ++i) {
        EntryInfo info;
        ASSERT_EQ(reader->get_entry_info(i, &info), RC_OK);
        EXPECT_EQ(reader->extract_entry(i, info.name.c_str()), RC_CANNOT_OPEN) << i;
        // Checked straight after the extraction, before another call can replace the last error.
        EXPECT_EQ(platform::last_error(), platform::ERROR_INVALID_NAME) << i;
    }
    EntryInfo info;
    ASSERT_EQ(reader->get_entry_info(2, &info), RC_OK);
    EXPECT_EQ(reader->extract_entry(2, info.name.c_str()), RC_OK);
    EXPECT_EQ(test::read_bytes(dest.path() / "longfilename_victim.txt"), test::bytes_of("precious"));
    EXPECT_FALSE(test::fs::exists(dest.path() / "Program Files" / "planted.txt"));
}

TEST(UnsafeNameTest, AbsoluteNamesKeepTheirDrive) {
    // A caller's absolute target names its drive with a ":" that is no stream.
    if (!test::windows_file_names()) GTEST_SKIP() << "POSIX paths have no drive";
    const Bytes archive = test::build_zip({{.name = "plain.txt", .data = test::bytes_of("x")}}).bytes;
    auto reader = test::open_memory(archive);
    ASSERT_NE(reader, nullptr);
    test::TempDir dest;
    // No base folder is set in this test: the target passed to extract_entry is the whole path.
    const std::u16string target = dest.u16("plain.txt");
    // Makes sure the path really has a drive colon; without one the test would pass without trying
    // the case.
    ASSERT_EQ(target[1], u':');
    EXPECT_EQ(reader->extract_entry(0, target.c_str()), RC_OK);
    EXPECT_TRUE(test::fs::exists(dest.path() / "plain.txt"));
}

}  // namespace
}  // namespace quillon

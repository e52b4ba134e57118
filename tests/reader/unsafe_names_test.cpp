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
    bool reserved_on_windows;
};

const NameCase NAME_CASES[] = {
    {"CON.txt", true},         {"con", true},           {"Aux.tar.gz", true},     {"NUL.", true},
    {"CON ", true},            {"Con .txt", true},      {"prn", true},            {"COM1", true},
    {"com9.log", true},        {"LPT1", true},          {"lpt9.dat", true},       {"site/nul/inner.txt", true},
    {"site/Aux/", true},       {"notes.txt:hidden", true}, {"site/a:b/c.txt", true},
    {"COM\xC2\xB9", true},    {"lpt\xC2\xB3.txt", true}, {"COM\xC2\xB9\xC2\xB9", false},
    {"CONSOLE", false},        {"COM0", false},         {"COM10", false},         {"LPT", false},
    {"conx.txt", false},       {"nul_file", false},     {"site/CONSOLE.txt", false}, {"xcon", false},
};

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
        test::TempDir dest;
        const std::u16string base = dest.u16();
        ASSERT_EQ(reader->set_base_folder(base.c_str()), RC_OK);
        EntryInfo info;
        ASSERT_EQ(reader->get_entry_info(0, &info), RC_OK);

        const bool refused = c.reserved_on_windows && test::windows_file_names();
        EXPECT_EQ(reader->extract_entry(0, info.name), refused ? RC_CANNOT_OPEN : RC_OK);
        if (refused) {
            EXPECT_TRUE(test::fs::is_empty(dest.path())) << "something was created";
            continue;
        }
        const test::fs::path target = dest.path() / test::fs::path(std::u8string(c.name.begin(), c.name.end()));
        if (is_folder_name(c.name)) {
            EXPECT_TRUE(test::fs::is_directory(target));
        } else {
            EXPECT_EQ(test::read_bytes(target), content);
        }
    }
}

TEST(UnsafeNameTest, AbsoluteNamesKeepTheirDrive) {
    // A caller's absolute target names its drive with a ":" that is no stream.
    if (!test::windows_file_names()) GTEST_SKIP() << "POSIX paths have no drive";
    const Bytes archive = test::build_zip({{.name = "plain.txt", .data = test::bytes_of("x")}}).bytes;
    auto reader = test::open_memory(archive);
    ASSERT_NE(reader, nullptr);
    test::TempDir dest;
    const std::u16string target = dest.u16("plain.txt");
    ASSERT_EQ(target[1], u':');
    EXPECT_EQ(reader->extract_entry(0, target.c_str()), RC_OK);
    EXPECT_TRUE(test::fs::exists(dest.path() / "plain.txt"));
}

}  // namespace
}  // namespace quillon

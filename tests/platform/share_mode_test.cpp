// Share modes: a conflicting open fails as a sharing violation, within a process and between processes.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/platform.h"
#include "platform/platform_test_host.h"
#include "platform/scoped_handles.h"
#include "support/test_support.h"

namespace quillon::platform {
namespace {

using test::ScopedFile;
using test::TempDir;

// The two arguments of an open that decide whether it conflicts with another one. The same pair
// serves an open in this process and, as two decimal numbers, the command line of share_probe.
struct Opening {
    std::uint32_t access;
    std::uint32_t share;
};

constexpr Opening WRITER{GENERIC_WRITE, FILE_SHARE_NONE};      // how archives are written
constexpr Opening READER{GENERIC_READ, FILE_SHARE_READ};       // how archives and sources are read
constexpr Opening LONE_READER{GENERIC_READ, FILE_SHARE_NONE};  // a reader that shares nothing
constexpr Opening SHARING_READER{GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE};
constexpr Opening SHARED_WRITER{GENERIC_WRITE, FILE_SHARE_READ};  // a writer that lets readers in

// `held` is opened first and stays open while `second` is tried. A conflict counts in both
// directions: the share mode of each opening has to admit the access of the other. In
// ReaderThatSharesNothingFindsNoRoom the held READER would admit a second reader, but LONE_READER
// shares nothing and so does not admit the read access that is already there.
struct ShareCase {
    const char* name;
    Opening held;
    Opening second;
    bool second_opens;
};

// Every row holds for both backends; see platform.h for the combinations POSIX approximates.
const ShareCase SHARE_CASES[] = {
    {"WriterKeepsReadersOut", WRITER, READER, false},
    {"WriterKeepsWritersOut", WRITER, WRITER, false},
    {"ReadersShareReading", READER, READER, true},
    {"ReaderKeepsWritersOut", READER, WRITER, false},
    {"ReaderKeepsWritersThatShareReadingOut", READER, SHARED_WRITER, false},
    {"LoneReaderKeepsReadersOut", LONE_READER, READER, false},
    {"ReaderThatSharesNothingFindsNoRoom", READER, LONE_READER, false},
    {"ReadersSharingEverythingMeet", SHARING_READER, SHARING_READER, true},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ShareCase; without it a failing row would be shown as raw bytes.
void PrintTo(const ShareCase& c, std::ostream* out) { *out << c.name; }

class ShareModeTest : public ::testing::TestWithParam<ShareCase> {
protected:
    TempDir dir;
};

// Both handles belong to this process, so the conflict has to be noticed even between two opens by
// the same owner.
TEST_P(ShareModeTest, SecondOpenWithinTheProcess) {
    const ShareCase& c = GetParam();
    test::write_text(dir.path() / "shared.bin", "content");
    ScopedFile held(dir.u16("shared.bin"), c.held.access, c.held.share, OPEN_EXISTING);
    ASSERT_TRUE(held) << last_error();
    ScopedFile second(dir.u16("shared.bin"), c.second.access, c.second.share, OPEN_EXISTING);
    EXPECT_EQ(static_cast<bool>(second), c.second_opens);
    if (!c.second_opens) {
        EXPECT_EQ(last_error(), ERROR_SHARING_VIOLATION);
    }
}

// What share_probe printed for opening path in a second process.
std::string probe(const test::fs::path& path, Opening opening) {
    // Both paths are quoted because the command goes through a shell, where a space would split
    // them. The numbers are written in decimal, the base in which share_probe parses them.
    const std::string command = test::shell_quote(QUILLON_SHARE_PROBE) + " " + test::shell_quote(path.string()) + " " +
                                std::to_string(opening.access) + " " + std::to_string(opening.share);
    return test::command_output(command);
}

// `held` lives until the end of the body, so its handle is still open while the probe runs.
TEST_P(ShareModeTest, SecondOpenFromAnotherProcess) {
    if (!test::can_run_commands()) GTEST_SKIP() << "no second process can be started here";
    const ShareCase& c = GetParam();
    test::write_text(dir.path() / "shared.bin", "content");
    ScopedFile held(dir.u16("shared.bin"), c.held.access, c.held.share, OPEN_EXISTING);
    ASSERT_TRUE(held) << last_error();
    // The other process can report its last error only as text: 32 is ERROR_SHARING_VIOLATION. The
    // whole output is compared, newline included.
    EXPECT_EQ(probe(dir.path() / "shared.bin", c.second), c.second_opens ? "opened\n" : "error 32\n");
}

// The row's name becomes the last part of the test's name, so names in SHARE_CASES must be unique
// and without spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Combinations, ShareModeTest, ::testing::ValuesIn(SHARE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ShareModeEndTest, ClosingTheHandleLetsOthersIn) {
    TempDir dir;
    test::write_text(dir.path() / "shared.bin", "content");
    ScopedFile held(dir.u16("shared.bin"), WRITER.access, WRITER.share, OPEN_EXISTING);
    ASSERT_TRUE(held);
    held.reset();
    ScopedFile writer(dir.u16("shared.bin"), WRITER.access, WRITER.share, OPEN_EXISTING);
    EXPECT_TRUE(writer) << last_error();
    // WRITER shares nothing, so this handle must be closed too before the probe asks for the same
    // access.
    writer.reset();
    if (test::can_run_commands()) {
        EXPECT_EQ(probe(dir.path() / "shared.bin", WRITER), "opened\n");
    }
}

// CREATE_ALWAYS empties a file that exists, so the conflict has to be found before the content is
// touched; the bytes read at the end show that.
TEST(ShareModeEndTest, CreateAlwaysNeverCutsAFileInUse) {
    TempDir dir;
    test::write_text(dir.path() / "archive.zip", "being read");
    ScopedFile reader(dir.u16("archive.zip"), READER.access, READER.share, OPEN_EXISTING);
    ASSERT_TRUE(reader);
    ScopedFile writer(dir.u16("archive.zip"), WRITER.access, WRITER.share, CREATE_ALWAYS);
    EXPECT_FALSE(writer);
    EXPECT_EQ(last_error(), ERROR_SHARING_VIOLATION);
    reader.reset();
    EXPECT_EQ(test::read_bytes(dir.path() / "archive.zip"), test::bytes_of("being read"));
}

// Shows that the probe passes on the actual error: 2 is ERROR_FILE_NOT_FOUND, so "error 32" in the
// tests above is not just its answer to any failure.
TEST(ShareModeEndTest, ProbeReportsAMissingFile) {
    if (!test::can_run_commands()) GTEST_SKIP() << "no second process can be started here";
    TempDir dir;
    EXPECT_EQ(probe(dir.path() / "missing.bin", READER), "error 2\n");
}

}  // namespace
}  // namespace quillon::platform

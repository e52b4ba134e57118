// The reader's facade operations: handle checks first, the record cleared by get_entry_info,
// and the password reaching the reader.
#include <gtest/gtest.h>

#include "api/reader_facade.h"
#include "reader/zip_builder.h"

namespace quillon {
namespace {

using test::Bytes;

// Calls the facade with null, with a writer handle made by hand, and with handles that
// open_archive returns for real archives in a temporary folder. The first two tests fix the error
// code that each reader operation gives for a handle it cannot use. The other two go through a
// whole session: open_archive, then get_entry_info and, for extraction, set_base_folder and
// extract_entry, and close_reader last.
TEST(ReaderFacadeTest, NoHandleIsABadArgumentEverywhere) {
    EntryInfo info;
    // Stale values go in first, so the zeros checked below show that the record is cleared even
    // when the handle is refused.
    info.index = 5;
    info.name[0] = u'n';
    info.uncompressed_size = 9;
    EXPECT_EQ(get_entry_info(nullptr, -1, &info), RC_BAD_ARGUMENT);
    EXPECT_EQ(info.index, 0);
    EXPECT_EQ(info.name[0], 0);
    EXPECT_EQ(info.uncompressed_size, 0u);
    EXPECT_EQ(get_entry_info(nullptr, 0, nullptr), RC_BAD_ARGUMENT);
    EXPECT_EQ(set_base_folder(nullptr, u"x"), RC_BAD_ARGUMENT);
    EXPECT_EQ(extract_entry(nullptr, 0, u"x"), RC_BAD_ARGUMENT);
    EXPECT_EQ(close_reader(nullptr), RC_BAD_ARGUMENT);
}

TEST(ReaderFacadeTest, WriterHandleIsTheWrongKindAndSurvives) {
    // There is nothing behind this handle, so each call has to answer from its kind alone.
    ArchiveHandle writer{HandleKind::Writer, nullptr};
    EntryInfo info;
    EXPECT_EQ(get_entry_info(&writer, -1, &info), RC_WRONG_KIND);
    EXPECT_EQ(set_base_folder(&writer, u"x"), RC_WRONG_KIND);
    EXPECT_EQ(extract_entry(&writer, 0, u"x"), RC_WRONG_KIND);
    EXPECT_EQ(close_reader(&writer), RC_WRONG_KIND);
    EXPECT_EQ(writer.kind, HandleKind::Writer);
}

TEST(ReaderFacadeTest, OpenGivesAReaderHandleOrNone) {
    test::TempDir dir;
    const std::u16string missing = dir.u16("missing.zip");
    EXPECT_EQ(open_archive(missing.c_str(), nullptr), nullptr);
    // This file exists, so the failure comes from its content and not from opening it.
    test::write_text(dir.path() / "junk.zip", "not an archive at all");
    const std::u16string junk = dir.u16("junk.zip");
    EXPECT_EQ(open_archive(junk.c_str(), nullptr), nullptr);

    test::write_bytes(dir.path() / "a.zip", test::build_zip({{.name = "a", .data = {}}}).bytes);
    const std::u16string good = dir.u16("a.zip");
    ArchiveHandle* handle = open_archive(good.c_str(), nullptr);
    ASSERT_NE(handle, nullptr);
    EXPECT_TRUE(is_reader_handle(handle));
    EntryInfo info;
    EXPECT_EQ(get_entry_info(handle, -1, &info), RC_OK);
    // Asked for -1, the call describes the archive: index comes back as 1, its number of entries.
    EXPECT_EQ(info.index, 1);
    EXPECT_EQ(close_reader(handle), RC_OK);
}

TEST(ReaderFacadeTest, PasswordReachesTheReader) {
    test::TempDir dir;
    test::BuildEntry entry{.name = "s.txt", .data = test::bytes_of("hidden text"), .method = 8};
    entry.password = "open sesame";
    test::write_bytes(dir.path() / "s.zip", test::build_zip({entry}).bytes);
    const std::u16string archive = dir.u16("s.zip");
    for (const char* password : {static_cast<const char*>(nullptr), "open sesame"}) {
        SCOPED_TRACE(password == nullptr ? "none" : password);
        ArchiveHandle* handle = open_archive(archive.c_str(), password);
        // Opening succeeds without the password too; only extract_entry then fails.
        ASSERT_NE(handle, nullptr);
        // Each pass has its own folder, so the file read at the end can only come from the pass
        // with the password.
        const std::u16string dest = dir.u16(password == nullptr ? "none" : "right");
        EXPECT_EQ(set_base_folder(handle, dest.c_str()), RC_OK);
        EntryInfo info;
        ASSERT_EQ(get_entry_info(handle, 0, &info), RC_OK);
        EXPECT_EQ(extract_entry(handle, 0, info.name), password == nullptr ? RC_BAD_PASSWORD : RC_OK);
        EXPECT_EQ(close_reader(handle), RC_OK);
    }
    EXPECT_EQ(test::read_bytes(dir.path() / "right" / "s.txt"), test::bytes_of("hidden text"));
}

}  // namespace
}  // namespace quillon

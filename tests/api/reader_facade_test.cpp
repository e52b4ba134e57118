// The reader's handle: opening by path or from memory gives a handle or none, its entry count,
// the record cleared by a failed entry_info, and the password reaching the reader.
#include <gtest/gtest.h>

#include "api/reader_facade.h"
#include "reader/zip_builder.h"

namespace quillon {
namespace {

using test::Bytes;

TEST(ReaderFacadeTest, OpenGivesAHandleOrNone) {
    test::TempDir dir;
    const std::u16string missing = dir.u16("missing.zip");
    EXPECT_EQ(ReaderHandle::open_file(missing.c_str(), nullptr), nullptr);
    // This file exists, unlike the one above, so the null handle here comes from its content and
    // not from a failed lookup.
    test::write_text(dir.path() / "junk.zip", "not an archive at all");
    const std::u16string junk = dir.u16("junk.zip");
    EXPECT_EQ(ReaderHandle::open_file(junk.c_str(), nullptr), nullptr);
    const Bytes junk_bytes = test::bytes_of("not an archive at all");
    EXPECT_EQ(ReaderHandle::open_memory(junk_bytes.data(), static_cast<std::uint32_t>(junk_bytes.size()), nullptr),
              nullptr);

    // Both entries are empty, so the count of 2 below also shows that an entry without data is
    // counted.
    const Bytes good = test::build_zip({{.name = "a", .data = {}}, {.name = "b", .data = {}}}).bytes;
    test::write_bytes(dir.path() / "a.zip", good);
    const std::u16string path = dir.u16("a.zip");
    const std::unique_ptr<ReaderHandle> from_file = ReaderHandle::open_file(path.c_str(), nullptr);
    // A fatal check, because the next lines dereference the handle.
    ASSERT_NE(from_file, nullptr);
    EXPECT_EQ(from_file->entry_count(), 2);
    EXPECT_FALSE(from_file->salvaged());
    const std::unique_ptr<ReaderHandle> from_memory =
        ReaderHandle::open_memory(good.data(), static_cast<std::uint32_t>(good.size()), nullptr);
    ASSERT_NE(from_memory, nullptr);
    EXPECT_EQ(from_memory->entry_count(), 2);
}

TEST(ReaderFacadeTest, AFailedEntryInfoLeavesAnEmptyRecord) {
    const Bytes good = test::build_zip({{.name = "a", .data = test::bytes_of("alpha")}}).bytes;
    const std::unique_ptr<ReaderHandle> handle =
        ReaderHandle::open_memory(good.data(), static_cast<std::uint32_t>(good.size()), nullptr);
    ASSERT_NE(handle, nullptr);
    // The archive holds one entry, so 0 is the only valid index, and -1 and 1 lie just outside it
    // on either side.
    for (const std::int32_t index : {-1, 1}) {
        SCOPED_TRACE(index);
        EntryInfo info;
        // The fields start out non-zero; otherwise the zeros expected after the failed call would
        // prove nothing.
        info.index = 5;
        info.name[0] = u'n';
        info.uncompressed_size = 9;
        EXPECT_EQ(handle->entry_info(index, &info), RC_BAD_ARGUMENT);
        EXPECT_EQ(info.index, 0);
        EXPECT_EQ(info.name[0], 0);
        EXPECT_EQ(info.uncompressed_size, 0u);
    }
    // Index 0 is valid here, which leaves the null record as the only reason for the refusal.
    EXPECT_EQ(handle->entry_info(0, nullptr), RC_BAD_ARGUMENT);
}

TEST(ReaderFacadeTest, PasswordReachesTheReader) {
    test::TempDir dir;
    test::BuildEntry entry{.name = "s.txt", .data = test::bytes_of("hidden text"), .method = 8};
    entry.password = "open sesame";
    test::write_bytes(dir.path() / "s.zip", test::build_zip({entry}).bytes);
    const std::u16string archive = dir.u16("s.zip");
    for (const char* password : {static_cast<const char*>(nullptr), "open sesame"}) {
        SCOPED_TRACE(password == nullptr ? "none" : password);
        const std::unique_ptr<ReaderHandle> handle = ReaderHandle::open_file(archive.c_str(), password);
        // The handle is expected even without a password: opening succeeds in both rounds, and the
        // missing password shows only when the entry is extracted.
        ASSERT_NE(handle, nullptr);
        // Each round gets its own folder, so nothing the round without a password leaves behind
        // can pass for the output of the other.
        const std::u16string dest = dir.u16(password == nullptr ? "none" : "right");
        EXPECT_EQ(handle->set_base_folder(dest.c_str()), RC_OK);
        EntryInfo info;
        ASSERT_EQ(handle->entry_info(0, &info), RC_OK);
        EXPECT_EQ(handle->extract_entry(0, info.name.c_str()), password == nullptr ? RC_BAD_PASSWORD : RC_OK);
    }
    // The return code alone would not show that the text was decrypted correctly, so the extracted
    // bytes are compared with the original.
    EXPECT_EQ(test::read_bytes(dir.path() / "right" / "s.txt"), test::bytes_of("hidden text"));
}

}  // namespace
}  // namespace quillon

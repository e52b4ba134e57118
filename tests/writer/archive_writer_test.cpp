// What the writer puts on disk: headers byte for byte, offsets that add up, data that inflate
// back to the source, the method and name rules, and failed entries that leave no trace.
#include <gtest/gtest.h>

#include "writer/archive_inspection.h"
#include "writer/archive_writer.h"
#include "writer/writer_test_support.h"
#include "zipformat/crc32.h"
#include "zipformat/time_forms.h"

namespace quillon {
namespace {

using test::Bytes;
namespace fs = std::filesystem;
using test::cat;
using test::le16;
using test::le32;

// Each test runs on its own fixture object and so with its own TempDir. The usual path is source()
// to make an input, add_file() to hand it to the writer, close_output(), then written() to read
// the result back from disk.
class ArchiveWriterTest : public testing::Test {
protected:
    void SetUp() override { archive_ = dir_.path() / "out.zip"; }

    std::u16string archive_name() const { return test::u16(archive_); }

    // A source file with the fixed times.
    fs::path source(const std::string& relative, const Bytes& content) {
        // Inputs go into src, apart from out.zip in the same temporary folder.
        // RefusedEntriesLeaveNoTrace also passes src itself as a source that must be refused.
        const fs::path path = dir_.path() / "src" / relative;
        test::write_bytes(path, content);
        // EXPECT rather than ASSERT, because the ASSERT macros return without a value, which does
        // not compile in a function that returns a path.
        EXPECT_TRUE(test::set_fixed_times(path));
        return path;
    }

    ResultCode add_file(ArchiveWriter& writer, const std::string& name, const fs::path& path) {
        // Both converted strings are temporaries that live until the end of this full expression,
        // which covers the call.
        return writer.add_entry(test::u16(name).c_str(), test::u16(path).c_str(), LocationKind::FileName);
    }

    // Expects a closed output: the tests call close_output() first, which completes the archive on
    // disk. The bytes stay in bytes_ because the view holds offsets, and slice() and entry_data()
    // need the bytes those offsets refer to.
    test::ArchiveView written() {
        bytes_ = test::read_bytes(archive_);
        return test::inspect_archive(bytes_);
    }

    test::TempDir dir_;
    fs::path archive_;
    Bytes bytes_;
};

TEST_F(ArchiveWriterTest, EmptyArchiveIsTheEndRecordAlone) {
    ArchiveWriter writer;
    ASSERT_EQ(writer.open_output(archive_name().c_str(), LocationKind::FileName), RC_OK);
    EXPECT_EQ(writer.close_output(), RC_OK);
    // The 22 bytes of an end record: signature 4, four 16-bit fields 8, directory size and offset
    // 4 each, comment length 2. Without entries the counts, size and offset are all zero.
    EXPECT_EQ(test::read_bytes(archive_),
              cat({le32(0x06054B50), le16(0), le16(0), le16(0), le16(0), le32(0), le32(0), le16(0)}));
}

TEST_F(ArchiveWriterTest, CreatingOverAnExistingFileReplacesIt) {
    // The old content is longer than the 22 bytes that replace it, so opening without truncation
    // would leave a tail and fail the size check.
    test::write_bytes(archive_, test::noise(5000, 1));
    ArchiveWriter writer;
    ASSERT_EQ(writer.open_output(archive_name().c_str(), LocationKind::FileName), RC_OK);
    ASSERT_EQ(writer.close_output(), RC_OK);
    EXPECT_EQ(fs::file_size(archive_), 22u);
}

TEST_F(ArchiveWriterTest, ClosingTwiceWritesOneCentralDirectory) {
    ArchiveWriter writer;
    ASSERT_EQ(writer.open_output(archive_name().c_str(), LocationKind::FileName), RC_OK);
    ASSERT_EQ(writer.add_entry(u"web", nullptr, LocationKind::None), RC_OK);
    ASSERT_EQ(writer.close_output(), RC_OK);
    // Snapshot after the first close. The second close reports success and the late entry is
    // refused with RC_CLOSED, and neither may change a byte on disk.
    const Bytes once = test::read_bytes(archive_);
    EXPECT_EQ(writer.close_output(), RC_OK);
    EXPECT_EQ(writer.add_entry(u"late", nullptr, LocationKind::None), RC_CLOSED);
    EXPECT_EQ(test::read_bytes(archive_), once);
    // The name web is stored as web/, 4 bytes. Local header 30 + 4 + 17 = 51, central record 46 +
    // 4 + 9 = 59, end record 22: 132 bytes, which leaves no room for a second directory.
    EXPECT_EQ(once.size(), (30u + 4 + 17) + (46u + 4 + 9) + 22);
}

TEST_F(ArchiveWriterTest, OutputIsAttachedOnceAndOnlyByName) {
    ArchiveWriter wrong_kind;
    // The path is usable, as the last writer in this test shows, so it is the location kind that
    // is refused.
    EXPECT_EQ(wrong_kind.open_output(archive_name().c_str(), LocationKind::MemoryBlock), RC_BAD_ARGUMENT);
    ArchiveWriter missing_folder;
    // Nothing creates the folder "no", and the expected failure shows that the writer does not
    // create parent folders itself.
    EXPECT_EQ(missing_folder.open_output(test::u16(dir_.path() / "no" / "a.zip").c_str(), LocationKind::FileName),
              RC_CANNOT_OPEN);
    ArchiveWriter writer;
    ASSERT_EQ(writer.open_output(archive_name().c_str(), LocationKind::FileName), RC_OK);
    // A writer serves one archive: a second open is refused while the output is open and, below,
    // also after it was closed. Another archive needs another ArchiveWriter.
    EXPECT_EQ(writer.open_output(archive_name().c_str(), LocationKind::FileName), RC_NOT_READY);
    EXPECT_EQ(writer.close_output(), RC_OK);
    EXPECT_EQ(writer.open_output(archive_name().c_str(), LocationKind::FileName), RC_NOT_READY);
}

// One folder entry, one stored and one deflated file: every header field on disk.
TEST_F(ArchiveWriterTest, FolderStoredAndDeflatedEntriesByteForByte) {
    const Bytes hello = test::bytes_of("hello");
    std::string text;
    // Each line is 30 bytes, so the text has 6,000. It repeats enough to pass the size check
    // further down, which wants fewer than 6,000 / 4 = 1,500 compressed bytes.
    for (int i = 0; i < 200; ++i) text += "line " + std::to_string(i % 7) + " of a text that repeats\n";
    const Bytes lines = test::bytes_of(text);
    const fs::path stored = source("b.zip", hello);
    const fs::path deflated = source("a.txt", lines);

    // Read before the folder entry is added, as the lower bound for the time the writer takes from
    // the clock.
    platform::FileTime before{};
    platform::utc_time_now(&before);
    ArchiveWriter writer;
    ASSERT_EQ(writer.open_output(archive_name().c_str(), LocationKind::FileName), RC_OK);
    ASSERT_EQ(writer.add_entry(u"web", nullptr, LocationKind::None), RC_OK);
    ASSERT_EQ(add_file(writer, "sub\\b.zip", stored), RC_OK);
    ASSERT_EQ(add_file(writer, "a.txt", deflated), RC_OK);
    ASSERT_EQ(writer.close_output(), RC_OK);
    const test::ArchiveView view = written();
    ASSERT_EQ(view.central.size(), 3u);

    // The folder entry: stored, empty, the time it was added: UTC in the extended timestamp,
    // local wall-clock time in the MS-DOS fields.
    const test::LocalView& folder = view.local[0];
    // The modification time starts at byte 5 of the extra field, behind 2 bytes of id, 2 of length
    // and 1 of flags.
    const std::uint32_t folder_unix = test::get32(folder.extra, 5);
    EXPECT_GE(static_cast<std::int64_t>(folder_unix), static_cast<std::int64_t>(test::unix_of(before)));
    // A minute of slack keeps a slow run from failing. The exact second cannot be known
    // beforehand, so the checks that follow build on the value read from the header.
    EXPECT_LE(static_cast<std::int64_t>(folder_unix), static_cast<std::int64_t>(test::unix_of(before)) + 60);
    // Derives the MS-DOS form from the seconds just read, so both forms must name the same
    // instant. The upper 16 bits are the date, the lower 16 the time.
    const std::uint32_t folder_dos = local_dos_date_time(file_time_of_unix(folder_unix));
    EXPECT_EQ(folder.dos_date, folder_dos >> 16);
    EXPECT_EQ(folder.dos_time, folder_dos & 0xFFFF);
    const Bytes folder_stamp =
        cat({le16(0x5455), le16(13), {0x07}, le32(folder_unix), le32(folder_unix), le32(folder_unix)});
    // The date and time fields are taken from the entry itself because they were checked above.
    // The name length 4 counts the added slash, and 17 is the whole timestamp field: id and length
    // 4, flags 1, three times 12.
    EXPECT_EQ(test::slice(bytes_, 0, 30 + 4 + 17),
              cat({le32(0x04034B50), le16(20), le16(0), le16(0), le16(folder.dos_time), le16(folder.dos_date), le32(0),
                   le32(0), le32(0), le16(4), le16(17), test::bytes_of("web/"), folder_stamp}));
    // The upper half 0x41C0 is octal 040700, a directory with all owner permissions; 0x10 in the
    // lower half is the MS-DOS directory attribute.
    EXPECT_EQ(view.central[0].external_attributes, 0x41C00010u);

    // The stored file: its final local header, right behind the folder's; the MS-DOS fields
    // hold its write time in local wall-clock time.
    const std::uint32_t file_dos = local_dos_date_time(test::as_file_time(test::FIXED_WRITE_TICKS));
    // The creation time is read back from the source file, while the write and access times are
    // compared with the fixed constants.
    const std::uint32_t stored_create = test::unix_of(test::information_of(stored).creation_time);
    const std::size_t stored_at = 30 + 4 + 17;
    const Bytes file_stamp = cat({le16(0x5455),
                                  le16(13),
                                  {0x07},
                                  le32(test::FIXED_WRITE_UNIX),
                                  le32(test::FIXED_ACCESS_UNIX),
                                  le32(stored_create)});
    // Header and data in one slice of 61 bytes. The CRC and sizes stand in the header and the
    // flags are zero, so no data descriptor follows and the next entry starts at 51 + 61 = 112.
    EXPECT_EQ(test::slice(bytes_, stored_at, 30 + 9 + 17 + 5),
              cat({le32(0x04034B50), le16(20), le16(0), le16(0), le16(static_cast<std::uint16_t>(file_dos)),
                   le16(static_cast<std::uint16_t>(file_dos >> 16)), le32(0x3610A686), le32(5), le32(5), le16(9),
                   le16(17), test::bytes_of("sub/b.zip"), file_stamp, hello}));

    // The deflated file: flag bit 1 from the compressor, data that inflate back.
    const test::LocalView& text_entry = view.local[2];
    EXPECT_EQ(view.central[2].local_offset, stored_at + 30 + 9 + 17 + 5);
    // Exactly this one bit: 0x0008, which a header carries in its first form, must be gone once
    // the entry is finished.
    EXPECT_EQ(text_entry.flags, 0x0002);
    EXPECT_EQ(text_entry.method, 8);
    EXPECT_EQ(text_entry.crc32, crc32_update(0, lines.data(), lines.size()));
    EXPECT_EQ(text_entry.uncompressed_size, lines.size());
    EXPECT_LT(text_entry.compressed_size, lines.size() / 4);
    bool inflated = false;
    // Inflates the entry's bytes as a raw deflate stream, with no zlib or gzip wrapper. A wrong
    // data offset or compressed size would show here as well.
    EXPECT_EQ(test::inflate_raw(test::entry_data(bytes_, view, 2), inflated), lines);
    EXPECT_TRUE(inflated);

    // Central records: the same fields as the final local headers, plus their own.
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(view.central[i].name);
        // Central records stand in the order the entries were added, so index i means the same
        // entry in both lists.
        const test::CentralView& c = view.central[i];
        const test::LocalView& l = view.local[i];
        EXPECT_EQ(c.signature, 0x02014B50u);
        EXPECT_EQ(c.version_made_by, 0x0B17);
        EXPECT_EQ(c.version_needed, 20);
        EXPECT_EQ(c.flags, l.flags);
        EXPECT_EQ(c.method, l.method);
        EXPECT_EQ(c.dos_time, l.dos_time);
        EXPECT_EQ(c.dos_date, l.dos_date);
        EXPECT_EQ(c.crc32, l.crc32);
        EXPECT_EQ(c.compressed_size, l.compressed_size);
        EXPECT_EQ(c.uncompressed_size, l.uncompressed_size);
        EXPECT_EQ(c.name, l.name);
        EXPECT_EQ(c.comment_length, 0);
        EXPECT_EQ(c.disk_start, 0);
        EXPECT_EQ(c.internal_attributes, 0);
        // The central field keeps the flags 0x07 of the local one but holds just the modification
        // time, hence length 1 + 4 = 5. Those four bytes are copied from offset 5 of the local
        // field.
        EXPECT_EQ(c.extra, cat({le16(0x5455), le16(5), {0x07}, test::slice(l.extra, 5, 4)}));
    }
    // The upper half 0x8180 is octal 100600, a regular file its owner may read and write; 0x20 is
    // the archive attribute.
    EXPECT_EQ(view.central[1].external_attributes, 0x81800020u);
    EXPECT_EQ(view.central[2].external_attributes, 0x81800020u);

    // The end record: right behind the last entry's data, counting all three records.
    const std::size_t directory_at = text_entry.data_offset + text_entry.compressed_size;
    EXPECT_EQ(view.end.signature, 0x06054B50u);
    EXPECT_EQ(view.end.directory_offset, directory_at);
    // Records for web/, sub/b.zip and a.txt: 59 + 64 + 60 = 183 bytes.
    EXPECT_EQ(view.end.directory_size, (46u + 4 + 9) + (46u + 9 + 9) + (46u + 5 + 9));
    EXPECT_EQ(view.end.disk_records, 3);
    EXPECT_EQ(view.end.total_records, 3);
    EXPECT_EQ(view.end.disk, 0);
    EXPECT_EQ(view.end.directory_disk, 0);
    // With this sum nothing can lie between the directory and the end record or behind it.
    EXPECT_EQ(bytes_.size(), directory_at + view.end.directory_size + 22);
}

TEST_F(ArchiveWriterTest, EmptyFileIsAnEmptyFinalBlock) {
    const fs::path empty = source("empty.txt", {});
    ArchiveWriter writer;
    ASSERT_EQ(writer.open_output(archive_name().c_str(), LocationKind::FileName), RC_OK);
    ASSERT_EQ(add_file(writer, "empty.txt", empty), RC_OK);
    ASSERT_EQ(writer.close_output(), RC_OK);
    const test::ArchiveView view = written();
    ASSERT_EQ(view.central.size(), 1u);
    EXPECT_EQ(view.central[0].method, 8);
    EXPECT_EQ(view.central[0].crc32, 0u);
    EXPECT_EQ(view.central[0].uncompressed_size, 0u);
    // The shortest fixed-code deflate stream: final bit 1, block type 01 and the seven-bit end
    // code 0000000 make ten bits, packed from the low end into 0x03 0x00. The name decides on
    // deflating even without data, so two bytes are stored for an empty file.
    EXPECT_EQ(test::entry_data(bytes_, view, 0), (Bytes{0x03, 0x00}));
}

TEST_F(ArchiveWriterTest, AlreadyCompressedKindsAreStored) {
    const Bytes content = test::noise(3000, 7);
    // True means stored. The last extension decides, as a whole and in either case: archive.ZIP
    // and a.z match, file.zipx does not, and a.zip.txt counts as .txt.
    const std::pair<const char*, bool> names[] = {
        {"archive.ZIP", true}, {"old.Z", true},   {"a.z", true},        {"pack.tgz", true},
        {"file.zipx", false},  {"readme", false}, {"a.zip.txt", false},
    };
    // One source without an extension serves all the entries, so a difference in method can come
    // from neither the path nor the content.
    const fs::path path = source("content", content);
    ArchiveWriter writer;
    ASSERT_EQ(writer.open_output(archive_name().c_str(), LocationKind::FileName), RC_OK);
    for (const auto& [name, stored] : names) ASSERT_EQ(add_file(writer, name, path), RC_OK) << name;
    ASSERT_EQ(writer.close_output(), RC_OK);
    const test::ArchiveView view = written();
    ASSERT_EQ(view.central.size(), std::size(names));
    for (std::size_t i = 0; i < std::size(names); ++i) {
        SCOPED_TRACE(names[i].first);
        const test::CentralView& c = view.central[i];
        EXPECT_EQ(c.method, names[i].second ? 0 : 8);
        EXPECT_EQ(c.flags, names[i].second ? 0x0000 : 0x0002);
        EXPECT_EQ(c.crc32, crc32_update(0, content.data(), content.size()));
        // Stored data must equal the source as it is; the deflated entries are covered here by
        // method, flags and CRC.
        if (names[i].second) {
            EXPECT_EQ(test::entry_data(bytes_, view, i), content);
        }
    }
}

TEST_F(ArchiveWriterTest, NamesUseSlashesAndFolderNamesEndInOne) {
    const fs::path file = source("x.txt", test::bytes_of("x"));
    ArchiveWriter writer;
    ASSERT_EQ(writer.open_output(archive_name().c_str(), LocationKind::FileName), RC_OK);
    // The name web gains a slash, web/ keeps its single one, and in the third name the closing
    // backslash becomes the folder's slash. Repeated names are accepted: web/ and sub/x.txt each
    // appear twice in the directory.
    ASSERT_EQ(writer.add_entry(u"web", nullptr, LocationKind::None), RC_OK);
    ASSERT_EQ(writer.add_entry(u"web/", nullptr, LocationKind::None), RC_OK);
    ASSERT_EQ(writer.add_entry(u"a\\b\\", nullptr, LocationKind::None), RC_OK);
    ASSERT_EQ(add_file(writer, "sub\\x.txt", file), RC_OK);
    ASSERT_EQ(add_file(writer, "sub\\x.txt", file), RC_OK);
    ASSERT_EQ(writer.close_output(), RC_OK);
    const test::ArchiveView view = written();
    std::vector<std::string> names;
    for (const auto& c : view.central) names.push_back(c.name);
    EXPECT_EQ(names, (std::vector<std::string>{"web/", "web/", "a/b/", "sub/x.txt", "sub/x.txt"}));
    // The first three records are the folders. They have no data, so the sizes and the CRC stay
    // zero.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(view.central[i].method, 0);
        EXPECT_EQ(view.central[i].flags, 0);
        EXPECT_EQ(view.central[i].crc32, 0u);
        EXPECT_EQ(view.central[i].compressed_size, 0u);
        EXPECT_EQ(view.central[i].uncompressed_size, 0u);
        EXPECT_EQ(view.central[i].external_attributes, 0x41C00010u);
    }
}

TEST_F(ArchiveWriterTest, NonAsciiNamesAreMarkedUtf8AsciiNamesAreNot) {
    const fs::path file = source("x.txt", test::bytes_of("x"));
    ArchiveWriter writer;
    ASSERT_EQ(writer.open_output(archive_name().c_str(), LocationKind::FileName), RC_OK);
    // C3 A9 is one letter in UTF-8. The name is handed over as UTF-16 and must come back in the
    // archive as the same bytes.
    ASSERT_EQ(add_file(writer, "caf\xC3\xA9.txt", file), RC_OK);
    ASSERT_EQ(add_file(writer, "plain.txt", file), RC_OK);
    ASSERT_EQ(writer.add_entry(test::u16(std::string("\xE6\x97\xA5\xE6\x9C\xAC")).c_str(), nullptr, LocationKind::None),
              RC_OK);
    ASSERT_EQ(writer.close_output(), RC_OK);
    const test::ArchiveView view = written();
    ASSERT_EQ(view.central.size(), 3u);
    EXPECT_EQ(view.central[0].name, "caf\xC3\xA9.txt");
    // The UTF-8 mark 0x0800 joins the compressor's 0x0002, and the local header must agree with
    // the central record.
    EXPECT_EQ(view.central[0].flags, 0x0802);
    EXPECT_EQ(view.local[0].flags, 0x0802);
    EXPECT_EQ(view.central[1].flags, 0x0002);
    EXPECT_EQ(view.local[1].flags, 0x0002);
    EXPECT_EQ(view.central[2].name, "\xE6\x97\xA5\xE6\x9C\xAC/");
    // A folder is stored and has no compressor flag, so the UTF-8 mark stands alone.
    EXPECT_EQ(view.central[2].flags, 0x0800);
}

// Read-only and hidden files (hidden exists on Windows only) and, on POSIX, the owner-execute
// permission reach the external attributes.
TEST_F(ArchiveWriterTest, AttributesFollowTheSourceFile) {
    const fs::path plain = source("plain.txt", test::bytes_of("p"));
    const fs::path script = source("run.sh", test::bytes_of("#!/bin/sh\n"));
    fs::permissions(script, fs::perms::owner_exec, fs::perm_options::add);
    const fs::path marked = dir_.path() / "src" / "marked.txt";
    {
        const std::u16string name = test::u16(marked);
        // Read-only is given at creation, and the byte is written through this same handle: the
        // attribute bars later opens for writing, not the handle that made the file.
        platform::FileHandle file = platform::open_file(
            name.c_str(), platform::GENERIC_WRITE, platform::FILE_SHARE_NONE, platform::CREATE_ALWAYS,
            platform::FILE_ATTRIBUTE_READONLY | platform::FILE_ATTRIBUTE_HIDDEN);
        ASSERT_NE(file, nullptr);
        std::uint32_t done = 0;
        ASSERT_TRUE(platform::write_file(file, "m", 1, &done));
        // Has to happen before add_file(): opened with FILE_SHARE_NONE, the file would be refused
        // as a source while this handle is open.
        platform::close_file(file);
    }
    // Asks the system which attributes it kept, since the expected value at the end depends on
    // them.
    const std::uint32_t marked_attributes = platform::file_attributes(test::u16(marked).c_str());
    ASSERT_NE(marked_attributes & platform::FILE_ATTRIBUTE_READONLY, 0u);

    ArchiveWriter writer;
    ASSERT_EQ(writer.open_output(archive_name().c_str(), LocationKind::FileName), RC_OK);
    ASSERT_EQ(add_file(writer, "plain.txt", plain), RC_OK);
    ASSERT_EQ(add_file(writer, "run.sh", script), RC_OK);
    ASSERT_EQ(add_file(writer, "marked.txt", marked), RC_OK);
    ASSERT_EQ(writer.close_output(), RC_OK);
    const test::ArchiveView view = written();
    ASSERT_EQ(view.central.size(), 3u);
    EXPECT_EQ(view.central[0].external_attributes, 0x81800020u);
    // 0x00400000 is octal 100, owner-execute, moved to the upper half. With it the expected value
    // becomes 0x81C00020; where the system reports no such permission it stays 0x81800020.
    const std::uint32_t execute = test::information_of(script).owner_execute ? 0x00400000 : 0;
    EXPECT_EQ(view.central[1].external_attributes, 0x81800020u | execute);
    // Read-only, hidden where the system keeps it, archive as the system set it; no owner-write.
    EXPECT_EQ(view.central[2].external_attributes, 0x81000001u | (marked_attributes & 0x22));
}

TEST_F(ArchiveWriterTest, RefusedEntriesLeaveNoTrace) {
    const fs::path good = source("good.txt", test::bytes_of("good"));
    ArchiveWriter writer;
    ASSERT_EQ(writer.open_output(archive_name().c_str(), LocationKind::FileName), RC_OK);
    ASSERT_EQ(add_file(writer, "good.txt", good), RC_OK);
    // Calls that cannot describe an entry give RC_BAD_ARGUMENT: an empty or null name, a handle or
    // memory block as location, or FileName without a path. A source that cannot be opened as a
    // file gives RC_CANNOT_OPEN instead.
    EXPECT_EQ(writer.add_entry(u"", nullptr, LocationKind::None), RC_BAD_ARGUMENT);
    EXPECT_EQ(writer.add_entry(nullptr, nullptr, LocationKind::None), RC_BAD_ARGUMENT);
    EXPECT_EQ(writer.add_entry(u"x", test::u16(good).c_str(), LocationKind::FileHandle), RC_BAD_ARGUMENT);
    EXPECT_EQ(writer.add_entry(u"x", test::u16(good).c_str(), LocationKind::MemoryBlock), RC_BAD_ARGUMENT);
    EXPECT_EQ(writer.add_entry(u"x", nullptr, LocationKind::FileName), RC_BAD_ARGUMENT);
    EXPECT_EQ(add_file(writer, "missing.txt", dir_.path() / "missing.txt"), RC_CANNOT_OPEN);
    EXPECT_EQ(add_file(writer, "folder.txt", dir_.path() / "src"), RC_CANNOT_OPEN);
    // The archive itself, held without sharing, cannot be a source.
    EXPECT_EQ(add_file(writer, "self.zip", archive_), RC_CANNOT_OPEN);
    ASSERT_EQ(add_file(writer, "again.txt", good), RC_OK);
    ASSERT_EQ(writer.close_output(), RC_OK);
    const test::ArchiveView view = written();
    ASSERT_EQ(view.central.size(), 2u);
    EXPECT_EQ(view.central[1].name, "again.txt");
    // The second header starts right behind the first entry: 30 fixed bytes, 8 for good.txt, 17 of
    // timestamp, then the data. A refused entry that left bytes behind would move it.
    EXPECT_EQ(view.central[1].local_offset, 30u + 8 + 17 + view.central[0].compressed_size);
    EXPECT_EQ(test::peer_failures(archive_), "");
}

TEST_F(ArchiveWriterTest, SourceHeldWithoutReadSharingIsNotAdded) {
    const fs::path busy = source("busy.txt", test::bytes_of("busy"));
    const std::u16string name = test::u16(busy);
    platform::FileHandle holder = platform::open_file(name.c_str(), platform::GENERIC_WRITE, platform::FILE_SHARE_NONE,
                                                      platform::OPEN_EXISTING, 0);
    ASSERT_NE(holder, nullptr);
    ArchiveWriter writer;
    ASSERT_EQ(writer.open_output(archive_name().c_str(), LocationKind::FileName), RC_OK);
    EXPECT_EQ(add_file(writer, "busy.txt", busy), RC_CANNOT_OPEN);
    platform::close_file(holder);
    // The same writer takes the same name once the holder is closed, so a refusal leaves no
    // lasting state. The single record shows that the first try was not kept.
    EXPECT_EQ(add_file(writer, "busy.txt", busy), RC_OK);
    ASSERT_EQ(writer.close_output(), RC_OK);
    EXPECT_EQ(written().central.size(), 1u);
}

// Counts the bytes the writer tells of, and stops once it has seen stop_after of them.
class CountingProgress final : public ByteProgress {
public:
    // The default limit lies beyond any total a test reaches, so such an instance just counts.
    explicit CountingProgress(std::uint64_t stop_after = UINT64_MAX) : stop_after_(stop_after) {}
    // Returning false asks the writer to stop. The piece is added before the comparison, so the
    // call that reaches the limit already returns false. The total runs on from one entry to the
    // next.
    bool bytes_passed(std::uint32_t count) override {
        seen += count;
        ++calls;
        return seen < stop_after_;
    }
    std::uint64_t seen = 0;
    std::uint64_t calls = 0;

private:
    std::uint64_t stop_after_;
};

TEST_F(ArchiveWriterTest, ByteProgressSeesEverySourceByteAsItIsRead) {
    const Bytes big = test::noise((1u << 20) + 100, 7);
    const fs::path path = source("big.bin", big);
    CountingProgress progress;
    ArchiveWriter writer;
    ASSERT_EQ(writer.open_output(archive_name().c_str(), LocationKind::FileName), RC_OK);
    // Set before the entry is added. The writer receives a pointer, and progress is declared
    // before the writer so that it is destroyed after it.
    writer.set_byte_progress(&progress);
    ASSERT_EQ(add_file(writer, "big.bin", path), RC_OK);
    ASSERT_EQ(writer.close_output(), RC_OK);
    // Equality rules out header bytes and pieces reported twice or missed. More than one call
    // shows that progress comes during the entry and not once at its end.
    EXPECT_EQ(progress.seen, big.size());
    EXPECT_GT(progress.calls, 1u);
}

TEST_F(ArchiveWriterTest, ByteProgressThatStopsTakesTheEntryBack) {
    const fs::path first = source("first.txt", Bytes(100, 'a'));
    const fs::path big = source("big.bin", test::noise(4 * IO_BUFFER_SIZE, 8));
    // The limit falls inside big.bin: first.txt brings the total to 100, and IO_BUFFER_SIZE - 99
    // further bytes reach it, long before all four buffers' worth are through.
    CountingProgress progress(IO_BUFFER_SIZE + 1);
    ArchiveWriter writer;
    ASSERT_EQ(writer.open_output(archive_name().c_str(), LocationKind::FileName), RC_OK);
    writer.set_byte_progress(&progress);
    ASSERT_EQ(add_file(writer, "first.txt", first), RC_OK);
    // The stopped entry fails, yet the archive can still be closed and keeps first.txt, which was
    // added before it.
    EXPECT_EQ(add_file(writer, "big.bin", big), RC_DATA_FAILED);
    ASSERT_EQ(writer.close_output(), RC_OK);
    EXPECT_EQ(written().central.size(), 1u);
}

}  // namespace
}  // namespace quillon

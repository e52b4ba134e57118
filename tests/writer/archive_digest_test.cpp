// The archive bytes of a fixed set of inputs keep a known digest: headers, data and directory
// stay the same bytes whatever is done to how they reach the disk.
#include <gtest/gtest.h>

#include "writer/archive_writer.h"
#include "writer/writer_test_support.h"
#include "zipformat/crc32.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

// Lines of words that repeat at varying distances, so the compressor finds matches of every
// kind, for size bytes.
Bytes text_of(std::size_t size, std::uint32_t seed) {
    const Bytes noise = test::noise(size, seed);
    static const char* const words[] = {"archive ", "entry ", "header ", "deflate ", "central ", "record ",
                                        "local ",   "name ",  "size ",   "crc ",     "folder ",  "\n"};
    std::string text;
    for (std::size_t i = 0; text.size() < size; ++i) text += words[noise[i % size] % std::size(words)];
    text.resize(size);
    return test::bytes_of(text);
}

struct DigestInput {
    const char* name;  // entry name; a name ending in "/" is a folder entry
    Bytes content;
};

TEST(ArchiveDigestTest, ArchiveOfFixedInputsKeepsItsKnownDigest) {
    // Entries that fit one I/O buffer and entries that span many; stored and deflated; empty.
    const std::vector<DigestInput> inputs = {
        {"site/", {}},
        {"site/project.json", test::bytes_of("{ \"name\": \"site\" }\n")},
        {"site/empty.txt", {}},
        {"site/a/notes.txt", text_of(3000, 1)},
        {"site/a/b/book.txt", text_of(300000, 2)},
        {"site/noise.bin", test::noise(70000, 3)},
        {"site/packed.gz", test::noise(50000, 4)},
        {"site/a/", {}},
        {"site/tiny.txt", test::bytes_of("x")},
    };
    test::TempDir dir;
    const fs::path archive = dir.path() / "digest.zip";
    EntryTimes times;
    times.modify_time = test::FIXED_WRITE_UNIX;
    times.access_time = test::FIXED_ACCESS_UNIX;
    times.create_time = test::FIXED_WRITE_UNIX;
    times.dos_date_time = static_cast<std::uint32_t>(test::FIXED_DOS_DATE) << 16 | test::FIXED_DOS_TIME;

    ArchiveWriter writer;
    ASSERT_EQ(writer.open_output(test::u16(archive).c_str(), LocationKind::FileName), RC_OK);
    writer.set_fixed_times(times);
    for (const DigestInput& input : inputs) {
        SCOPED_TRACE(input.name);
        const std::string name = input.name;
        if (name.back() == '/') {
            ASSERT_EQ(writer.add_entry(test::u16(name).c_str(), nullptr, LocationKind::None), RC_OK);
            continue;
        }
        const fs::path source = dir.path() / "src" / name;
        test::write_bytes(source, input.content);
        ASSERT_EQ(writer.add_entry(test::u16(name).c_str(), test::u16(source).c_str(), LocationKind::FileName), RC_OK);
    }
    ASSERT_EQ(writer.close_output(), RC_OK);

    const Bytes bytes = test::read_bytes(archive);
    EXPECT_EQ(bytes.size(), 159401u);
    EXPECT_EQ(crc32_update(0, bytes.data(), bytes.size()), 0x8AA521D9u);
}

}  // namespace
}  // namespace quillon

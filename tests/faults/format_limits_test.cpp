// The format's limits through packing and unpacking. Past the classic 16- and 32-bit fields
// the archive gets ZIP64 records for exactly the values that need them, and every peer tests
// it: more than 65,535 files, an archive that passes 4 GiB (begun near it through the fault
// schedule, so nothing is written before), and sparse sources of 4 GiB (in native builds only:
// the peers take a minute to read them). What stays limited is refused: names past 259 units,
// and target paths past the system's limit. A folder tree 200 levels deep is walked to the bottom.
#include <gtest/gtest.h>

#include <fstream>

#include "api/pack_folder.h"
#include "api/unpack_archive.h"
#include "faults/fault_test_support.h"
#include "reader/archive_reader.h"
#include "writer/archive_inspection.h"
#include "writer/archive_writer.h"
#include "writer/writer_test_support.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

// Reading and checking gigabytes takes minutes under the sanitizers and under Wine.
constexpr bool GIGABYTE_TESTS = QUILLON_GIGABYTE_TESTS != 0;

constexpr std::uint64_t FOUR_GIB = 0x100000000;
// The largest offset or size a 32-bit field holds: 0xFFFFFFFF itself is the ZIP64 sentinel.
constexpr std::uint64_t LAST_CLASSIC = 0xFFFFFFFE;

ResultCode result_of(const test::PackRecord& record, const std::string& name) {
    for (const test::PackedEntry& entry : record.entries) {
        if (entry.name == name) return entry.result;
    }
    ADD_FAILURE() << name << " was never added";
    return RC_OK;
}

test::PackRecord pack(const fs::path& folder, const fs::path& archive) {
    test::RecordingPackObserver observer;
    EXPECT_EQ(pack_folder(folder.generic_u16string().c_str(), test::u16(archive).c_str(), &observer), PACK_DONE);
    EXPECT_EQ(observer.record.close_result, RC_OK);
    return observer.record;
}

// A file of size bytes that takes no room on disk; false where the file system cannot make it.
bool make_sparse_file(const fs::path& path, std::uint64_t size) {
    try {
        test::write_bytes(path, {});
        fs::resize_file(path, size);
        return true;
    } catch (const fs::filesystem_error&) {
        return false;
    }
}

// What Quillon's own reader makes of an entry read whole, its CRC-32 checked: the result, the
// size and CRC-32 it reports, and the bytes it delivered (the first KEPT of them).
struct ReadBack {
    ResultCode result = RC_OK;
    std::uint64_t size = 0;
    std::uint32_t crc32 = 0;
    std::uint64_t delivered = 0;
    test::Bytes start;
};

class KeepingStart final : public EntrySink {
public:
    static constexpr std::size_t KEPT = 4096;
    explicit KeepingStart(ReadBack& back) : back_(back) {}
    bool write(const std::uint8_t* bytes, std::uint32_t size) override {
        const std::size_t room = KEPT - std::min(KEPT, back_.start.size());
        back_.start.insert(back_.start.end(), bytes, bytes + std::min<std::size_t>(room, size));
        back_.delivered += size;
        return true;
    }

private:
    ReadBack& back_;
};

// Every entry of the archive, in central directory order, as the reader reads it.
std::vector<ReadBack> read_back(const fs::path& archive) {
    ArchiveReader reader(nullptr);
    const std::u16string path = test::u16(archive);
    if (reader.open(path.c_str(), 0, LocationKind::FileName) != RC_OK) return {};
    EntryInfo info{};
    reader.get_entry_info(-1, &info);
    const std::int32_t count = info.index;
    std::vector<ReadBack> entries(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        ReadBack& back = entries[static_cast<std::size_t>(i)];
        back.result = reader.get_entry_info(i, &info);
        back.size = info.uncompressed_size;
        back.crc32 = info.crc32;
        KeepingStart sink(back);
        if (back.result == RC_OK) back.result = reader.read_entry(i, sink);
    }
    reader.close();
    return entries;
}

const test::CentralView& central_of(const test::ArchiveView& view, const std::string& name) {
    for (const test::CentralView& central : view.central) {
        if (central.name == name) return central;
    }
    throw std::out_of_range(name + " is not in the archive");
}

const test::LocalView& local_of(const test::ArchiveView& view, const std::string& name) {
    for (std::size_t i = 0; i < view.central.size(); ++i) {
        if (view.central[i].name == name) return view.local[i];
    }
    throw std::out_of_range(name + " is not in the archive");
}

// The folder entry, project.json and 65,534 more files: the last of them is the 65,536th entry,
// which the end record's 16-bit counts cannot hold. The ZIP64 end record carries the count;
// every header stays classic.
TEST(FormatLimitsTest, MoreThan65535FilesAreAllPacked) {
    if (test::windows_file_names()) GTEST_SKIP() << "65,536 files take more than ten minutes under Wine";
    test::TempDir dir;
    const fs::path folder = dir.path() / "many";
    test::write_text(folder / "project.json", "{}\n");
    fs::create_directories(folder / "files");
    constexpr int FILES = 65534;
    for (int i = 0; i < FILES; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%05d", i);
        std::ofstream(folder / "files" / name) << i;
    }
    const fs::path archive = dir.path() / "many.zip";
    const test::PackRecord record = pack(folder, archive);
    EXPECT_EQ(record.entries.size(), 65536u);
    EXPECT_EQ(record.added_names().size(), 65536u);

    const test::ArchiveView view = test::inspect_archive(test::read_bytes(archive));
    ASSERT_TRUE(view.has_zip64_end);
    EXPECT_EQ(view.end.total_records, 0xFFFF);
    EXPECT_EQ(view.zip64_end.total_records, 65536u);
    ASSERT_EQ(view.central.size(), 65536u);
    EXPECT_EQ(view.central.back().name, "many/files/f65533");
    for (const test::CentralView& central : view.central) {
        if (central.version_needed != 20 || !central.zip64.empty()) ADD_FAILURE() << central.name << " is not classic";
    }
    EXPECT_EQ(test::peer_failures(archive), "");

    test::RecordingUnpackObserver observer;
    EXPECT_EQ(unpack_archive(test::u16(archive).c_str(), dir.u16("out").c_str(), &observer), u"many");
    EXPECT_EQ(observer.record.count, 65536);
    std::size_t failed = 0;
    for (const test::UnpackedEntry& entry : observer.record.entries) failed += entry.extract_result != RC_OK;
    EXPECT_EQ(failed, 0u);
    std::size_t unpacked = 0;
    for (const auto& item : fs::directory_iterator(dir.path() / "out" / "many" / "files"))
        unpacked += item.is_regular_file();
    EXPECT_EQ(unpacked, static_cast<std::size_t>(FILES));
    EXPECT_EQ(test::read_bytes(dir.path() / "out/many/files/f65533"), test::bytes_of("65533"));
}

// Entry names are "names/" and the path inside the folder: 259 units fit, 260 do not. Unpacked
// below a destination, a target path (destination, "/", name) is written exactly when the system
// takes a path of its length (Windows: 259 units, so one of 260 is not; POSIX: 4,095 bytes, so
// all are), and the entries after one that is refused still are.
TEST(FormatLimitsTest, NamesOf259UnitsFitAndTargetPathsFollowTheSystem) {
    test::TempDir dir;
    const fs::path folder = dir.path() / "names";
    const std::string inner(150, 'd');  // path parts stay below the file systems' 255 bytes
    const auto file_of_name_length = [&](std::size_t units) {
        return inner + "/" + std::string(units - std::string("names/").size() - inner.size() - 1, 'f');
    };
    const fs::path destination = dir.path() / "out";
    const std::size_t prefix = destination.generic_u16string().size() + 1;  // with its "/"
    std::vector<std::string> relatives = {file_of_name_length(259), file_of_name_length(260),
                                          file_of_name_length(259 - prefix), file_of_name_length(260 - prefix)};
    try {
        test::write_text(folder / "project.json", "{}\n");
        for (const std::string& relative : relatives) test::write_text(folder / relative, relative.substr(0, 8));
    } catch (const std::exception& error) {
        GTEST_SKIP() << "paths this long cannot be made here: " << error.what();
    }
    const fs::path archive = dir.path() / "names.zip";
    const test::PackRecord record = pack(folder, archive);
    EXPECT_EQ(result_of(record, "names/" + relatives[0]), RC_OK);
    EXPECT_EQ(result_of(record, "names/" + relatives[1]), RC_BAD_ARGUMENT);
    EXPECT_EQ(result_of(record, "names/" + relatives[2]), RC_OK);
    EXPECT_EQ(result_of(record, "names/" + relatives[3]), RC_OK);
    EXPECT_EQ(test::peer_problems({{archive,
                                    {{"names/", {}},
                                     {"names/project.json", folder / "project.json"},
                                     {"names/" + relatives[2], folder / relatives[2]},
                                     {"names/" + relatives[3], folder / relatives[3]},
                                     {"names/" + relatives[0], folder / relatives[0]}}}}),
              "");

    fs::create_directories(destination);
    test::RecordingUnpackObserver observer;
    EXPECT_EQ(unpack_archive(test::u16(archive).c_str(), destination.generic_u16string().c_str(), &observer), u"names");
    std::map<std::string, ResultCode> extracted;
    for (const test::UnpackedEntry& entry : observer.record.entries) extracted[entry.name] = entry.extract_result;
    for (const std::size_t i : {0, 2, 3}) {
        const std::string name = "names/" + relatives[i];
        const bool fits = prefix + name.size() <= platform::longest_path();
        EXPECT_EQ(extracted.at(name), fits ? RC_OK : RC_CANNOT_OPEN) << "a target path of " << prefix + name.size();
        EXPECT_EQ(fs::is_regular_file(destination / name), fits) << name;
    }
    EXPECT_EQ(extracted.at("names/project.json"), RC_OK);
}

// The archive file begins just before 4 GiB (a hole, so nothing is written there): the folder
// entry comes first, then a.gz, whose local header lies at 0xFFFFFFFE, the last offset a
// 32-bit field holds. Every header after it lies past 4 GiB and carries its offset in a ZIP64
// field (and needs version 4.5); the central directory past 4 GiB gets the ZIP64 end record.
// The first Create of the pack is the archive's, whatever name it is written under.
class StartsNearTheLimit : public platform::FaultSchedule {
public:
    platform::FaultEffect before_call(platform::FileCall, const char16_t*) override {
        return platform::FaultEffect::None;
    }
    std::uint64_t created_file_start(const char16_t*) override { return created_++ == 0 ? START : 0; }
    static constexpr std::uint64_t START = LAST_CLASSIC - (30 + 5 + 17);  // the local header of "near/"

private:
    int created_ = 0;
};

TEST(FormatLimitsTest, ArchivePast4GiBCarriesLaterOffsetsInZip64Fields) {
    test::TempDir dir;
    if (!make_sparse_file(dir.path() / "probe", FOUR_GIB + 1000000)) GTEST_SKIP() << "no files past 4 GiB here";
    const fs::path folder = dir.path() / "near";
    test::write_text(folder / "project.json", "{}\n");
    test::write_bytes(folder / "a.gz", test::noise(1000, 1));
    test::write_bytes(folder / "b.bin", test::noise(200000, 2));  // straddles the 4 GiB mark
    test::write_text(folder / "c.txt", "small\n");
    const fs::path archive = dir.path() / "near.zip";
    StartsNearTheLimit schedule;
    test::PackRecord record;
    {
        test::ScheduleScope scope(&schedule);
        record = pack(folder, archive);
    }
    const std::vector<std::string> names = {"near/", "near/a.gz", "near/b.bin", "near/c.txt", "near/project.json"};
    ASSERT_EQ(record.added_names(), names);

    const test::ArchiveView view = test::inspect_archive_file(archive);
    ASSERT_EQ(view.central.size(), names.size());
    EXPECT_EQ(view.central[0].local_offset, StartsNearTheLimit::START);
    EXPECT_EQ(view.central[1].local_offset, LAST_CLASSIC);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(view.central[i].version_needed, 20);
        // The extended timestamp and the writer's mark.
        EXPECT_EQ(view.central[i].extra_length,
                  records::timestamp::CENTRAL_FIELD_SIZE + records::writer_mark::FIELD_SIZE);
        EXPECT_EQ(view.local[i].version_needed, 20);
    }
    for (std::size_t i = 2; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        const test::CentralView& central = view.central[i];
        EXPECT_EQ(central.local_offset, 0xFFFFFFFFu);
        EXPECT_EQ(central.zip64, std::vector<std::uint64_t>{central.offset});
        EXPECT_GT(central.offset, LAST_CLASSIC);
        EXPECT_EQ(central.version_needed, 45);
        EXPECT_EQ(view.local[i].version_needed, 45);
        EXPECT_EQ(view.local[i].extra_length, 17) << "the sizes fit: no ZIP64 field in the local header";
    }
    ASSERT_TRUE(view.has_zip64_end);
    EXPECT_EQ(view.end.directory_offset, 0xFFFFFFFFu);
    EXPECT_EQ(view.end.total_records, names.size());
    EXPECT_EQ(view.zip64_end.total_records, names.size());
    EXPECT_EQ(view.zip64_end.directory_offset, view.local[4].data_offset + view.central[4].compressed);
    EXPECT_EQ(view.zip64_end.end_offset, view.zip64_end.directory_offset + view.zip64_end.directory_size);
    EXPECT_EQ(fs::file_size(archive), view.zip64_end.end_offset + 56 + 20 + 22);
    // 7-Zip opens no archive that begins 4 GiB into its file, classic or not; the test with a
    // source past 4 GiB has it check an archive of that size.
    EXPECT_EQ(test::peer_failures(archive, false), "");
    const test::Files unpacked = test::unpacked_files(archive, dir.path());
    EXPECT_EQ(unpacked.size(), 4u);
    EXPECT_EQ(unpacked.at("near/a.gz"), test::noise(1000, 1));
    EXPECT_EQ(unpacked.at("near/b.bin"), test::noise(200000, 2));
    EXPECT_EQ(unpacked.at("near/c.txt"), test::bytes_of("small\n"));
}

// A stored source of more than 4 GiB (sparse, so it costs no disk to make): its local header
// carries both sizes in a ZIP64 field, its central header too, and the archive passes 4 GiB
// for real, so the file after it has its offset in a ZIP64 field and the central directory
// gets the ZIP64 end record.
TEST(FormatLimitsTest, StoredSourcePast4GiBCarriesTheArchivePastIt) {
    if (!GIGABYTE_TESTS) GTEST_SKIP() << "writes and checks 4 GiB: native builds only";
    test::TempDir dir;
    const fs::path folder = dir.path() / "big";
    constexpr std::uint64_t SIZE = FOUR_GIB + 1000;
    std::error_code error;
    if (fs::space(dir.path(), error).available < 2 * SIZE) GTEST_SKIP() << "less than 8 GiB free here";
    if (!make_sparse_file(folder / "huge.zip", SIZE)) GTEST_SKIP() << "no sparse files here";
    test::write_text(folder / "a-first.txt", "first\n");
    test::write_text(folder / "z-last.txt", "last\n");
    test::write_text(folder / "project.json", "{}\n");
    const fs::path archive = dir.path() / "big.zip";
    const test::PackRecord record = pack(folder, archive);
    EXPECT_EQ(record.added_names(), (std::vector<std::string>{"big/", "big/a-first.txt", "big/huge.zip",
                                                              "big/project.json", "big/z-last.txt"}));
    fs::remove(folder / "huge.zip");

    const test::ArchiveView view = test::inspect_archive_file(archive);
    const test::LocalView& local = local_of(view, "big/huge.zip");
    EXPECT_EQ(local.version_needed, 45);
    EXPECT_EQ(local.compressed_size, 0xFFFFFFFFu);
    EXPECT_EQ(local.uncompressed_size, 0xFFFFFFFFu);
    EXPECT_EQ(local.zip64, (std::vector<std::uint64_t>{SIZE, SIZE}));
    const test::CentralView& central = central_of(view, "big/huge.zip");
    EXPECT_EQ(central.version_needed, 45);
    EXPECT_EQ(central.zip64, (std::vector<std::uint64_t>{SIZE, SIZE}));
    EXPECT_LT(central.offset, 1000u) << "its own header lies before 4 GiB";
    EXPECT_EQ(central.crc32, 0x3FBC67BAu) << "CRC-32 of the zeros";
    EXPECT_GT(central_of(view, "big/project.json").offset, FOUR_GIB);
    EXPECT_EQ(central_of(view, "big/project.json").zip64.size(), 1u);
    EXPECT_TRUE(view.has_zip64_end);
    EXPECT_EQ(test::peer_failures(archive), "");
    const std::vector<ReadBack> back = read_back(archive);
    ASSERT_EQ(back.size(), 5u);
    for (const ReadBack& entry : back) EXPECT_EQ(entry.result, RC_OK);
    EXPECT_EQ(back[2].size, SIZE);
    EXPECT_EQ(back[2].delivered, SIZE);
    EXPECT_EQ(back[4].start, test::bytes_of("last\n"));
}

// A deflated source of more than 4 GiB of zeros: its local header carries both sizes in a
// ZIP64 field; its compressed size fits, so the central header carries only the uncompressed
// size there. A file that grows past 4 GiB while it is read (planned for 32-bit sizes from
// its size when opened) fails and is taken back; the archive goes on without it.
TEST(FormatLimitsTest, DeflatedSourcePast4GiBAndOneThatGrowsPastIt) {
    if (!GIGABYTE_TESTS) GTEST_SKIP() << "deflates and checks 8 GiB: native builds only";
    test::TempDir dir;
    const fs::path folder = dir.path() / "zeros";
    constexpr std::uint64_t SIZE = FOUR_GIB + 1000;
    if (!make_sparse_file(folder / "huge.bin", SIZE)) GTEST_SKIP() << "no sparse files here";
    test::write_text(folder / "grows.bin", "small when opened\n");
    test::write_text(folder / "project.json", "{}\n");
    const fs::path archive = dir.path() / "zeros.zip";
    bool grow = false;
    test::CallHook hook([&](platform::FileCall call, const std::u16string& path) {
        if (call == platform::FileCall::Open) grow = path.ends_with(u"grows.bin");
        if (call == platform::FileCall::Read && grow) {
            grow = false;
            fs::resize_file(folder / "grows.bin", SIZE);
        }
        return platform::FaultEffect::None;
    });
    test::PackRecord record;
    {
        test::ScheduleScope scope(&hook);
        record = pack(folder, archive);
    }
    EXPECT_EQ(result_of(record, "zeros/grows.bin"), RC_SIZE_MISMATCH);
    EXPECT_EQ(record.added_names(), (std::vector<std::string>{"zeros/", "zeros/huge.bin", "zeros/project.json"}));

    const test::ArchiveView view = test::inspect_archive_file(archive);
    const test::LocalView& local = local_of(view, "zeros/huge.bin");
    const test::CentralView& central = central_of(view, "zeros/huge.bin");
    EXPECT_EQ(local.version_needed, 45);
    EXPECT_EQ(local.zip64, (std::vector<std::uint64_t>{SIZE, central.compressed}));
    EXPECT_LT(central.compressed, SIZE / 100);
    EXPECT_EQ(central.compressed_size, central.compressed) << "the compressed size fits its 32-bit field";
    EXPECT_EQ(central.uncompressed_size, 0xFFFFFFFFu);
    EXPECT_EQ(central.zip64, std::vector<std::uint64_t>{SIZE});
    EXPECT_EQ(central.version_needed, 45);
    EXPECT_FALSE(view.has_zip64_end);
    EXPECT_EQ(test::peer_failures(archive), "");
    const std::vector<ReadBack> back = read_back(archive);
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[1].result, RC_OK);
    EXPECT_EQ(back[1].size, SIZE);
    EXPECT_EQ(back[1].delivered, SIZE);
    EXPECT_EQ(back[1].start, test::Bytes(KeepingStart::KEPT, 0));
}

// Files at depths 1, 100 and 200: the walk lists all of them; the deepest one's name is past
// 259 units and only that add is refused.
TEST(FormatLimitsTest, TreeTwoHundredFoldersDeepIsWalkedToTheBottom) {
    test::TempDir dir;
    const fs::path folder = dir.path() / "deep";
    std::string relative;
    try {
        test::write_text(folder / "project.json", "{}\n");
        for (int depth = 1; depth <= 200; ++depth) {
            relative += "d/";
            if (depth == 1 || depth == 100 || depth == 200) test::write_text(folder / (relative + "f.txt"), relative);
        }
    } catch (const std::exception& error) {
        GTEST_SKIP() << "a path 200 folders deep cannot be made here: " << error.what();
    }
    const fs::path archive = dir.path() / "deep.zip";
    const test::PackRecord record = pack(folder, archive);
    EXPECT_TRUE(record.complete);
    EXPECT_EQ(record.listed, 4u);
    const std::string hundred = "deep/" + relative.substr(0, 200) + "f.txt";
    EXPECT_EQ(result_of(record, "deep/d/f.txt"), RC_OK);
    EXPECT_EQ(result_of(record, hundred), RC_OK);
    EXPECT_EQ(result_of(record, "deep/" + relative + "f.txt"), RC_BAD_ARGUMENT);
    EXPECT_EQ(test::peer_problems({{archive,
                                    {{"deep/", {}},
                                     {"deep/project.json", folder / "project.json"},
                                     {"deep/d/f.txt", folder / "d/f.txt"},
                                     {hundred, folder / hundred.substr(5)}}}}),
              "");
}

}  // namespace
}  // namespace quillon

// The format's limits through packing and unpacking: 65,535 entries and not one more, entry
// names and target paths of 259 and 260 units, a sparse source of 4 GiB, an archive that would
// pass 4 GiB (begun near the limit through the fault schedule rather than by writing 4 GiB),
// and a folder tree 200 levels deep. What does not fit is refused; the archive stays valid.
#include <gtest/gtest.h>

#include <fstream>

#include "api/pack_folder.h"
#include "api/unpack_archive.h"
#include "faults/fault_test_support.h"
#include "writer/archive_writer.h"
#include "writer/writer_test_support.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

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

// The folder entry, project.json and 65,534 more files: the last of them is the 65,536th entry.
TEST(FormatLimitsTest, The65536thEntryIsRefusedAndAll65535Unpack) {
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
    EXPECT_EQ(record.entries.size(), MAX_ENTRIES + 1);
    EXPECT_EQ(result_of(record, "many/files/f65533"), RC_BAD_ARGUMENT);
    EXPECT_EQ(record.added_names().size(), MAX_ENTRIES);
    if (test::have_program("unzip")) {
        EXPECT_EQ(test::run_command("unzip -tqq " + test::shell_quote(archive.string()) + " >/dev/null 2>&1"), 0);
    }

    test::RecordingUnpackObserver observer;
    EXPECT_EQ(unpack_archive(test::u16(archive).c_str(), dir.u16("out").c_str(), &observer), u"many");
    EXPECT_EQ(observer.record.count, static_cast<std::int32_t>(MAX_ENTRIES));
    std::size_t failed = 0;
    for (const test::UnpackedEntry& entry : observer.record.entries) failed += entry.extract_result != RC_OK;
    EXPECT_EQ(failed, 0u);
    std::size_t unpacked = 0;
    for (const auto& item : fs::directory_iterator(dir.path() / "out" / "many" / "files")) unpacked += item.is_regular_file();
    EXPECT_EQ(unpacked, static_cast<std::size_t>(FILES - 1));
    EXPECT_EQ(test::read_bytes(dir.path() / "out/many/files/f65532"), test::bytes_of("65532"));
}

// Entry names are "names/" and the path inside the folder: 259 units fit, 260 do not. Unpacked
// below a destination, a target path (destination, "/", name) of 259 units is written and one
// of 260 is not, and the entries after it still are.
TEST(FormatLimitsTest, NamesAndTargetPathsOf259UnitsFitAnd260DoNot) {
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
    EXPECT_NE(extracted.at("names/" + relatives[0]), RC_OK) << "past the path limit below any destination";
    EXPECT_EQ(extracted.at("names/" + relatives[2]), RC_OK) << "a target path of 259 units";
    EXPECT_NE(extracted.at("names/" + relatives[3]), RC_OK) << "a target path of 260 units";
    EXPECT_EQ(extracted.at("names/project.json"), RC_OK);
    EXPECT_TRUE(fs::is_regular_file(destination / "names" / relatives[2]));
    EXPECT_FALSE(fs::exists(destination / "names" / relatives[3]));
}

TEST(FormatLimitsTest, SparseSourceOf4GiBIsRefusedBeforeAnythingIsWritten) {
    if (test::windows_file_names()) GTEST_SKIP() << "a sparse file is made with ftruncate on POSIX";
    test::TempDir dir;
    const fs::path folder = dir.path() / "sparse";
    test::write_text(folder / "project.json", "{}\n");
    test::write_bytes(folder / "huge.bin", {});
    fs::resize_file(folder / "huge.bin", MAX_SOURCE_SIZE + 1);
    const fs::path archive = dir.path() / "sparse.zip";
    // Until it is complete the archive is written under its temporary name.
    const fs::path written = dir.path() / "sparse.zip.quillon-partial";
    std::uintmax_t before = 0, after = 0;
    test::RecordingPackObserver observer;
    observer.include = [&](const std::u16string& path) {
        if (path.ends_with(u"huge.bin")) before = fs::file_size(written);
        if (path.ends_with(u"project.json")) after = fs::file_size(written);
        return true;
    };
    pack_folder(folder.generic_u16string().c_str(), test::u16(archive).c_str(), &observer);
    EXPECT_EQ(result_of(observer.record, "sparse/huge.bin"), RC_BAD_ARGUMENT);
    EXPECT_EQ(after, before) << "nothing of the refused file was written";
    EXPECT_EQ(test::peer_problems({{archive, {{"sparse/", {}}, {"sparse/project.json", folder / "project.json"}}}}), "");
}

// The archive file begins 300,000 bytes short of 4 GiB: a hole, so nothing is written there.
// A stored file whose size is known not to fit is refused before it is written; a deflated one
// that outgrows the room is taken back; the small files after them still fit.
class StartsNearTheLimit : public platform::FaultSchedule {
public:
    platform::FaultEffect before_call(platform::FileCall, const char16_t*) override { return platform::FaultEffect::None; }
    std::uint64_t created_file_start(const char16_t* path) override {
        return std::u16string(path).ends_with(u".zip.quillon-partial") ? START : 0;
    }
    static constexpr std::uint64_t START = MAX_ARCHIVE_SIZE - 300000;
};

TEST(FormatLimitsTest, ArchiveThatWouldPass4GiBRefusesWhatDoesNotFit) {
    test::TempDir dir;
    const fs::path folder = dir.path() / "near";
    test::write_text(folder / "project.json", "{}\n");
    test::write_bytes(folder / "a-fits.zip", test::noise(150000, 1));
    test::write_bytes(folder / "b-too-large.zip", test::noise(200000, 2));
    test::write_bytes(folder / "c-outgrows.bin", test::noise(200000, 3));
    test::write_text(folder / "d-small.txt", "small\n");
    const fs::path archive = dir.path() / "near.zip";
    StartsNearTheLimit schedule;
    test::PackRecord record;
    {
        test::ScheduleScope scope(&schedule);
        record = pack(folder, archive);
    }
    std::error_code error;
    if (fs::file_size(archive, error) < StartsNearTheLimit::START) GTEST_SKIP() << "no file this large here";
    EXPECT_EQ(result_of(record, "near/a-fits.zip"), RC_OK);
    EXPECT_EQ(result_of(record, "near/b-too-large.zip"), RC_BAD_ARGUMENT);
    EXPECT_EQ(result_of(record, "near/c-outgrows.bin"), RC_WRITE_FAILED);
    EXPECT_EQ(result_of(record, "near/d-small.txt"), RC_OK);
    EXPECT_EQ(result_of(record, "near/project.json"), RC_OK);
    EXPECT_LE(fs::file_size(archive), MAX_ARCHIVE_SIZE);
    const std::vector<std::string> kept = {"near/", "near/a-fits.zip", "near/d-small.txt", "near/project.json"};
    EXPECT_EQ(record.added_names(), kept);
    EXPECT_EQ(test::peer_problems({{archive,
                                    {{kept[0], {}},
                                     {kept[1], folder / "a-fits.zip"},
                                     {kept[2], folder / "d-small.txt"},
                                     {kept[3], folder / "project.json"}}}}),
              "");
    const test::Files unpacked = test::unpacked_files(archive, dir.path());
    EXPECT_EQ(unpacked.size(), 3u);
    EXPECT_EQ(unpacked.at("near/a-fits.zip"), test::noise(150000, 1));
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

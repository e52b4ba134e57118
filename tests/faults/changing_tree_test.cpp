// Files that change between the walk and their add, or while they are read: a file deleted
// after the walk listed it, folders removed during the walk, a file another handle or process
// holds without sharing, a file that grows or shrinks under the read. Each is left out, or
// stored with sizes and a CRC-32 that describe exactly the bytes stored, and the archive stays
// valid.
#include <gtest/gtest.h>

#include <fstream>

#include "api/pack_folder.h"
#include "faults/fault_test_support.h"
#include "writer/writer_test_support.h"

namespace quillon {
namespace {

using platform::FaultEffect;
using platform::FileCall;
namespace fs = std::filesystem;

bool ends_with(const std::u16string& text, const std::u16string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class ChangingTreeTest : public testing::Test {
protected:
    void SetUp() override {
        source_ = dir_.path() / "tree";
        archive_ = dir_.path() / "tree.zip";
        for (const char* name : {"project.json", "a.txt", "b.txt", "c.txt"}) write(name, std::string(name) + "\n");
    }
    void write(const std::string& relative, const std::string& text) { test::write_text(source_ / relative, text); }
    test::PackRecord pack(test::RecordingPackObserver& observer) {
        EXPECT_EQ(pack_folder(source_.generic_u16string().c_str(), test::u16(archive_).c_str(), &observer), PACK_DONE);
        return observer.record;
    }
    test::PackRecord pack_with(platform::FaultSchedule& schedule) {
        test::RecordingPackObserver observer;
        test::ScheduleScope scope(&schedule);
        return pack(observer);
    }
    // The result of the add of name ("tree/..."); RC_OK when it was never tried.
    static ResultCode result_of(const test::PackRecord& record, const std::string& name) {
        for (const test::PackedEntry& entry : record.entries) {
            if (entry.name == name) return entry.result;
        }
        return RC_OK;
    }
    // The archive holds exactly the entries whose adds succeeded, each with the file's bytes.
    void expect_valid_archive(const test::PackRecord& record) {
        ASSERT_EQ(record.close_result, RC_OK);
        const std::vector<std::string> added = record.added_names();
        EXPECT_EQ(test::entry_names(archive_), added);
        test::ExpectedArchive expected{archive_, {}};
        for (const std::string& name : added) {
            const std::string relative = name.substr(std::string("tree/").size());
            expected.entries.emplace_back(name, relative.empty() ? fs::path() : source_ / relative);
        }
        EXPECT_EQ(test::peer_problems({expected}), "");
    }

    test::TempDir dir_;
    fs::path source_;
    fs::path archive_;
};

TEST_F(ChangingTreeTest, FileDeletedBetweenTheWalkAndItsAddIsLeftOut) {
    test::RecordingPackObserver observer;
    observer.include = [&](const std::u16string& path) {
        if (ends_with(path, u"b.txt")) fs::remove(source_ / "b.txt");
        return true;
    };
    const test::PackRecord record = pack(observer);
    EXPECT_EQ(result_of(record, "tree/b.txt"), RC_CANNOT_OPEN);
    EXPECT_EQ(record.added_names(),
              (std::vector<std::string>{"tree/", "tree/a.txt", "tree/c.txt", "tree/project.json"}));
    expect_valid_archive(record);
}

// A folder that vanishes before its search is passed over and named; the walk goes on.
TEST_F(ChangingTreeTest, FolderRemovedBeforeItsSearchIsPassedOver) {
    write("doomed/inner.txt", "inner\n");
    test::CallHook hook([&](FileCall call, const std::u16string& path) {
        if (call == FileCall::Search && path.find(u"doomed") != std::u16string::npos)
            fs::remove_all(source_ / "doomed");
        return FaultEffect::None;
    });
    const test::PackRecord record = pack_with(hook);
    EXPECT_TRUE(record.complete);
    EXPECT_EQ(record.passed_over, (std::vector<std::string>{source_.generic_string() + "/doomed"}));
    EXPECT_EQ(record.added_names(),
              (std::vector<std::string>{"tree/", "tree/a.txt", "tree/b.txt", "tree/c.txt", "tree/project.json"}));
    expect_valid_archive(record);
}

// Folders are searched last-found first: "z-listed" is searched, then "a-later"; when that
// search starts, "z-listed" goes, and its files, already listed, cannot be opened.
TEST_F(ChangingTreeTest, FolderRemovedAfterItsSearchLosesOnlyItsFiles) {
    write("a-later/kept.txt", "kept\n");
    write("z-listed/gone.txt", "gone\n");
    test::CallHook hook([&](FileCall call, const std::u16string& path) {
        if (call == FileCall::Search && path.find(u"a-later") != std::u16string::npos)
            fs::remove_all(source_ / "z-listed");
        return FaultEffect::None;
    });
    const test::PackRecord record = pack_with(hook);
    EXPECT_TRUE(record.complete);
    EXPECT_EQ(result_of(record, "tree/z-listed/gone.txt"), RC_CANNOT_OPEN);
    EXPECT_EQ(result_of(record, "tree/a-later/kept.txt"), RC_OK);
    expect_valid_archive(record);
}

TEST_F(ChangingTreeTest, FileHeldWithoutSharingIsLeftOut) {
    const std::u16string held = test::u16(source_ / "b.txt");
    const platform::FileHandle handle =
        platform::open_file(held.c_str(), platform::GENERIC_READ | platform::GENERIC_WRITE, platform::FILE_SHARE_NONE,
                            platform::OPEN_EXISTING, 0);
    ASSERT_NE(handle, nullptr);
    test::RecordingPackObserver observer;
    const test::PackRecord record = pack(observer);
    platform::close_file(handle);
    EXPECT_EQ(result_of(record, "tree/b.txt"), RC_CANNOT_OPEN);
    EXPECT_EQ(record.added_names().size(), 4u);
    expect_valid_archive(record);
}

// flock(1) holds an exclusive lock on the file while this program packs in a child process.
TEST_F(ChangingTreeTest, FileLockedByAnotherProcessIsLeftOut) {
    if (!test::have_program("flock"))
        GTEST_SKIP() << "needs a shell and flock(1) to hold the lock from another process";
    const std::string prefix = "flock --exclusive " + test::shell_quote((source_ / "b.txt").string());
    ASSERT_TRUE(test::run_child_test(prefix, "LockedFileChild.DISABLED_Pack", dir_.path()))
        << test::child_log(dir_.path());
    EXPECT_EQ(test::entry_names(archive_),
              (std::vector<std::string>{"tree/", "tree/a.txt", "tree/c.txt", "tree/project.json"}));
    EXPECT_EQ(test::peer_problems({{archive_,
                                    {{"tree/", {}},
                                     {"tree/a.txt", source_ / "a.txt"},
                                     {"tree/c.txt", source_ / "c.txt"},
                                     {"tree/project.json", source_ / "project.json"}}}}),
              "");
}

TEST(LockedFileChild, DISABLED_Pack) {
    const fs::path folder = test::child_folder();
    if (folder.empty()) GTEST_SKIP() << "runs only as the child of ChangingTreeTest";
    test::RecordingPackObserver observer;
    pack_folder((folder / "tree").generic_u16string().c_str(), test::u16(folder / "tree.zip").c_str(), &observer);
    for (const test::PackedEntry& entry : observer.record.entries) {
        EXPECT_EQ(entry.result, entry.name == "tree/b.txt" ? RC_CANNOT_OPEN : RC_OK) << entry.name;
    }
}

struct ChangeCase {
    const char* label;
    const char* name;        // .zip is stored, .txt deflated
    std::size_t final_size;  // what the file holds once changed before its first read
};

const ChangeCase CHANGE_CASES[] = {
    {"StoredGrows", "change.zip", 90000},
    {"DeflatedGrows", "change.txt", 90000},
    {"StoredShrinks", "change.zip", 1000},
    {"DeflatedShrinks", "change.txt", 1000},
};

class ChangedWhileReadTest : public ChangingTreeTest, public testing::WithParamInterface<ChangeCase> {};

// The file is opened and its size taken; before the first read it grows or shrinks. The entry
// then holds what was read, and its sizes and CRC-32 say so.
TEST_P(ChangedWhileReadTest, EntryDescribesExactlyTheBytesStored) {
    const std::string name = GetParam().name;
    const test::Bytes original = test::noise(40000, 8);
    test::write_bytes(source_ / name, original);
    const test::Bytes changed = test::noise(GetParam().final_size, 8);  // the same bytes, longer or cut
    bool armed = false;
    bool refused = false;
    test::CallHook hook([&](FileCall call, const std::u16string& path) {
        if (call == FileCall::Open && ends_with(path, test::u16(name))) armed = true;
        if (call == FileCall::Read && armed) {
            armed = false;
            std::error_code error;
            if (changed.size() > original.size()) {
                std::ofstream out(source_ / name, std::ios::binary | std::ios::app);
                out.write(reinterpret_cast<const char*>(changed.data() + original.size()),
                          static_cast<std::streamsize>(changed.size() - original.size()));
                refused = !out;
            } else {
                fs::resize_file(source_ / name, changed.size(), error);
                refused = static_cast<bool>(error);
            }
        }
        return FaultEffect::None;
    });
    const test::PackRecord record = pack_with(hook);
    // Windows refuses to write a file that a handle reads without sharing writing.
    if (refused) GTEST_SKIP() << "the file cannot change while the packer reads it here";
    ASSERT_EQ(test::read_bytes(source_ / name), changed);
    ASSERT_EQ(result_of(record, "tree/" + name), RC_OK);
    const test::Files unpacked = test::unpacked_files(archive_, dir_.path());
    ASSERT_EQ(unpacked.count("tree/" + name), 1u);
    const test::Bytes& stored = unpacked.at("tree/" + name);
    EXPECT_EQ(test::summary({{name, stored}}), test::summary({{name, changed}})) << "everything read is stored";
    expect_valid_archive(record);
}

INSTANTIATE_TEST_SUITE_P(Changes, ChangedWhileReadTest, testing::ValuesIn(CHANGE_CASES),
                         [](const testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace quillon

// Packing while one file call fails or comes back short, at every call of its kind in turn:
// each archive left on disk is valid and lists exactly the entries whose adds succeeded, with
// their files' bytes; otherwise the step that met the failure reports it, and neither the
// archive nor its temporary file is left.
#include <gtest/gtest.h>

#include "api/pack_folder.h"
#include "faults/fault_test_support.h"
#include "writer/writer_test_support.h"

namespace quillon {
namespace {

using platform::FaultEffect;
using platform::FileCall;
namespace fs = std::filesystem;

const std::string TOP = "small";

const test::FaultCase PACK_CASES[] = {
    {"OpenFails", FileCall::Open, FaultEffect::Fail},     {"CreateFails", FileCall::Create, FaultEffect::Fail},
    {"ReadFails", FileCall::Read, FaultEffect::Fail},     {"ReadIsShort", FileCall::Read, FaultEffect::Short},
    {"WriteFails", FileCall::Write, FaultEffect::Fail},   {"WriteIsShort", FileCall::Write, FaultEffect::Short},
    {"SearchFails", FileCall::Search, FaultEffect::Fail}, {"ReplaceFails", FileCall::Replace, FaultEffect::Fail},
};

// Whether any temporary file of an archive is left in folder.
bool temporary_file_left(const fs::path& folder) {
    for (const fs::directory_entry& item : fs::directory_iterator(folder)) {
        if (item.path().filename().string().find(".quillon-partial") != std::string::npos) return true;
    }
    return false;
}

class PackFaultTest : public testing::TestWithParam<test::FaultCase> {};

TEST_P(PackFaultTest, EveryArchiveLeftHoldsExactlyTheAddsThatSucceeded) {
    test::TempDir dir;
    const fs::path source = dir.path() / TOP;
    const test::Files files = test::make_small_project(source);
    const std::size_t all_entries = files.size() + 1;  // the folder entry first
    std::vector<test::ExpectedArchive> left;
    for (std::uint32_t n = 1;; ++n) {
        SCOPED_TRACE("fault at call " + std::to_string(n));
        ASSERT_LT(n, test::MAX_FAULT_RUNS);
        const fs::path archive = dir.path() / ("run-" + std::to_string(n) + ".zip");
        test::NthCallFault fault(GetParam().call, n, GetParam().effect);
        test::RecordingPackObserver observer([&] { return fault.fired(); });
        std::int32_t answer = 0;
        {
            test::ScheduleScope scope(&fault);
            answer = pack_folder(source.generic_u16string().c_str(), test::u16(archive).c_str(), &observer);
        }
        const test::PackRecord& record = observer.record;
        if (answer == PACK_NOT_A_PROJECT) {
            EXPECT_TRUE(fault.fired()) << "only a failed look at project.json makes it no project";
            EXPECT_FALSE(fs::exists(archive));
            continue;
        }
        for (const test::PackedEntry& entry : record.entries) {
            if (!entry.after_fault) {
                EXPECT_EQ(entry.result, RC_OK) << entry.name << " failed before any fault";
            }
        }
        if (!fault.fired()) {
            EXPECT_EQ(record.added_names().size(), all_entries) << "the run without a fault adds everything";
            EXPECT_EQ(record.close_result, RC_OK);
            break;
        }
        EXPECT_FALSE(temporary_file_left(dir.path())) << "every run removes its temporary file";
        // Where the archive could not be written completely, the step said so and nothing of it
        // is left: a failed write ends packing at once, without a word for each file after it.
        if (!record.created || record.close_result != RC_OK) {
            EXPECT_FALSE(fs::exists(archive));
            if (record.close_result == RC_WRITE_FAILED) {
                for (const test::PackedEntry& entry : record.entries) EXPECT_EQ(entry.result, RC_OK) << entry.name;
            }
            continue;
        }

        const std::vector<std::string> added = record.added_names();
        EXPECT_EQ(test::entry_names(archive), added);
        test::ExpectedArchive expected{archive, {}};
        test::Files expected_files;
        for (const std::string& name : added) {
            const std::string relative = name.substr(TOP.size() + 1);
            if (relative.empty()) {
                expected.entries.emplace_back(name, fs::path());
            } else {
                expected.entries.emplace_back(name, source / relative);
                expected_files[name] = files.at(relative);
            }
        }
        EXPECT_EQ(test::summary(test::unpacked_files(archive, dir.path())), test::summary(expected_files));
        left.push_back(expected);
    }
    EXPECT_EQ(test::peer_problems(left), "");
}

INSTANTIATE_TEST_SUITE_P(EveryCall, PackFaultTest, testing::ValuesIn(PACK_CASES), test::fault_case_name);

// Re-packing over an earlier archive while a write fails (a full disk), at every write in turn:
// reused data are copied file to file, and a failure there or anywhere else leaves the earlier
// archive as it was and no temporary file.
TEST(RepackFaultTest, FullDiskKeepsTheEarlierArchive) {
    test::TempDir dir;
    const fs::path source = dir.path() / TOP;
    test::make_small_project(source);
    test::write_bytes(source / "large.bin", test::noise(300000, 4));
    for (const auto& item : fs::recursive_directory_iterator(source)) {
        if (item.is_regular_file()) {
            ASSERT_TRUE(test::set_fixed_times(item.path()));
        }
    }
    const fs::path archive = dir.path() / "earlier.zip";
    struct CountingObserver : test::RecordingPackObserver {
        using RecordingPackObserver::RecordingPackObserver;
        void entries_reused(std::uint64_t count) override { reused = count; }
        std::uint64_t reused = 0;
    };
    const auto repack = [&](platform::FaultSchedule* schedule, CountingObserver& observer) {
        observer.reuse = true;
        test::ScheduleScope scope(schedule);
        return pack_folder(source.generic_u16string().c_str(), test::u16(archive).c_str(), &observer);
    };
    CountingObserver first;
    ASSERT_EQ(repack(nullptr, first), PACK_DONE);
    ASSERT_EQ(first.record.close_result, RC_OK);
    const test::Bytes earlier = test::read_bytes(archive);
    for (std::uint32_t n = 1;; ++n) {
        SCOPED_TRACE("fault at write " + std::to_string(n));
        ASSERT_LT(n, test::MAX_FAULT_RUNS);
        test::NthCallFault fault(FileCall::Write, n, FaultEffect::Fail);
        CountingObserver observer([&] { return fault.fired(); });
        const std::int32_t answer = repack(&fault, observer);
        if (!fault.fired()) {
            EXPECT_EQ(answer, PACK_DONE);
            EXPECT_EQ(observer.reused, observer.record.added_names().size() - 1)
                << "every file took its data from the earlier archive";
            break;
        }
        EXPECT_EQ(answer, PACK_NOT_WRITTEN);
        EXPECT_EQ(observer.record.close_result, RC_WRITE_FAILED);
        EXPECT_EQ(test::read_bytes(archive), earlier);
        EXPECT_FALSE(temporary_file_left(dir.path()));
    }
}

}  // namespace
}  // namespace quillon

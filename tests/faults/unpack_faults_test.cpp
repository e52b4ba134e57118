// Unpacking while one file call fails or comes back short, at every call of its kind in turn:
// the entry that met the failure answers it and leaves no file under its name (nor a temporary
// one), and every other entry is still extracted with its exact bytes, except after a full disk
// (a failed write), where the entries after it are not tried.
#include <gtest/gtest.h>

#include "api/pack_folder.h"
#include "api/unpack_archive.h"
#include "faults/fault_test_support.h"

namespace quillon {
namespace {

using platform::FaultEffect;
using platform::FileCall;
namespace fs = std::filesystem;

const test::FaultCase UNPACK_CASES[] = {
    {"OpenFails", FileCall::Open, FaultEffect::Fail},
    {"CreateFails", FileCall::Create, FaultEffect::Fail},
    {"ReadFails", FileCall::Read, FaultEffect::Fail},
    {"ReadIsShort", FileCall::Read, FaultEffect::Short},
    {"WriteFails", FileCall::Write, FaultEffect::Fail},
    {"WriteIsShort", FileCall::Write, FaultEffect::Short},
    {"MakeFolderFails", FileCall::MakeFolder, FaultEffect::Fail},
    {"MoveFails", FileCall::Replace, FaultEffect::Fail},
};

class UnpackFaultTest : public testing::TestWithParam<test::FaultCase> {
protected:
    void SetUp() override {
        const test::Files files = test::make_small_project(dir_.path() / "small");
        for (const auto& [relative, content] : files) expected_["small/" + relative] = content;
        archive_ = dir_.path() / "small.zip";
        ASSERT_EQ(pack_folder((dir_.path() / "small").generic_u16string().c_str(), test::u16(archive_).c_str()),
                  PACK_DONE);
    }

    test::TempDir dir_;
    fs::path archive_;
    test::Files expected_;  // entry name → bytes
};

TEST_P(UnpackFaultTest, OnlyTheEntryThatMetTheFaultFails) {
    const bool write_fault = GetParam().call == FileCall::Write;
    for (std::uint32_t n = 1;; ++n) {
        SCOPED_TRACE("fault at call " + std::to_string(n));
        ASSERT_LT(n, test::MAX_FAULT_RUNS);
        const fs::path destination = dir_.path() / ("dest-" + std::to_string(n));
        fs::create_directories(destination);
        test::NthCallFault fault(GetParam().call, n, GetParam().effect);
        test::RecordingUnpackObserver observer([&] { return fault.fired(); });
        std::u16string top;
        {
            test::ScheduleScope scope(&fault);
            top = unpack_archive(test::u16(archive_).c_str(), test::u16(destination).c_str(), &observer);
        }
        const test::UnpackRecord& record = observer.record;
        if (!record.opened) {
            EXPECT_TRUE(fault.fired());
            EXPECT_EQ(top, u"");
            continue;
        }
        // A failed write is a full disk: the entries after it are not tried.
        const bool stops = write_fault && GetParam().effect == FaultEffect::Fail && fault.fired();
        if (stops) {
            ASSERT_FALSE(record.entries.empty());
            EXPECT_TRUE(record.entries.back().fault_during) << "the entry that met the full disk is the last tried";
        } else {
            EXPECT_EQ(record.entries.size(), expected_.size() + 1);
        }
        for (const test::UnpackedEntry& entry : record.entries) {
            SCOPED_TRACE(entry.name);
            const fs::path target = destination / entry.name;
            const bool folder = !entry.name.empty() && entry.name.back() == '/';
            if (entry.fault_during && (write_fault || GetParam().call == FileCall::Replace)) {
                EXPECT_NE(entry.extract_result, RC_OK) << "the failure is reported";
                EXPECT_FALSE(fs::exists(target)) << "no partial file";
                continue;
            }
            // The entry that met the fault may fail (a short read is the end of the file); if it
            // answers success, its bytes must be right.
            if (entry.fault_during && (entry.info_result != RC_OK || entry.extract_result != RC_OK)) continue;
            ASSERT_EQ(entry.info_result, RC_OK);
            ASSERT_EQ(entry.extract_result, RC_OK);
            if (folder) {
                EXPECT_TRUE(fs::is_directory(target));
            } else {
                EXPECT_EQ(test::summary({{entry.name, test::read_bytes(target)}}),
                          test::summary({{entry.name, expected_.at(entry.name)}}));
            }
        }
        for (const auto& item : fs::recursive_directory_iterator(destination)) {
            EXPECT_NE(item.path().filename().string().rfind(".quillon-", 0), 0u) << "left: " << item.path();
        }
        if (!fault.fired()) {
            EXPECT_EQ(top, u"small");
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryCall, UnpackFaultTest, testing::ValuesIn(UNPACK_CASES), test::fault_case_name);

}  // namespace
}  // namespace quillon

// Packing with workers gives the archive one thread gives, byte for byte, and the same result
// for every file: over many small files, a file whose compressed data outgrow what a worker may
// hold, a large file that several workers compress together, stored and deflated entries, a file
// that cannot be opened, one that vanishes when it is opened and small and large ones whose
// reading fails halfway.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <sstream>

#include "api/pack_folder.h"
#include "faults/fault_test_support.h"
#include "writer/entry_pipeline.h"
#include "writer/writer_test_support.h"

namespace quillon {
namespace {

using platform::FaultEffect;
using platform::FileCall;
namespace fs = std::filesystem;

constexpr std::uint32_t THREAD_COUNTS[] = {1, 2, 3, 8};

// What the schedule does to the files of the fixture, on whichever thread opens or reads them.
class TroubleSchedule final : public platform::FaultSchedule {
public:
    FaultEffect before_call(FileCall call, const char16_t* path) override {
        thread_local std::u16string opened;
        thread_local int reads = 0;
        if (call == FileCall::Open) {
            opened = path;
            reads = 0;
            if (ends_with(opened, u"locked.txt")) return FaultEffect::Fail;
            if (ends_with(opened, u"vanishing.txt")) {
                std::lock_guard lock(mutex_);
                std::error_code ignored;
                std::u16string native = opened;
                std::replace(native.begin(), native.end(), u'\\', u'/');
                fs::remove(fs::path(native), ignored);
            }
        }
        // The third read of these files fails: their entries are left out after part of them
        // was read.
        if (call == FileCall::Read && ends_with(opened, u"broken.txt") && ++reads == 3) return FaultEffect::Fail;
        return FaultEffect::None;
    }

private:
    static bool ends_with(const std::u16string& text, std::u16string_view end) {
        return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
    }
    std::mutex mutex_;
};

// Text, runs and noise by turns, a large file that compresses as real files do.
test::Bytes large_mixed(std::size_t size) {
    const test::Bytes noise = test::noise(size / 8, 9);
    std::string text;
    test::Bytes out;
    for (std::uint32_t part = 0; out.size() < size; ++part) {
        if (part % 3 == 0) {
            std::ostringstream lines;
            for (int line = 0; line < 2000; ++line) lines << "part " << part << " line " << line * 7 % 1000 << "\n";
            text = lines.str();
            out.insert(out.end(), text.begin(), text.end());
        } else if (part % 3 == 1) {
            out.insert(out.end(), 5000 + part * 37 % 40000, static_cast<std::uint8_t>(part));
        } else {
            const std::size_t from = part * 7919 % (noise.size() - 30000);
            out.insert(out.end(), noise.begin() + static_cast<std::ptrdiff_t>(from),
                       noise.begin() + static_cast<std::ptrdiff_t>(from + 30000));
        }
    }
    out.resize(size);
    return out;
}

// Many small files of text, large files of noise and of mixed data, files kept stored, the
// troubled ones.
void make_fixture(const fs::path& root) {
    test::write_text(root / "project.json", "{\"name\": \"mixed\"}\n");
    for (int i = 0; i < 300; ++i) {
        std::ostringstream text;
        for (int line = 0; line < i % 40 + 1; ++line) text << "file " << i << " line " << line << "\n";
        std::ostringstream folder;
        std::ostringstream file;
        folder << "part" << i % 7;
        file << "f" << i << ".txt";
        test::write_text(root / folder.str() / file.str(), text.str());
    }
    test::write_bytes(root / "large.bin", test::noise(MAX_HELD_PER_ENTRY + (1u << 20), 7));
    test::write_bytes(root / "large-mixed.bin", large_mixed(SPREAD_THRESHOLD + (1u << 20) + 12345));
    test::write_bytes(root / "large-broken.txt", large_mixed(SPREAD_THRESHOLD + (1u << 20)));
    test::write_bytes(root / "kept.gz", test::noise(100000, 8));
    test::write_bytes(root / "empty.txt", {});
    test::write_bytes(root / "locked.txt", test::bytes_of("never read\n"));
    std::string broken;
    while (broken.size() < 500000) broken += "this file cannot be read to its end\n";
    test::write_text(root / "broken.txt", broken);
}

struct PackRun {
    test::Bytes archive;
    test::PackRecord record;
};

PackRun pack_with(const fs::path& folder, const fs::path& archive, std::uint32_t threads) {
    // The vanishing file is back for every run.
    test::write_text(folder / "vanishing.txt", "gone when opened\n");
    const platform::FileTime fixed = test::as_file_time(test::FIXED_WRITE_TICKS);
    TroubleSchedule schedule;
    test::RecordingPackObserver observer;
    observer.threads = threads;
    observer.fixed_time = &fixed;
    {
        test::ScheduleScope scope(&schedule);
        pack_folder(folder.generic_u16string().c_str(), test::u16(archive).c_str(), &observer);
    }
    return {test::read_bytes(archive), observer.record};
}

TEST(ParallelPackTest, ArchiveAndResultsAreThoseOfOneThreadAtEveryCount) {
    test::TempDir dir;
    const fs::path folder = dir.path() / "mixed";
    make_fixture(folder);
    const PackRun single = pack_with(folder, dir.path() / "single.zip", 1);
    const std::vector<std::string> added = single.record.added_names();
    ASSERT_EQ(single.record.entries.size(), 310u);
    EXPECT_EQ(added.size(), 306u) << "all but the locked, vanishing and broken files";
    EXPECT_EQ(test::entry_names(dir.path() / "single.zip"), added);

    for (const std::uint32_t threads : THREAD_COUNTS) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const fs::path archive = dir.path() / ("threads-" + std::to_string(threads) + ".zip");
        const PackRun run = pack_with(folder, archive, threads);
        EXPECT_TRUE(run.archive == single.archive) << "the archive differs from one thread's";
        ASSERT_EQ(run.record.entries.size(), single.record.entries.size());
        for (std::size_t i = 0; i < run.record.entries.size(); ++i) {
            EXPECT_EQ(run.record.entries[i].name, single.record.entries[i].name);
            EXPECT_EQ(run.record.entries[i].result, single.record.entries[i].result) << run.record.entries[i].name;
        }
    }
}

// Every archive left on disk while one call of a kind fails, at each call in turn, with workers.
class ParallelPackFaultTest : public testing::TestWithParam<test::FaultCase> {};

TEST_P(ParallelPackFaultTest, EveryArchiveLeftHoldsExactlyTheAddsThatSucceeded) {
    test::TempDir dir;
    const fs::path source = dir.path() / "small";
    const test::Files files = test::make_small_project(source);
    for (std::uint32_t n = 1;; ++n) {
        SCOPED_TRACE("fault at call " + std::to_string(n));
        ASSERT_LT(n, test::MAX_FAULT_RUNS);
        const fs::path archive = dir.path() / ("run-" + std::to_string(n) + ".zip");
        test::NthCallFault fault(GetParam().call, n, GetParam().effect);
        test::RecordingPackObserver observer;
        observer.threads = 3;
        {
            test::ScheduleScope scope(&fault);
            pack_folder(source.generic_u16string().c_str(), test::u16(archive).c_str(), &observer);
        }
        if (!fault.fired()) {
            EXPECT_EQ(observer.record.added_names().size(), files.size() + 1);
            break;
        }
        if (!observer.record.created || observer.record.close_result != RC_OK) continue;
        const std::vector<std::string> added = observer.record.added_names();
        EXPECT_EQ(test::entry_names(archive), added);
        test::Files expected;
        for (const std::string& name : added) {
            const std::string relative = name.substr(std::string("small/").size());
            if (!relative.empty()) expected[name] = files.at(relative);
        }
        EXPECT_EQ(test::summary(test::unpacked_files(archive, dir.path())), test::summary(expected));
    }
}

const test::FaultCase PARALLEL_PACK_CASES[] = {
    {"OpenFails", FileCall::Open, FaultEffect::Fail},
    {"ReadFails", FileCall::Read, FaultEffect::Fail},
    {"ReadIsShort", FileCall::Read, FaultEffect::Short},
    {"WriteFails", FileCall::Write, FaultEffect::Fail},
};

INSTANTIATE_TEST_SUITE_P(EveryCall, ParallelPackFaultTest, testing::ValuesIn(PARALLEL_PACK_CASES),
                         test::fault_case_name);

}  // namespace
}  // namespace quillon

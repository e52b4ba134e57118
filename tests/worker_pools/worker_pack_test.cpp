// Packing with workers gives the archive one thread gives, byte for byte, and the same result
// for every file: over many small files, a file whose compressed data outgrow what a worker may
// hold, a large file that several workers compress together, stored and deflated entries, a file
// that cannot be opened, one that vanishes when it is opened and small and large ones whose
// reading fails halfway; and files that deflate does not shrink, stored after one read.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <sstream>

#include "api/pack_folder.h"
#include "faults/fault_test_support.h"
#include "platform/utf8_strings.h"
#include "writer/archive_inspection.h"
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

// A re-pack at every count reads the earlier archive while the folders are searched ahead, takes
// every unchanged entry, lets the earlier archive go while the new one is put in place, and
// writes what the first pack wrote.
TEST(ParallelPackTest, RepackTakesEveryEntryAtEveryCount) {
    test::TempDir dir;
    const fs::path folder = dir.path() / "project";
    test::make_small_project(folder);
    for (int i = 0; i < 40; ++i) {
        test::write_text(folder / ("part" + std::to_string(i % 5)) / ("file" + std::to_string(i) + ".txt"),
                         std::string(200 + i * 37, static_cast<char>('a' + i % 26)));
    }
    // Times well before the earlier archive's, so that none is too recent to trust.
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        if (item.is_regular_file()) {
            ASSERT_TRUE(test::set_fixed_times(item.path()));
        }
    }
    struct CountingObserver : test::RecordingPackObserver {
        void entries_reused(std::uint64_t count) override { reused = count; }
        std::uint64_t reused = 0;
    };
    const fs::path archive = dir.path() / "project.zip";
    // One time for every entry (the folder's own too), so that the archives compare whole; the
    // files' times then tell nothing, and their checksums decide.
    const platform::FileTime fixed = test::as_file_time(test::FIXED_WRITE_TICKS);
    const auto pack = [&](std::uint32_t threads) {
        CountingObserver observer;
        observer.threads = threads;
        observer.fixed_time = &fixed;
        observer.reuse = true;
        observer.checksum = true;
        EXPECT_EQ(pack_folder(folder.generic_u16string().c_str(), test::u16(archive).c_str(), &observer), PACK_DONE);
        return observer.reused;
    };
    ASSERT_EQ(pack(1), 0u);
    const test::Bytes first = test::read_bytes(archive);
    for (const std::uint32_t threads : THREAD_COUNTS) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        EXPECT_EQ(pack(threads), 46u);
        EXPECT_TRUE(test::read_bytes(archive) == first) << "the re-pack differs from the first pack";
    }
}

// How often each file, by its name, was opened and read.
struct FileCalls {
    std::map<std::u16string, int> opens;
    std::map<std::u16string, int> reads;
};

// Counts the opens and reads of each file, on whichever thread makes them.
class ReadCounter final : public platform::FaultSchedule {
public:
    FaultEffect before_call(FileCall call, const char16_t* path) override {
        thread_local std::u16string opened;
        if (call == FileCall::Open) {
            const std::u16string_view whole(path);
            opened = whole.substr(whole.find_last_of(u"/\\") + 1);
        }
        std::lock_guard lock(mutex_);
        if (call == FileCall::Open) ++calls.opens[opened];
        if (call == FileCall::Read) ++calls.reads[opened];
        return FaultEffect::None;
    }
    FileCalls calls;

private:
    std::mutex mutex_;
};

TEST(ParallelPackTest, StoreWhenLargerReadsEachFileOnceAndAgreesAtEveryCount) {
    test::TempDir dir;
    const fs::path folder = dir.path() / "noisy";
    test::write_text(folder / "project.json", "{\"name\": \"noisy\"}\n");
    // Noise within one output buffer and past it, text that shrinks, and noise too large to be
    // decided while it is read (stored all the same).
    test::write_bytes(folder / "small.bin", test::noise(3000, 1));
    test::write_bytes(folder / "medium.bin", test::noise(3 * OUTPUT_BUFFER_SIZE, 2));
    std::string text;
    while (text.size() < 100000) text += "a line that deflate shrinks well\n";
    test::write_text(folder / "text.txt", text);
    test::write_bytes(folder / "large.bin", test::noise(DECIDED_WHILE_READ + 100000, 3));
    const std::map<std::string, std::uint16_t> methods = {{"noisy/small.bin", records::METHOD_STORED},
                                                          {"noisy/medium.bin", records::METHOD_STORED},
                                                          {"noisy/text.txt", records::METHOD_DEFLATED},
                                                          {"noisy/large.bin", records::METHOD_STORED}};
    const platform::FileTime fixed = test::as_file_time(test::FIXED_WRITE_TICKS);
    // One pass over each file: what deflating it without the choice reads.
    const auto pack = [&](std::uint32_t threads, bool store_when_larger, const fs::path& archive) {
        ReadCounter counter;
        test::RecordingPackObserver observer;
        observer.threads = threads;
        observer.fixed_time = &fixed;
        observer.choices.store_when_larger = store_when_larger;
        {
            test::ScheduleScope scope(&counter);
            EXPECT_EQ(pack_folder(folder.generic_u16string().c_str(), test::u16(archive).c_str(), &observer),
                      PACK_DONE);
        }
        return counter.calls;
    };
    const FileCalls one_pass = pack(1, false, dir.path() / "deflated.zip");

    test::Bytes first;
    for (const std::uint32_t threads : {1u, 2u, platform::available_processors()}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const fs::path archive = dir.path() / ("stored-" + std::to_string(threads) + ".zip");
        const FileCalls counted = pack(threads, true, archive);
        for (const char16_t* name : {u"small.bin", u"medium.bin", u"text.txt"}) {
            SCOPED_TRACE(platform::to_utf8(name));
            EXPECT_EQ(counted.opens.at(name), 1);
            EXPECT_EQ(counted.reads.at(name), one_pass.reads.at(name));
        }
        const test::Bytes bytes = test::read_bytes(archive);
        if (first.empty()) first = bytes;
        EXPECT_TRUE(bytes == first) << "the archive differs from one thread's";
        for (const test::CentralView& entry : test::inspect_archive(bytes).central) {
            if (methods.count(entry.name) == 0) continue;
            EXPECT_EQ(entry.method, methods.at(entry.name)) << entry.name;
            if (entry.method == records::METHOD_STORED) {
                EXPECT_EQ(entry.compressed, entry.uncompressed) << entry.name;
            }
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

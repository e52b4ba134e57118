// Unpacking with workers leaves exactly the tree, times and permissions that unpacking in archive
// order on one thread leaves, and reports the same result for every entry: with names given
// twice (the later wins), names that differ only in case (one file where the system folds case),
// a file where a later entry needs a folder and the reverse, damaged and overlapping entries,
// among many plain files.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "api/unpack_archive.h"
#include "faults/fault_test_support.h"
#include "reader/zip_builder.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::BuildEntry;

// A central header's offset of its local header.
constexpr std::size_t CENTRAL_OFFSET_FIELD = 42;
// Read-only: mode 0444.
constexpr std::uint32_t UNIX_FILE_0444 = 0x81240000;

BuildEntry file(const std::string& name, const std::string& text, std::uint16_t method = 8) {
    BuildEntry entry;
    entry.name = name;
    entry.data = test::bytes_of(text);
    entry.method = method;
    return entry;
}

BuildEntry folder(const std::string& name) {
    BuildEntry entry;
    entry.name = name;
    entry.external = test::UNIX_FOLDER_0755;
    return entry;
}

Bytes troubled_archive() {
    std::vector<BuildEntry> entries;
    for (int i = 0; i < 120; ++i) {
        std::ostringstream name;
        std::ostringstream text;
        name << "plain/p" << i % 9 << "/file" << i << ".txt";
        for (int line = 0; line <= i; ++line) text << "entry " << i << " line " << line << "\n";
        entries.push_back(file(name.str(), text.str(), i % 3 == 0 ? 0 : 8));
    }
    entries.push_back(file("twice/a.txt", "the first of two\n"));
    entries.push_back(folder("twice/"));
    entries.push_back(file("twice/a.txt", "the second of two, which stays\n"));
    entries.push_back(file("Case/File.txt", "upper case\n"));
    entries.push_back(file("case/file.TXT", "lower case folder, upper case ending\n"));
    entries.push_back(file("CASE/FILE.TXT", "all upper case\n"));
    entries.push_back(file("spot", "a file where a folder is wanted next\n"));
    entries.push_back(file("spot/inner.txt", "cannot go below a file\n"));
    entries.push_back(file("nest/deep/inner.txt", "its folders come first\n"));
    entries.push_back(file("nest/deep", "a file where a folder already is\n"));
    entries.push_back(folder("nest/"));
    BuildEntry read_only = file("locked/ro.txt", "read-only\n");
    read_only.external = UNIX_FILE_0444;
    entries.push_back(read_only);
    entries.push_back(file("locked/ro.txt", "read-only, given again\n"));
    std::string long_text;
    while (long_text.size() < 200000) long_text += "a longer entry whose data get damaged\n";
    entries.push_back(file("damaged/data.txt", long_text));
    entries.push_back(file("overlap/first.txt", "shared data\n", 0));
    entries.push_back(file("overlap/second.txt", "the local header is given away\n", 0));
    for (int i = 0; i < 40; ++i) {
        std::ostringstream name;
        name << "after/f" << i << ".txt";
        entries.push_back(file(name.str(), name.str() + " comes last\n"));
    }
    const test::BuiltArchive built = test::build_zip(entries);
    Bytes bytes = built.bytes;
    // Damage the middle of the long entry's deflate data.
    const std::size_t damaged = entries.size() - 43;
    bytes = test::mess_with(bytes, (built.data_offsets[damaged] + built.local_offsets[damaged + 1]) / 2,
                            test::bytes_of("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"));
    // The second overlap entry's central record points at the first one's local header.
    const std::size_t second = entries.size() - 41;
    bytes = test::mess_with(bytes, built.central_offsets[second] + CENTRAL_OFFSET_FIELD,
                            test::le32(static_cast<std::uint32_t>(built.local_offsets[second - 1])));
    return bytes;
}

// Everything below root: kind, bytes, modification time and permissions of each path.
std::map<std::string, std::string> tree_of(const fs::path& root) {
    std::map<std::string, std::string> tree;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        const std::u8string relative = item.path().lexically_relative(root).generic_u8string();
        std::ostringstream facts;
        facts << (item.is_directory() ? "folder" : "file") << " perms "
              << static_cast<unsigned>(fs::status(item.path()).permissions());
        if (!item.is_directory()) {
            const Bytes bytes = test::read_bytes(item.path());
            facts << " time " << fs::last_write_time(item.path()).time_since_epoch().count() << " "
                  << std::string(bytes.begin(), bytes.end());
        }
        tree[std::string(relative.begin(), relative.end())] = facts.str();
    }
    return tree;
}

struct UnpackRun {
    std::map<std::string, std::string> tree;
    std::vector<std::string> results;
    std::u16string top_level;
};

// Asked about each existing file: keeps those of odd entries, and notes every question.
class AskingObserver final : public test::RecordingUnpackObserver {
public:
    std::vector<std::int32_t> asked;
    bool replace_existing(const std::u16string&, std::int32_t index, const EntryInfo&) override {
        asked.push_back(index);
        return index % 2 == 0;
    }
};

UnpackRun unpack_with(const fs::path& archive, const fs::path& destination, unsigned threads,
                      AskingObserver* asking = nullptr) {
    fs::create_directories(destination);
    test::RecordingUnpackObserver plain;
    test::RecordingUnpackObserver& observer = asking != nullptr ? *asking : plain;
    observer.threads = threads;
    UnpackRun run;
    run.top_level = unpack_archive(test::u16(archive).c_str(), test::u16(destination).c_str(), &observer);
    for (const test::UnpackedEntry& entry : observer.record.entries) {
        run.results.push_back(entry.name + " " + std::to_string(entry.info_result) + " " +
                              std::to_string(entry.extract_result));
    }
    run.tree = tree_of(destination);
    return run;
}

TEST(ParallelUnpackTest, TreeAndResultsAreThoseOfArchiveOrder) {
    test::TempDir dir;
    const fs::path archive = dir.path() / "troubled.zip";
    test::write_bytes(archive, troubled_archive());
    const UnpackRun single = unpack_with(archive, dir.path() / "one", 1);
    EXPECT_NE(single.tree.at("twice/a.txt").find("which stays"), std::string::npos);
    const auto result_of = [&](const std::string& name) {
        std::string found;
        for (const std::string& line : single.results) {
            if (line.rfind(name + " ", 0) == 0) found = line.substr(name.size() + 1);
        }
        return found;
    };
    EXPECT_EQ(result_of("damaged/data.txt"), "0 " + std::to_string(RC_DATA_FAILED));
    // The entry whose local header another's record points at cannot be described.
    std::ostringstream refused_line;
    refused_line << " " << RC_BAD_ENTRY << " " << RC_BAD_ENTRY;
    const std::string refused = refused_line.str();
    EXPECT_NE(std::find(single.results.begin(), single.results.end(), refused), single.results.end());
    EXPECT_EQ(result_of("spot/inner.txt"), "0 " + std::to_string(RC_CANNOT_OPEN));
    for (const unsigned threads : {2u, 8u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const UnpackRun run = unpack_with(archive, dir.path() / ("threads-" + std::to_string(threads)), threads);
        EXPECT_EQ(run.results, single.results);
        EXPECT_EQ(run.tree, single.tree);
        EXPECT_EQ(run.top_level, single.top_level);
    }
}

TEST(ParallelUnpackTest, UnpackingOverTheSameTreeAgainAsksAndGivesTheSame) {
    test::TempDir dir;
    const fs::path archive = dir.path() / "troubled.zip";
    test::write_bytes(archive, troubled_archive());
    const UnpackRun first = unpack_with(archive, dir.path() / "one", 1);
    const UnpackRun again_single = unpack_with(archive, dir.path() / "one", 1);
    unpack_with(archive, dir.path() / "eight", 8);
    const UnpackRun again_parallel = unpack_with(archive, dir.path() / "eight", 8);
    EXPECT_EQ(again_parallel.results, again_single.results);
    EXPECT_EQ(again_parallel.tree, again_single.tree);
}

TEST(ParallelUnpackTest, ExistingFilesAmongNewOnesAreAskedAboutInArchiveOrder) {
    test::TempDir dir;
    const fs::path archive = dir.path() / "troubled.zip";
    test::write_bytes(archive, troubled_archive());
    // Half the tree is there before: some targets exist, others are new, in every folder.
    const fs::file_time_type before = fs::file_time_type::clock::now();
    const auto half_a_tree = [&](const fs::path& destination) {
        unpack_with(archive, destination, 1);
        int i = 0;
        for (const auto& item : fs::recursive_directory_iterator(destination)) {
            if (!item.is_regular_file() || i++ % 2 != 0) continue;
            test::write_text(item.path(), "there before\n");
            fs::last_write_time(item.path(), before);
        }
        for (const char* gone : {"plain/p1", "plain/p4/file13.txt", "twice/a.txt", "after/f7.txt"}) {
            fs::remove_all(destination / gone);
        }
    };
    half_a_tree(dir.path() / "one");
    half_a_tree(dir.path() / "eight");
    AskingObserver single_observer, parallel_observer;
    const UnpackRun single = unpack_with(archive, dir.path() / "one", 1, &single_observer);
    const UnpackRun parallel = unpack_with(archive, dir.path() / "eight", 8, &parallel_observer);
    EXPECT_FALSE(single_observer.asked.empty());
    EXPECT_EQ(parallel_observer.asked, single_observer.asked);
    EXPECT_EQ(parallel.results, single.results);
    EXPECT_EQ(parallel.tree, single.tree);
    EXPECT_EQ(parallel.top_level, single.top_level);
}

// Keeps the first existing file it is asked about and asks for the unpack to stop there.
class StoppingObserver final : public test::RecordingUnpackObserver {
public:
    int asked = 0;
    bool replace_existing(const std::u16string&, std::int32_t, const EntryInfo&) override {
        ++asked;
        return false;
    }
    bool stop_requested() override { return asked > 0; }
};

TEST(ParallelUnpackTest, NoQuestionFollowsAStop) {
    test::TempDir dir;
    const fs::path archive = dir.path() / "troubled.zip";
    test::write_bytes(archive, troubled_archive());
    for (const unsigned threads : {1u, 8u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const fs::path destination = dir.path() / ("threads-" + std::to_string(threads));
        unpack_with(archive, destination, 1);
        StoppingObserver observer;
        observer.threads = threads;
        unpack_archive(test::u16(archive).c_str(), test::u16(destination).c_str(), &observer);
        EXPECT_EQ(observer.asked, 1);
    }
}

// After one worker finds the disk full, the entries another worker holds are not tried, and
// those of them that come before the full one in archive order are reported as not tried.
TEST(ParallelUnpackTest, EntriesLeftAfterAFullDiskAreReportedNotTried) {
    using platform::FaultEffect;
    using platform::FileCall;
    // The folders "tried" and "full" fall to different ones of two workers.
    std::vector<BuildEntry> entries = {file("tried/empty.txt", ""), file("tried/later.txt", "never written\n"),
                                       file("full/data.txt", "meets the full disk\n")};
    test::TempDir dir;
    const fs::path archive = dir.path() / "two-lanes.zip";
    test::write_bytes(archive, test::build_zip(entries).bytes);
    const fs::path destination = dir.path() / "out";
    fs::create_directories(destination);

    constexpr auto PATIENCE = std::chrono::seconds(20);
    std::mutex mutex;
    std::condition_variable changed;
    bool empty_begun = false;
    bool failed = false;
    bool waited = false;
    // Every write fails as on a full disk, once the empty file's worker has begun it. That worker
    // waits until the write failed (and a while longer, for the failing worker to note it), so
    // that the entry after it in its hands is left.
    test::CallHook hook([&](FileCall call, const std::u16string& path) {
        std::unique_lock lock(mutex);
        if (call == FileCall::Write) {
            changed.wait_for(lock, PATIENCE, [&] { return empty_begun; });
            failed = true;
            changed.notify_all();
            return FaultEffect::Fail;
        }
        if (call == FileCall::Create && path.find(u"tried") != std::u16string::npos && !empty_begun) {
            empty_begun = true;
            changed.notify_all();
            waited = changed.wait_for(lock, PATIENCE, [&] { return failed; });
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        return FaultEffect::None;
    });
    test::RecordingUnpackObserver observer;
    observer.threads = 2;
    {
        test::ScheduleScope scope(&hook);
        unpack_archive(test::u16(archive).c_str(), test::u16(destination).c_str(), &observer);
    }
    ASSERT_TRUE(waited) << "the two folders went to one worker";
    std::vector<std::string> results;
    for (const test::UnpackedEntry& entry : observer.record.entries) {
        results.push_back(entry.name + " " + result_code_name(entry.extract_result));
    }
    EXPECT_EQ(results, (std::vector<std::string>{"tried/empty.txt RC_OK", "tried/later.txt RC_NOT_TRIED",
                                                 "full/data.txt RC_WRITE_FAILED"}));
    EXPECT_FALSE(fs::exists(destination / "tried" / "later.txt"));
}

}  // namespace
}  // namespace quillon

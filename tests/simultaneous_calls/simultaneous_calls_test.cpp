// Packing and unpacking on many threads at once: eight threads each pack their own project
// folder through Quillon::Zip and unpack the archive again, all at the same time, and every
// archive and every unpacked tree is the one a run on a single thread gives. Unpacking
// executables on many threads at once never gives a file or folder a permission that the
// process's umask forbids.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "api/site_fixture.h"
#include "quillon/zip.h"
#include "writer/archive_inspection.h"
#include "zipformat/records.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using Quillon::WideString;
using Quillon::Zip;

constexpr std::size_t THREAD_COUNT = 8;

// prefix followed by the number, built by appending (GCC's -Wrestrict misreads "text" + string).
std::string numbered(const char* prefix, std::size_t number) {
    std::string text(prefix);
    text.append(std::to_string(number));
    return text;
}

WideString wide(const fs::path& path) {
    const std::u16string text = path.generic_u16string();
    return WideString(text.begin(), text.end());
}

// A small project of its own for each seed: text that deflates, noise that does not, an empty
// file, a deep folder and a name outside ASCII, every file with the fixed times.
test::Tree make_project(const fs::path& root, std::uint32_t seed) {
    std::string page;
    for (std::uint32_t i = 0; i < 300 + 40 * seed; ++i) {
        page.append("<li>item ").append(std::to_string(i % (seed + 3))).append("</li>\n");
    }
    const test::Tree tree = {
        {"project.json", test::bytes_of(numbered("{\"seed\": ", seed).append("}\n"))},
        {"index.html", test::bytes_of(page)},
        {"data.bin", test::noise(60000 + 1000 * seed, seed)},
        {"empty.txt", {}},
        {"a/b/c/leaf.txt", test::bytes_of(numbered("leaf ", seed).append("\n"))},
        {"caf\xC3\xA9.txt", test::bytes_of("accented\n")},
    };
    for (const auto& [name, content] : tree) {
        const fs::path path = root / fs::path(std::u8string(name.begin(), name.end()));
        test::write_bytes(path, content);
        test::set_fixed_times(path);
    }
    return tree;
}

// The archive with the times that do not come from the files' fixed times zeroed: the folder
// entry's (the time of packing), and every entry's access time. Reading a file may move its
// access time (relatime updates it while it is not later than the change time, which setting
// the times made "now"), so two runs can see different ones. The folder entry comes first,
// locally and in the central directory.
test::Bytes without_moving_times(test::Bytes archive) {
    const test::ArchiveView view = test::inspect_archive(archive);
    const auto zero = [&archive](std::size_t at, std::size_t count) {
        std::fill_n(archive.begin() + static_cast<std::ptrdiff_t>(at), count, std::uint8_t{0});
    };
    constexpr std::size_t DOS_TIME_AND_DATE = 4;
    constexpr std::size_t ACCESS_TIME_AT = 9;  // in the local "UT" field: id, size, flags, write time
    constexpr std::size_t UNIX_TIME = 4;
    zero(records::local::DOS_TIME_AT, DOS_TIME_AND_DATE);
    zero(records::local::FIXED_SIZE + view.local[0].name_length, view.local[0].extra_length);
    for (std::size_t i = 1; i < view.central.size(); ++i) {
        const std::size_t extra = view.local[i].data_offset - view.local[i].extra_length;
        if (view.local[i].extra_length >= ACCESS_TIME_AT + UNIX_TIME) zero(extra + ACCESS_TIME_AT, UNIX_TIME);
    }
    const std::size_t central = view.end.directory_offset;
    zero(central + records::central::DOS_TIME_AT, DOS_TIME_AND_DATE);
    zero(central + records::central::FIXED_SIZE + view.central[0].name_length, view.central[0].extra_length);
    return archive;
}

// What one pack and unpack gave.
struct Outcome {
    std::int32_t packed = -1;
    WideString top;
    test::Bytes archive;
    test::Tree tree;
    std::map<std::string, std::int64_t> write_times;
};

Outcome pack_and_unpack(const fs::path& folder, const fs::path& work) {
    Outcome outcome;
    const fs::path archive = work / "project.zip";
    const fs::path destination = work / "out";
    fs::create_directories(destination);
    outcome.packed = Zip::ZipDirectory(wide(folder), wide(archive));
    outcome.top = Zip::UnzipFile(wide(archive), wide(destination));
    outcome.archive = test::read_bytes(archive);
    const fs::path unpacked = destination / folder.filename();
    if (fs::exists(unpacked)) outcome.tree = test::tree_of(unpacked);
    for (const auto& [name, content] : outcome.tree) {
        outcome.write_times[name] = test::write_time_of(unpacked / fs::path(std::u8string(name.begin(), name.end())));
    }
    return outcome;
}

TEST(SimultaneousCallsTest, EightThreadsPackAndUnpackAsOneThreadDoes) {
    test::TempDir dir;
    std::array<fs::path, THREAD_COUNT> folders;
    std::array<test::Tree, THREAD_COUNT> trees;
    for (std::size_t i = 0; i < THREAD_COUNT; ++i) {
        folders[i] = dir.path() / numbered("site", i);
        trees[i] = make_project(folders[i], static_cast<std::uint32_t>(i));
    }

    std::array<Outcome, THREAD_COUNT> sequential;
    for (std::size_t i = 0; i < THREAD_COUNT; ++i) {
        sequential[i] = pack_and_unpack(folders[i], dir.path() / numbered("sequential", i));
    }

    std::array<Outcome, THREAD_COUNT> concurrent;
    std::atomic<std::size_t> ready{0};
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < THREAD_COUNT; ++i) {
        threads.emplace_back([&, i] {
            // Every thread starts its work only when all of them exist.
            ready.fetch_add(1);
            while (ready.load() < THREAD_COUNT) std::this_thread::yield();
            concurrent[i] = pack_and_unpack(folders[i], dir.path() / numbered("concurrent", i));
        });
    }
    for (std::thread& thread : threads) thread.join();

    for (std::size_t i = 0; i < THREAD_COUNT; ++i) {
        SCOPED_TRACE(numbered("folder ", i));
        const Outcome& alone = sequential[i];
        const Outcome& together = concurrent[i];
        EXPECT_EQ(alone.packed, 0);
        EXPECT_EQ(together.packed, 0);
        EXPECT_EQ(alone.top, wide(folders[i].filename()));
        EXPECT_EQ(together.top, alone.top);
        EXPECT_EQ(alone.tree, trees[i]);
        EXPECT_EQ(together.tree, alone.tree);
        EXPECT_EQ(together.write_times, alone.write_times);
        EXPECT_EQ(alone.write_times.at("data.bin"), test::FIXED_WRITE_UNIX);
        const test::Bytes a = without_moving_times(together.archive), b = without_moving_times(alone.archive);
        const auto differ = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
        EXPECT_TRUE(a == b) << "the archives differ, first at byte " << (differ.first - a.begin()) << " of "
                            << a.size();
    }
}

// Restores the process's file-creation mask when the test ends.
class CreationMask {
public:
    explicit CreationMask(unsigned mask) : set_(test::set_file_creation_mask(mask, &previous_)) {}
    ~CreationMask() {
        unsigned ignored = 0;
        if (set_) test::set_file_creation_mask(previous_, &ignored);
    }
    CreationMask(const CreationMask&) = delete;
    CreationMask& operator=(const CreationMask&) = delete;
    bool set() const { return set_; }

private:
    unsigned previous_ = 0;
    bool set_;
};

TEST(SimultaneousCallsTest, ParallelUnpackingOfExecutablesKeepsToTheUmask) {
    constexpr unsigned UMASK = 022;
    constexpr std::size_t SCRIPTS = 120;
    constexpr std::size_t ROUNDS = 4;
    CreationMask mask(UMASK);
    if (!mask.set()) GTEST_SKIP() << "this platform has no umask";
    test::TempDir dir;
    const fs::path project = dir.path() / "tools";
    test::write_text(project / "project.json", "{}\n");
    for (std::size_t i = 0; i < SCRIPTS; ++i) {
        const fs::path script = project / numbered("bin/run", i);
        test::write_text(script, "#!/bin/sh\n");
        fs::permissions(script, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    }
    const fs::path archive = dir.path() / "tools.zip";
    ASSERT_EQ(Zip::ZipDirectory(wide(project), wide(archive)), 0);

    // Every thread unpacks its copies while the others make files executable.
    std::atomic<std::size_t> ready{0};
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < THREAD_COUNT; ++t) {
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < THREAD_COUNT) std::this_thread::yield();
            for (std::size_t round = 0; round < ROUNDS; ++round) {
                Zip::UnzipFile(wide(archive), wide(dir.path() / numbered("out", t * ROUNDS + round)));
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    const fs::perms forbidden = fs::perms::group_write | fs::perms::others_write;
    std::size_t items = 0, executables = 0, too_open = 0;
    fs::path first_too_open;
    for (std::size_t copy = 0; copy < THREAD_COUNT * ROUNDS; ++copy) {
        for (const fs::directory_entry& item : fs::recursive_directory_iterator(dir.path() / numbered("out", copy))) {
            const fs::perms permissions = item.symlink_status().permissions();
            if ((permissions & forbidden) != fs::perms::none && too_open++ == 0) first_too_open = item.path();
            ++items;
            if ((permissions & fs::perms::others_exec) != fs::perms::none) ++executables;
        }
    }
    EXPECT_EQ(too_open, 0u) << "writable by group or others, the first: " << first_too_open;
    // Each copy: the folder "tools", its "bin", project.json and the scripts, and every script and
    // folder may be run or entered by everyone, as the umask allows.
    EXPECT_EQ(items, THREAD_COUNT * ROUNDS * (SCRIPTS + 3));
    EXPECT_EQ(executables, THREAD_COUNT * ROUNDS * (SCRIPTS + 2));
}

}  // namespace
}  // namespace quillon

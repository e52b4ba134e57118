// Shared by the fault tests: schedules for the platform's fault seam, observers that record what
// packing and unpacking answered for each entry, and the checks of the archives left on disk.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "api/pack_caller.h"
#include "api/unpack_caller.h"
#include "platform/fault_injection.h"
#include "support/schedule_scope.h"
#include "support/test_support.h"

namespace quillon::test {

// More calls of one kind than packing or unpacking the small project makes, so a fault loop
// that never ends fails.
constexpr std::uint32_t MAX_FAULT_RUNS = 400;

// One row of a fault loop's table: which call meets the fault, and how.
struct FaultCase {
    const char* label;
    platform::FileCall call;
    platform::FaultEffect effect;
};

// The test name of a FaultCase row.
inline std::string fault_case_name(const testing::TestParamInfo<FaultCase>& info) { return info.param.label; }

// Makes the nth call (counted from 1) of one kind take effect; every other call runs as usual.
// Calls may come from several threads (workers run under the schedule of the thread that
// started them); then which call is the nth depends on how the threads met.
class NthCallFault : public platform::FaultSchedule {
public:
    NthCallFault(platform::FileCall call, std::uint32_t nth, platform::FaultEffect effect)
        : call_(call), nth_(nth), effect_(effect) {}
    platform::FaultEffect before_call(platform::FileCall call, const char16_t* path) override;
    bool fired() const { return fired_; }

private:
    platform::FileCall call_;
    std::uint32_t nth_;
    platform::FaultEffect effect_;
    std::atomic<std::uint32_t> calls_ = 0;
    std::atomic<bool> fired_ = false;
};

// A schedule that hands every call to a function, for tests that change the tree under a call.
class CallHook : public platform::FaultSchedule {
public:
    using Hook = std::function<platform::FaultEffect(platform::FileCall, const std::u16string& path)>;
    explicit CallHook(Hook hook) : hook_(std::move(hook)) {}
    platform::FaultEffect before_call(platform::FileCall call, const char16_t* path) override {
        return hook_(call, path != nullptr ? std::u16string(path) : std::u16string());
    }

private:
    Hook hook_;
};

// Relative path ("/" separators) → content.
using Files = std::map<std::string, Bytes>;

// A small project folder at root: text to deflate over several buffers, bytes kept stored, an
// empty file and nested folders. Returns what it wrote.
Files make_small_project(const fs::path& root);

// One line per file: its path, size and a digest of its bytes, for failures that stay readable.
std::string summary(const Files& files);

// Whether the run's fault has happened yet; never, for runs without one.
using FaultFired = std::function<bool()>;

// What pack_folder told its observer.
struct PackedEntry {
    std::string name;  // as the archive stores it: "/" separators, folders with a trailing "/"
    ResultCode result;
    bool after_fault;  // the fault had happened when the add ended
};
struct PackRecord {
    bool created = false;
    bool complete = false;
    std::size_t listed = 0;
    std::vector<std::string> passed_over;  // folders the walk passed over, "/" separators
    std::vector<PackedEntry> entries;
    bool closed = false;
    ResultCode close_result = RC_OK;

    // The names of the entries whose adds succeeded, in order.
    std::vector<std::string> added_names() const;
};

class RecordingPackObserver : public PackCaller {
public:
    explicit RecordingPackObserver(FaultFired fired = [] { return false; }) : fired_(std::move(fired)) {}
    // Asked before each file; the default includes every file.
    std::function<bool(const std::u16string& path)> include = [](const std::u16string&) { return true; };
    PackRecord record;

    void archive_created(bool created) override { record.created = created; }
    void folder_passed_over(const std::u16string& path, std::uint32_t) override;
    void files_listed(std::size_t count, bool complete) override {
        record.listed = count;
        record.complete = complete;
    }
    bool include_file(const std::u16string& path, const std::u16string&) override { return include(path); }
    void entry_added(const std::u16string& path, const std::u16string& name, ResultCode result) override;
    void archive_closed(ResultCode result) override {
        record.closed = true;
        record.close_result = result;
    }

private:
    FaultFired fired_;
};

// What unpack_archive told its observer.
struct UnpackedEntry {
    std::string name;
    ResultCode info_result;
    ResultCode extract_result;
    bool fault_during;  // the fault happened while this entry was described or extracted
};
struct UnpackRecord {
    bool opened = false;
    std::int32_t count = 0;
    bool fault_before_entries = false;
    std::vector<UnpackedEntry> entries;
};

class RecordingUnpackObserver : public UnpackCaller {
public:
    explicit RecordingUnpackObserver(FaultFired fired = [] { return false; }) : fired_(std::move(fired)) {}
    UnpackRecord record;

    void archive_opened(std::int32_t count) override;
    void entry_extracted(std::int32_t index, const EntryInfo& info, bool encrypted, ResultCode info_result,
                         ResultCode extract_result, const char* damage) override;

private:
    FaultFired fired_;
    bool seen_ = false;
};

// An archive left on disk and what it must hold: its entry names in order, each with the file
// that holds the entry's expected bytes (an empty path for a folder entry).
struct ExpectedArchive {
    fs::path archive;
    std::vector<std::pair<std::string, fs::path>> entries;
};

// unzip -t and Python's zipfile on every archive: names in order, CRC-32s, and bytes equal to
// the files given. Returns what they found wrong, "" for nothing (also where no command runs).
std::string peer_problems(const std::vector<ExpectedArchive>& archives);

// The entry names of the archive at path, in central directory order, read by the test's own
// record parser.
std::vector<std::string> entry_names(const fs::path& archive);

// Unpacks the archive with the library into a fresh folder below scratch and gives every file
// below that folder, by path relative to it.
Files unpacked_files(const fs::path& archive, const fs::path& scratch);

// Runs a DISABLED_ test of this program in a child process under the shell prefix (ulimit,
// flock), with QUILLON_FAULT_CHILD set to folder. True when the child's tests passed.
bool run_child_test(const std::string& prefix, const std::string& test_filter, const fs::path& folder);

// What the child test run in folder printed.
std::string child_log(const fs::path& folder);

// The folder the parent gave a child test, or empty outside one.
fs::path child_folder();

}  // namespace quillon::test

// Schedules, recording observers and archive checks of the fault tests.
#include "faults/fault_test_support.h"

#include <cstdlib>
#include <fstream>

#include "api/unpack_archive.h"
#include "writer/archive_inspection.h"
#include "writer/writer_test_support.h"

#ifndef QUILLON_ARCHIVE_CHECKER
#error "QUILLON_ARCHIVE_CHECKER names the peers' check script"
#endif

namespace quillon::test {

// Gives the fault tests a one-shot fault, a sample project, recorders of each entry's outcome,
// archive checks and a way to rerun the test program as a child. The recorders ask a
// caller-supplied function whether the fault has fired and store the answer beside each result, so
// a test can tell entries before the fault from later ones. Recorded pack names and unpacked paths
// both use "/", which keeps them comparable. A child gets its folder through an environment
// variable and leaves its output there in child.log.
platform::FaultEffect NthCallFault::before_call(platform::FileCall call, const char16_t*) {
    // The order of the tests matters: calls of another kind, or after the fault, never advance the
    // count. With nth_ 3, two matching calls pass and the third gets the effect. The atomic
    // increment gives each thread its own number, so only one can match.
    if (call != call_ || fired_ || ++calls_ != nth_) return platform::FaultEffect::None;
    fired_ = true;
    return effect_;
}

Files make_small_project(const fs::path& root) {
    std::string text;
    for (int i = 0; text.size() < 40000; ++i) text += "line " + std::to_string(i % 97) + " of the notes\n";
    const Files files = {
        {"project.json", bytes_of("{\"name\": \"small\"}\n")},
        {"notes.txt", bytes_of(text)},
        {"bundle.zip", noise(20000, 1)},
        {"empty.txt", {}},
        {"sub/inner.txt", bytes_of("inner\n")},
        {"sub/deeper/data.bin", noise(30000, 2)},
    };
    for (const auto& [name, content] : files) write_bytes(root / name, content);
    return files;
}

std::string summary(const Files& files) {
    constexpr std::uint64_t FNV_OFFSET = 0xCBF29CE484222325;
    constexpr std::uint64_t FNV_PRIME = 0x100000001B3;
    std::string text;
    for (const auto& [name, content] : files) {
        std::uint64_t digest = FNV_OFFSET;
        // FNV-1a: xor first, then multiply, wrapping modulo 2^64. An empty file keeps the offset
        // basis as its digest.
        for (const std::uint8_t byte : content) digest = (digest ^ byte) * FNV_PRIME;
        text += name + " " + std::to_string(content.size()) + " " + std::to_string(digest) + "\n";
    }
    return text;
}

std::vector<std::string> PackRecord::added_names() const {
    std::vector<std::string> names;
    for (const PackedEntry& entry : entries) {
        if (entry.result == RC_OK) names.push_back(entry.name);
    }
    return names;
}

void RecordingPackObserver::entry_added(const std::u16string& path, const std::u16string& name, ResultCode result) {
    std::string stored = utf8(name);
    for (char& c : stored) {
        if (c == '\\') c = '/';
    }
    // An empty path marks a folder entry; the slash is added only if missing, so "near" and
    // "near/" both become "near/".
    if (path.empty() && (stored.empty() || stored.back() != '/')) stored += '/';
    record.entries.push_back({stored, result, fired_()});
}

void RecordingPackObserver::folder_passed_over(const std::u16string& path, std::uint32_t) {
    std::string shown = utf8(path);
    for (char& c : shown) {
        if (c == '\\') c = '/';
    }
    record.passed_over.push_back(shown);
}

void RecordingUnpackObserver::archive_opened(std::int32_t count) {
    record.opened = true;
    record.count = count;
    record.fault_before_entries = fired_();
    // A fault that fired before the first entry counts as seen, so it is not blamed on that entry.
    seen_ = record.fault_before_entries;
}

void RecordingUnpackObserver::entry_extracted(std::int32_t, const EntryInfo& info, bool, ResultCode info_result,
                                              ResultCode extract_result, const char*) {
    const bool fired = fired_();
    // Only the change from not fired to fired marks an entry: answers of false, true, true give
    // false, true, false.
    record.entries.push_back({utf8(info.name), info_result, extract_result, fired && !seen_});
    seen_ = fired;
}

std::string peer_problems(const std::vector<ExpectedArchive>& archives) {
    if (!can_run_commands() || !have_program("python3") || archives.empty()) return "";
    TempDir dir;
    const fs::path manifest = dir.path() / "manifest.tsv";
    {
        // The inner scope closes the stream, so the manifest is flushed before the script reads
        // it.
        std::ofstream out(manifest, std::ios::binary);
        for (const ExpectedArchive& expected : archives) {
            out << "archive\t" << expected.archive.string() << '\n';
            for (const auto& [name, source] : expected.entries)
                out << "entry\t" << name << '\t' << source.string() << '\n';
        }
    }
    // Error output is merged in, so a script that crashes yields text rather than an empty,
    // passing answer.
    return command_output("python3 " + shell_quote(QUILLON_ARCHIVE_CHECKER) + " " + shell_quote(manifest.string()) +
                          " 2>&1");
}

std::vector<std::string> entry_names(const fs::path& archive) {
    std::vector<std::string> names;
    for (const CentralView& central : inspect_archive(read_bytes(archive)).central) names.push_back(central.name);
    return names;
}

Files unpacked_files(const fs::path& archive, const fs::path& scratch) {
    static int serial = 0;
    const fs::path destination = scratch / ("unpacked-" + std::to_string(++serial));
    fs::create_directories(destination);
    unpack_archive(u16(archive).c_str(), u16(destination).c_str());
    Files files;
    for (const auto& item : fs::recursive_directory_iterator(destination)) {
        // Folders are skipped, so an empty one leaves no trace in the result.
        if (!item.is_regular_file()) continue;
        const std::u8string relative = item.path().lexically_relative(destination).generic_u8string();
        files[std::string(relative.begin(), relative.end())] = read_bytes(item.path());
    }
    fs::remove_all(destination);
    return files;
}

bool run_child_test(const std::string& prefix, const std::string& test_filter, const fs::path& folder) {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) return false;
    // Using env makes the assignment work both after "ulimit ...;" and as the command that flock
    // runs.
    const std::string command = prefix + " env QUILLON_FAULT_CHILD=" + shell_quote(folder.string()) + " " +
                                shell_quote(self.string()) +
                                " --gtest_also_run_disabled_tests --gtest_filter=" + test_filter + " >" +
                                shell_quote((folder / "child.log").string()) + " 2>&1";
    return run_command(command) == 0;
}

std::string child_log(const fs::path& folder) {
    const Bytes log = read_bytes(folder / "child.log");
    return std::string(log.begin(), log.end());
}

fs::path child_folder() {
    const char* folder = std::getenv("QUILLON_FAULT_CHILD");
    // A path must not be built from a null pointer, hence the check for an unset variable.
    return folder != nullptr ? fs::path(folder) : fs::path();
}

}  // namespace quillon::test

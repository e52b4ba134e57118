// The peers' archives and the comparison with the fixture folder.
#include "interop/peer_archive.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>

namespace quillon::test {
namespace {

// DOS times hold even seconds only.
constexpr auto TIME_TOLERANCE = std::chrono::seconds(2);

// The key of an item in a tree: its path below root with forward slashes on every platform. Two
// trees under different roots thus give equal keys, as root/sub/a.txt gives "sub/a.txt" in both.
std::string relative_name(const fs::path& path, const fs::path& root) {
    const std::u8string name = path.lexically_relative(root).generic_u8string();
    // A u8string does not convert to std::string, so its UTF-8 bytes are copied one by one.
    return std::string(name.begin(), name.end());
}

// Walks the whole tree below root, files and folders alike; root itself gets no key. A root that
// does not exist throws from the iterator.
std::map<std::string, fs::path> listing(const fs::path& root) {
    std::map<std::string, fs::path> items;
    for (const auto& item : fs::recursive_directory_iterator(root))
        items[relative_name(item.path(), root)] = item.path();
    return items;
}

}  // namespace

const std::vector<PeerArchive>& peer_archives() {
    // Built at the first call and kept until the program ends, so the returned reference stays
    // valid and does not depend on the order of static initialization.
    static const std::vector<PeerArchive> archives = {
        {"stored-zip.zip", "zip", true},
        {"deflated-zip.zip", "zip", true},
        {"nofolders-zip.zip", "zip", false},
        {"comment-zip.zip", "zip", true},
        {"stub-unadjusted-zip.zip", "zip", true},
        {"stub-adjusted-zip.zip", "zip", true},
        {"deflated-python.zip", "python3", true},
        {"stored-python.zip", "python3", true},
        {"stream-python.zip", "python3", true},
        {"bsdtar.zip", "bsdtar", true},
        {"7zip.zip", "7zz", true},
        {"zip64-zip.zip", "zip", true},
        {"stub-zip64-zip.zip", "zip", true},
        {"zip64-python.zip", "python3", true},
        {"zip64-bsdtar.zip", "bsdtar", true},
    };
    return archives;
}

fs::path peer_archive_path(const PeerArchive& archive) {
    const fs::path path = test_data_dir() / "peers" / archive.file;
    // The empty path is the only signal here; the calling test must check it and skip itself.
    if (!fs::exists(path)) return {};
    return path;
}

fs::path fixture_site() { return test_data_dir() / "fixture" / "site"; }

fs::path kinds_folder() { return test_data_dir() / "kinds"; }

void expect_same_tree(const fs::path& unpacked, bool folders_only) {
    const auto expected = listing(fixture_site());
    const auto actual = listing(unpacked);
    // With nothing in the fixture the loop below would compare nothing and pass.
    ASSERT_FALSE(expected.empty());
    for (const auto& [name, path] : expected) {
        SCOPED_TRACE(name);
        const auto found = actual.find(name);
        // Only files are handled here; a folder goes on to the checks below, so it must still
        // exist.
        if (folders_only && !fs::is_directory(path)) {
            EXPECT_EQ(found, actual.end()) << "a file was made for an entry that could not be decrypted";
            continue;
        }
        // Must be fatal, because the next lines dereference found.
        ASSERT_NE(found, actual.end()) << "missing after unpacking";
        ASSERT_EQ(fs::is_directory(path), fs::is_directory(found->second));
        // Folders are compared by presence and kind only, not by time.
        if (fs::is_directory(path)) continue;
        // Comparing inside EXPECT_TRUE keeps whole file contents out of the failure message.
        EXPECT_TRUE(read_bytes(found->second) == read_bytes(path)) << "bytes differ";
        const auto difference = fs::last_write_time(found->second) - fs::last_write_time(path);
        EXPECT_LE(std::chrono::abs(difference), TIME_TOLERANCE)
            << "times differ by " << std::chrono::duration_cast<std::chrono::seconds>(difference).count() << " s";
    }
    // The loop above sees only names the fixture has; this one catches extra items.
    for (const auto& [name, path] : actual) EXPECT_TRUE(expected.count(name)) << "unexpected " << name;
}

std::string parameter_name(const PeerArchive& archive) {
    std::string name;
    // Stops at the first dot and drops hyphens, since googletest takes only letters, digits and
    // underscores here: "stub-zip64-zip.zip" becomes "stubzip64zip". Names within one suite must
    // stay distinct after this.
    for (const char* c = archive.file; *c != '\0' && *c != '.'; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
    }
    return name;
}

}  // namespace quillon::test

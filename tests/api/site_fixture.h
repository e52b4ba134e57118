// A project folder for packing tests, and what a folder tree holds, for comparing it with what
// an archive unpacks to.
#pragma once

#include <map>
#include <string>

#include "support/test_support.h"
#include "writer/writer_test_support.h"

namespace quillon::test {

// Relative path (UTF-8, "/" separators) → content.
using Tree = std::map<std::string, Bytes>;

// Text, binary, empty and already-compressed files, deep and empty sub-folders, names outside
// ASCII and one file of a few megabytes; every file with the fixed times.
inline Tree make_site(const fs::path& root) {
    std::string page;
    for (int i = 0; i < 400; ++i) {
        page.append("<p>paragraph ").append(std::to_string(i % 13)).append(" of the page</p>\n");
    }
    Bytes large = noise(1 << 20, 11);
    const Bytes text = bytes_of(page);
    for (int i = 0; large.size() < 3u * 1024 * 1024; ++i) large.insert(large.end(), text.begin(), text.end());

    const Tree tree = {
        {"project.json", bytes_of("{\"name\": \"site\"}\n")},
        {"index.html", text},
        {"css/main.css", bytes_of("body { margin: 0 }\n")},
        {"images/logo.bin", noise(70000, 5)},
        {"empty.txt", {}},
        {"bundle.zip", noise(3000, 6)},
        {"logs/old.gz", noise(100, 7)},
        {"deep/a/b/c/d/e/f/g/deep.txt", bytes_of("deep\n")},
        {"caf\xC3\xA9.txt", bytes_of("accented\n")},
        {"\xE6\x97\xA5\xE6\x9C\xAC/\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB.txt", bytes_of("japanese\n")},
        {"large.bin", large},
    };
    for (const auto& [name, content] : tree) {
        const fs::path path = root / fs::path(std::u8string(name.begin(), name.end()));
        write_bytes(path, content);
        set_fixed_times(path);
    }
    fs::create_directories(root / "empty-folder" / "inner");
    return tree;
}

// Every file below root, by relative path.
inline Tree tree_of(const fs::path& root) {
    Tree tree;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        if (!item.is_regular_file()) continue;
        const std::u8string relative = item.path().lexically_relative(root).generic_u8string();
        tree[std::string(relative.begin(), relative.end())] = read_bytes(item.path());
    }
    return tree;
}

// Seconds since 1970 of a file's last write, as the platform reports it.
inline std::int64_t write_time_of(const fs::path& path) { return unix_of(information_of(path).write_time); }

}  // namespace quillon::test

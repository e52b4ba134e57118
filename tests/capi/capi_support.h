// What the tests of the C and C++ interfaces share: a small project folder with one file large
// enough for progress within it, UTF-8 paths, and the archives the reader tests build.
#pragma once

#include <string>

#include "reader/zip_builder.h"
#include "support/test_support.h"

namespace quillon::test {

// Large enough that reading it takes several chunks (and several MiB of progress).
inline constexpr std::size_t LARGE_FILE_SIZE = 5u << 20;

// The path as the C interface takes it.
inline std::string u8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// site/ with project.json, index.html, css/main.css and, when asked, big.bin; files in the
// order the walk lists them.
inline fs::path make_project(const fs::path& parent, bool with_large_file = false) {
    const fs::path site = parent / "site";
    write_text(site / "project.json", "{\"name\": \"site\"}\n");
    write_text(site / "index.html", "<html>hello</html>\n");
    write_text(site / "css" / "main.css", "body { margin: 0 }\n");
    if (with_large_file) write_bytes(site / "big.bin", random_bytes(LARGE_FILE_SIZE, 3));
    return site;
}

}  // namespace quillon::test

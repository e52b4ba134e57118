// What the fuzz targets share: stopping the run with a message when a property fails, and
// walking an entry name's parts the way a file system resolves them.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace quillon::fuzz {

// Ends the run as a crash, so that libFuzzer keeps the input that broke the property.
[[noreturn]] inline void property_failed(const char* property, const std::string& detail) {
    std::fprintf(stderr, "property failed: %s: %s\n", property, detail.c_str());
    std::abort();
}

// A name whose last part is ".." is the one kind the reader's rules keep although it can name
// the base folder's parent ("..", ".\.."). Extraction cannot write through it: that folder
// exists, and a file cannot be created over a folder. The name without that last part.
inline std::string without_final_parent(const std::string& path) {
    const bool final_parent = path.size() >= 2 && path.compare(path.size() - 2, 2, "..") == 0 &&
                              (path.size() == 2 || path[path.size() - 3] == '/' || path[path.size() - 3] == '\\');
    return final_parent ? path.substr(0, path.size() - 2) : path;
}

// The parts of a relative path (UTF-8), split at "/" and "\" (both separate on every platform),
// with empty and "." parts left out and each ".." taking back the part before it. False when a
// ".." would climb above the start, that is, out of the folder the path is joined to.
inline bool resolve_below(const std::string& path, std::vector<std::string>* parts) {
    parts->clear();
    std::string part;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/' && path[i] != '\\') {
            part += path[i];
            continue;
        }
        if (part == "..") {
            if (parts->empty()) return false;
            parts->pop_back();
        } else if (!part.empty() && part != ".") {
            parts->push_back(part);
        }
        part.clear();
    }
    return true;
}

}  // namespace quillon::fuzz

// Sorting a walk's file list by entry name, a folder's run of files at a time.
#include "api/name_order.h"

#include <algorithm>
#include <utility>

#include "platform/platform.h"

namespace quillon {
namespace {

using platform::is_path_separator;
using platform::PATH_SEPARATORS;

// True when a and b, whose last parts begin at start, lie in one folder (separators alike).
bool same_folder(std::u16string_view a, std::u16string_view b, std::size_t start) {
    if (a.substr(0, start) == b.substr(0, start)) return true;
    for (std::size_t i = 0; i < start; ++i) {
        if (a[i] != b[i] && !(is_path_separator(a[i]) && is_path_separator(b[i]))) return false;
    }
    return true;
}

// A run of files of one folder: files[begin] to files[end - 1], whose last parts begin at
// name_start.
struct Run {
    std::size_t begin;
    std::size_t end;
    std::size_t name_start;
};

}  // namespace

bool comes_before(std::u16string_view a, std::u16string_view b) {
    const std::size_t common = std::min(a.size(), b.size());
    std::size_t differ = 0;
    while (differ < common &&
           (a[differ] == b[differ] || (is_path_separator(a[differ]) && is_path_separator(b[differ])))) {
        ++differ;
    }
    std::size_t start = differ;
    while (start > 0 && !is_path_separator(a[start - 1])) --start;
    const std::size_t a_end = a.find_first_of(PATH_SEPARATORS, start);
    const std::size_t b_end = b.find_first_of(PATH_SEPARATORS, start);
    const bool a_file = a_end == std::u16string_view::npos;
    const bool b_file = b_end == std::u16string_view::npos;
    if (a_file != b_file) return a_file;
    return a.substr(start, a_file ? a_end : a_end - start) < b.substr(start, b_file ? b_end : b_end - start);
}

void sort_in_name_order(std::vector<std::u16string>& files, std::size_t inside) {
    const auto before = [inside](const std::u16string& a, const std::u16string& b) {
        return comes_before(std::u16string_view(a).substr(inside), std::u16string_view(b).substr(inside));
    };
    std::vector<Run> runs;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::size_t start = platform::last_part_start(files[i]);
        if (i > 0 && runs.back().name_start == start && same_folder(files[i - 1], files[i], start)) {
            runs.back().end = i + 1;
        } else {
            runs.push_back({i, i + 1, start});
        }
    }
    // Within a run only the last parts differ, and files compare by their code units.
    for (const Run& run : runs) {
        const auto by_name = [&run](const std::u16string& a, const std::u16string& b) {
            return std::u16string_view(a).substr(run.name_start) < std::u16string_view(b).substr(run.name_start);
        };
        const auto first = files.begin() + static_cast<std::ptrdiff_t>(run.begin);
        const auto last = files.begin() + static_cast<std::ptrdiff_t>(run.end);
        if (!std::is_sorted(first, last, by_name)) std::sort(first, last, by_name);
    }
    std::sort(runs.begin(), runs.end(),
              [&](const Run& a, const Run& b) { return before(files[a.begin], files[b.begin]); });
    // Sorted so, the runs of one folder (which no walk gives) stand side by side: their files
    // interleave, and then the whole list is sorted instead.
    for (std::size_t i = 1; i < runs.size(); ++i) {
        const Run& a = runs[i - 1];
        const Run& b = runs[i];
        if (a.name_start == b.name_start && same_folder(files[a.begin], files[b.begin], a.name_start)) {
            std::sort(files.begin(), files.end(), before);
            return;
        }
    }
    std::vector<std::u16string> sorted;
    sorted.reserve(files.size());
    for (const Run& run : runs) {
        for (std::size_t i = run.begin; i < run.end; ++i) sorted.push_back(std::move(files[i]));
    }
    files = std::move(sorted);
}

}  // namespace quillon

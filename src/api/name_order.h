// The name order of a sorted pack: the walk's file list put in the order of the entry names.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

// Name order of two paths below one folder: at the first part where they differ, a file (the
// last part) comes before a folder, and otherwise the parts compare by code units ("/" and
// "\" separate alike).
bool comes_before(std::u16string_view a, std::u16string_view b);

// Sorts files, each the folder path (inside - 1 units) and a separator followed by a path
// below it, by comes_before of the paths below the folder. The walk lists each folder's files
// together, so the list is sorted as runs of one folder each: every run on its own (as a folder
// search yields its names, often sorted already), then the runs by their first files, since
// the runs of two different folders never interleave. Any list comes out sorted the same.
void sort_in_name_order(std::vector<std::u16string>& files, std::size_t inside);

}  // namespace quillon

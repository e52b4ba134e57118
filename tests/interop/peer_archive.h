// The archives the peers wrote of the fixture folder (see make-peer-archives.sh), and comparing
// an unpacked folder with the fixture.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace quillon::test {

struct PeerArchive {
    const char* file;      // below test_data_dir()/peers
    const char* producer;  // the peer that writes it, for the skip message
    bool folder_entries;   // the archive holds entries for its folders
};

inline void PrintTo(const PeerArchive& archive, std::ostream* out) { *out << archive.file; }

// Every archive the fixture script makes, with and without folder entries.
const std::vector<PeerArchive>& peer_archives();

// The archive's path; skips the running test (returns an empty path) when it was not made.
fs::path peer_archive_path(const PeerArchive& archive);

// The fixture folder that was packed as "site".
fs::path fixture_site();

// The folder holding the folders that make-kind-archives.sh packed.
fs::path kinds_folder();

// Compares unpacked (the "site" folder unpacked) with the fixture: the same files and folders,
// the same bytes, modification times within 2 seconds; with folders_only, the same folders and
// no file at all.
void expect_same_tree(const fs::path& unpacked, bool folders_only = false);

// The archive's name as a test parameter name.
std::string parameter_name(const PeerArchive& archive);

}  // namespace quillon::test

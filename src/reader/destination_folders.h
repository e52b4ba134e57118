// The folders extraction writes into below a base folder: made outermost first, looked at for
// links that lead out of the base, and remembered once known to be folders inside it, so that
// the entries that follow in a known folder cost no look at it at all.
//
// What is remembered stays true while only extraction changes the destination: it makes files
// and folders, never links, and a file never replaces a folder. A caller that changes the
// destination between extractions starts again with clear().
#pragma once

#include <string>
#include <unordered_set>

#include "platform/platform.h"

namespace quillon {

// path with every run of separators made one (the first of the run) into out, which holds
// MAX_PATH units as path does.
void collapse_separators(const char16_t* path, char16_t (&out)[platform::MAX_PATH]);

// Whether path names a folder (links followed).
bool is_folder(const char16_t* path);

// Creates base (itself only, when given and missing), then every folder along path (relative
// to base, or absolute when base is null), outermost first, in one pass without recursion.
// Folders whose path would not fit in MAX_PATH units are not created; failures are not reported.
void make_folders(const char16_t* base, const char16_t* path);

class DestinationFolders {
public:
    // Forgets every folder known, as when the base folder changes.
    void clear() { known_.clear(); }

    // Readies folder (the folder part of an entry name with its separators collapsed: relative
    // to base, or absolute when base is null) for a file or folder to be made in it. False,
    // creating nothing, when a folder along it is a link that leads out of base
    // (platform::folders_stay_inside, whose last error stays); otherwise creates the folders it
    // lacks, as make_folders does (failures show when the target is made). Each folder inside
    // base known for the first time loses the temporaries a killed unpack left there
    // (remove_stale_temporaries).
    bool prepare(const char16_t* base, const char16_t* folder);

    // Whether folder (relative, as for prepare) is known to be a folder inside the base.
    bool is_known(const char16_t* folder) const;

private:
    // Relative paths of known folders, without a trailing separator; "" is the base.
    std::unordered_set<std::u16string> known_;
};

}  // namespace quillon

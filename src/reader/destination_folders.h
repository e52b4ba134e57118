// The folders extraction writes into below a base folder: opened one part at a time relative to
// the folder before it, made when missing, and held open, so that the entries that follow in a
// held folder cost no look at it at all, and a folder renamed away and replaced after it was
// opened (by a link leading out, say) is never written into by name.
//
// A held folder is the folder that was opened, wherever it is moved meanwhile. At most
// MAX_HELD_FOLDERS are held (each an open descriptor or handle); past that, the ones off the
// path in hand are closed, and a later entry there opens its folders again.
#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>

#include "platform/platform.h"

namespace quillon {

// Folders one reader holds open at most: small, as each worker of a parallel unpack has a reader.
inline constexpr std::size_t MAX_HELD_FOLDERS = 16;

// path with every run of separators made one (the first of the run).
std::u16string collapse_separators(const char16_t* path);

// Creates base (itself only, when given and missing), then every folder along path (relative
// to base, or absolute when base is null), outermost first, in one pass without recursion.
// Folders whose path is too long for the system are not created; failures are not reported.
void make_folders(const char16_t* base, const char16_t* path);

class DestinationFolders {
public:
    DestinationFolders() = default;
    ~DestinationFolders() { clear(); }
    DestinationFolders(const DestinationFolders&) = delete;
    DestinationFolders& operator=(const DestinationFolders&) = delete;

    // Closes every folder held and forgets them, as when the base folder changes.
    void clear();

    // The folder folder (the folder part of an entry name with its separators collapsed:
    // relative to base, or absolute when base is null) held open, made when missing with every
    // folder on its way (base itself too), for a file or folder to be made in it. "." parts
    // count for nothing and ".." goes back one part, never above base. A symbolic link on the
    // way is followed only when it leads to a folder inside base (platform::open_linked_subfolder);
    // Windows follows no reparse point. Each folder that was there already, met for the first
    // time, loses the temporaries a killed unpack left (remove_stale_temporaries). The handle
    // stays this object's, valid until the next prepare or clear. nullptr with the last error
    // set: ERROR_STOPPED_ON_SYMLINK for a link leading out of base or nowhere,
    // ERROR_CANT_ACCESS_FILE for a reparse point (Windows), ERROR_DIRECTORY for a file on the
    // way, ERROR_ACCESS_DENIED for ".." above base, or the system's reason.
    platform::FolderHandle prepare(const char16_t* base, const char16_t* folder);

    // The base folder held open once a prepare below it succeeded; null before.
    platform::FolderHandle base() const {
        const auto at = held_.find(u"");
        return at != held_.end() ? at->second : nullptr;
    }

private:
    // Opens part below parent (held as key), made when missing, following a link only into base.
    platform::FolderHandle open_part(platform::FolderHandle parent, const std::u16string& part,
                                     const std::u16string& key);
    // Closes the held folders that are not along keys, when one more would pass the bound.
    void make_room(const std::u16string& keep);
    void forget_absolute();

    // Held folders by their relative path, parts joined by "/" without a trailing one; "" is the base.
    std::unordered_map<std::u16string, platform::FolderHandle> held_;
    // Folders met that were there already, whose stale temporaries are gone.
    std::unordered_set<std::u16string> looked_at_;
    platform::FolderHandle absolute_ = nullptr;  // the folder of an absolute target
};

}  // namespace quillon

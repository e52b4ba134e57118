// The archive a pack is about to replace, opened so that the pack can take its unchanged entries.
// Internal (src/api): what the exported class and the C interface stand on; never installed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "reader/archive_catalog.h"
#include "writer/earlier_archive.h"
#include "zipformat/result_code.h"

namespace quillon {

struct EarlierPack {
    ArchiveCatalog catalog;  // holds the archive open
    EarlierArchive earlier;  // what the writer takes entries from
};

// What open_earlier_pack found.
enum class EarlierPackState {
    Opened,    // *pack holds the archive
    Missing,   // no file at path: nothing to take
    Unusable,  // a file is there, but it cannot be opened or read as an archive, or it is damaged
};

// Opens the archive at path as the earlier archive of a pack, with checksum as
// EarlierArchive::checksum. Entries that a fresh add could give (stored or deflated, without
// encryption or data descriptor, under a name the archive holds once) go into the map; the rest
// are compressed afresh. An archive with a damaged central record or local header is Unusable
// as a whole, with the last error of the failure (ERROR_SUCCESS when the file holds no usable
// ZIP archive).
EarlierPackState open_earlier_pack(const std::u16string& path, bool checksum, EarlierPack* pack);

// open_earlier_pack of a pack that walks its folder meanwhile: on a thread of its own when
// on_thread holds and the system gives one (under the calling thread's fault schedule, as the
// pipeline's workers run), else at once on the calling thread. *pack is the thread's until
// finish returns.
class EarlierPackOpening {
public:
    EarlierPackOpening(std::u16string path, bool checksum, bool on_thread, EarlierPack* pack);
    // Waits for the thread, if finish did not.
    ~EarlierPackOpening();
    EarlierPackOpening(const EarlierPackOpening&) = delete;
    EarlierPackOpening& operator=(const EarlierPackOpening&) = delete;

    // Waits until the archive is open, and gives what open_earlier_pack gave, with its last
    // error on the calling thread.
    EarlierPackState finish();

private:
    void open();

    std::u16string path_;
    bool checksum_;
    EarlierPack* pack_;
    // Written by the opening thread, read by the calling thread after the join.
    EarlierPackState state_ = EarlierPackState::Missing;
    std::uint32_t error_ = 0;
    std::thread thread_;
};

// The earlier pack let go of once the entries are added: its archive closed at once (Windows
// cannot replace a file that is open), its entries freed meanwhile (tens of thousands of small
// blocks for a large project) on a thread of their own when on_thread holds and the system
// gives one, else at once. The destructor waits for the thread.
class EarlierPackRelease {
public:
    EarlierPackRelease(std::unique_ptr<EarlierPack> pack, bool on_thread);
    ~EarlierPackRelease();
    EarlierPackRelease(const EarlierPackRelease&) = delete;
    EarlierPackRelease& operator=(const EarlierPackRelease&) = delete;

private:
    std::thread thread_;
};

}  // namespace quillon

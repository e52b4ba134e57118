// What packing tells whoever watches it, and what it lets the watcher decide.
#pragma once

#include <cstddef>
#include <string>

#include "platform/platform.h"
#include "zipformat/byte_progress.h"
#include "zipformat/result_code.h"

namespace quillon {

// Given to pack_folder by the command-line tool; the exported operation passes none. Every
// call happens on the packing thread, in the order the steps run.
class PackObserver {
public:
    virtual ~PackObserver() = default;

    // When set, every entry (the folder entry too) takes this instant (UTC) as its
    // modification, access and creation time, instead of its file's times or the current time.
    const platform::FileTime* fixed_time = nullptr;
    // False packs a folder without project.json too (a missing folder then gives an archive
    // with the folder entry alone, as a walk that fails does).
    bool require_project = true;
    // When set, told of every source's bytes as the writer reads them; answering false fails
    // that add (see ArchiveWriter::set_byte_progress).
    ByteProgress* byte_progress = nullptr;

    // The archive file was created, or could not be (then nothing more is written; the
    // platform's last error tells why).
    virtual void archive_created(bool created) = 0;
    // The walk ended with count files listed; complete is false when some folder could not be
    // searched to its end (then no file at all is added).
    virtual void files_listed(std::size_t count, bool complete) = 0;
    // Whether the file at path (as the walk gave it) is added under entry name.
    virtual bool include_file(const std::u16string& path, const std::u16string& name) = 0;
    // An add ended: the folder entry (path empty) or the file at path, under name.
    virtual void entry_added(const std::u16string& path, const std::u16string& name, ResultCode result) = 0;
    // close_writer's result: the central directory was written (RC_OK) or not.
    virtual void archive_closed(ResultCode result) = 0;
};

}  // namespace quillon

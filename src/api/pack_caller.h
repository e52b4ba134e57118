// The caller's side of one pack: what it asks for (the options a PackCaller carries) and what
// packing tells and asks it (the calls it receives, and the decisions they make).
// Internal (src/api): what the exported class and the C interface stand on; never installed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "api/project_folder.h"
#include "platform/platform.h"
#include "writer/archive_writer.h"
#include "zipformat/byte_progress.h"
#include "zipformat/result_code.h"

namespace quillon {

// The caller's side of one pack: its fields are the options, its calls what packing tells and
// asks. The C interface hands one to pack_folder (capi/pack.cpp's watcher, which fills the
// report); Quillon::Zip::ZipDirectory passes none and takes the defaults. Every call happens on
// the packing thread, in the order the steps run (with several threads, a
// file's include_file may come before the entry_added of the files listed before it;
// entry_begins does not).
class PackCaller {
public:
    virtual ~PackCaller() = default;

    // When set, every entry (the folder entry too) takes this instant (UTC) as its
    // modification, access and creation time, instead of its file's times or the current time.
    const platform::FileTime* fixed_time = nullptr;
    // False packs a folder without project.json too (a missing folder then gives an archive
    // with the folder entry alone, as a walk that fails does).
    bool require_project = true;
    // When set, told of every source's bytes as the writer reads them; answering false fails
    // that add (see ArchiveWriter::set_byte_progress).
    ByteProgress* byte_progress = nullptr;
    // Threads that read and compress files: 1 adds every file on the packing thread; more
    // compress files side by side while the packing thread appends them in list order, giving
    // the same archive.
    unsigned threads = 1;
    // The archive goes to the process's standard output, as a stream, instead of archive_path.
    bool to_standard_output = false;
    // Which links below the folder are followed; a link leading outside it is left out unless
    // this is LinkRule::FollowAll.
    LinkRule links = LinkRule::InsideOnly;
    // How entries are stored: level, Unix modes, storing what deflate does not shrink (the
    // defaults are ZipDirectory's). Its stores answer is pack_folder's own (stored_patterns).
    EntryChoices choices;
    // Files whose path inside the folder matches one of these (path_pattern.h rules) are stored
    // without a deflate run.
    std::vector<std::u16string> stored_patterns;
    // True packs what is inside the folder: no entry of the folder's own, and entries named by
    // their paths inside it (what office documents, ebooks and jars hold).
    bool contents_only = false;
    // A path inside the folder ("/" separators): that file is the archive's first entry (after
    // the folder's own), stored and without extra fields, as ebooks and OpenDocument files want
    // their "mimetype". The caller sees that it exists; a path the walk does not list changes
    // nothing.
    std::u16string first_file;
    // True adds the files in name order, each folder's own files before its sub-folders (code-
    // unit order at every level), instead of the walk's order (sub-folders found last first).
    bool sorted = false;
    // Take the data of unchanged files from an earlier archive at the archive's path, when
    // packing wrote it (see writer/earlier_archive.h); the archive is the same either way.
    bool reuse = false;
    // With reuse: read every candidate file and compare its CRC-32 instead of trusting its
    // size and time.
    bool checksum = false;

    // The archive's temporary file was created, or could not be (then nothing more happens but
    // archive_closed; the platform's last error tells why).
    virtual void archive_created(bool created) = 0;
    // With reuse: a file is at the archive's path, but it cannot be read as an archive or is
    // damaged (the platform's last error tells why, ERROR_SUCCESS when it is no usable ZIP
    // archive), so every file is compressed afresh. Before files_listed.
    virtual void earlier_archive_unusable() {}
    // The walk passed over the folder at path (as the walk formed it): it could not be searched,
    // or not to its end; error is the platform's. Files below it that were listed still follow.
    virtual void folder_passed_over([[maybe_unused]] const std::u16string& path, [[maybe_unused]] std::uint32_t error) {
    }
    // The walk did not follow the link at path (as the walk formed it), for the reason why;
    // error is the platform's where one was met, else 0.
    virtual void link_left_out([[maybe_unused]] const std::u16string& path, [[maybe_unused]] LinkLeftOut why,
                               [[maybe_unused]] std::uint32_t error) {}
    // The walk ended with count files listed; complete is false when the folder itself could
    // not be searched at all (then no file is added).
    virtual void files_listed(std::size_t count, bool complete) = 0;
    // Whether the file at path (as the walk gave it) is added under entry name.
    virtual bool include_file(const std::u16string& path, const std::u16string& name) = 0;
    // The add of an included file begins on the packing thread, once the file is open (size:
    // its size then; 0 when unknown or when it could not be opened) and before its bytes are
    // appended (with several threads they were read meanwhile), so that entry_begins,
    // byte_progress and entry_added of one file follow each other.
    virtual void entry_begins([[maybe_unused]] const std::u16string& path, [[maybe_unused]] const std::u16string& name,
                              [[maybe_unused]] std::uint64_t size) {}
    // When true, every empty sub-folder gets a folder entry after the files, if include_folder
    // agrees; entry_added tells of each (path: the folder's).
    bool empty_folder_entries = false;
    virtual bool include_folder([[maybe_unused]] const std::u16string& path,
                                [[maybe_unused]] const std::u16string& name) {
        return true;
    }
    // An add ended: the folder entry (path empty) or the file at path, under name. Not called
    // for an add that failed because the archive itself could not be written: archive_closed
    // tells that.
    virtual void entry_added(const std::u16string& path, const std::u16string& name, ResultCode result) = 0;
    // Asked before the folder entry and after each add: true stops packing, and the archive is
    // then discarded as archive_closed tells. (To stop within a large file, byte_progress
    // answers false as well; that add is then not reported.)
    virtual bool stop_requested() { return false; }
    // Before archive_closed: how many of the files added took their data from the earlier
    // archive.
    virtual void entries_reused([[maybe_unused]] std::uint64_t count) {}
    // How packing ended for the archive; after a failure nothing of it stays and an earlier file
    // of its name is as it was. result is:
    //   RC_OK: the archive is complete and has replaced any earlier file of its name;
    //   RC_CANCELLED when stop_requested asked for it;
    //   RC_WRITE_FAILED (the platform's last error tells why) when writing the archive, its
    //     central directory, or putting it in place failed;
    //   RC_BAD_ARGUMENT when it was never created.
    virtual void archive_closed(ResultCode result) = 0;
};

}  // namespace quillon

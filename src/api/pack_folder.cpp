// ZipDirectory's steps: project check, archive, folder entry, walk, one entry per file, close.
//
// The archive is written to a temporary file beside it (TemporaryArchive) and put in its place
// only when its central directory is written and the file closed; a write to the archive that
// fails (no space, a device error) or a stop asked for by the caller ends packing at once and
// removes the temporary file, so an earlier archive of that name is never lost.
#include "api/pack_folder.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "api/earlier_pack.h"
#include "api/name_order.h"
#include "api/path_pattern.h"
#include "api/project_folder.h"
#include "platform/platform.h"
#include "platform/utf8_strings.h"
#include "api/temporary_archive.h"
#include "api/writer_facade.h"
#include "writer/archive_writer.h"
#include "writer/entry_pipeline.h"
#include "writer/entry_times.h"

namespace quillon {
namespace {

using platform::is_path_separator;

constexpr char16_t NAME_SEPARATOR = u'/';
constexpr std::size_t DRIVE_LENGTH = 2;  // "C:"
constexpr std::u16string_view ALL_ITEMS = u"*";
// Threads that search folders ahead of the walk at most: more gain little, as the walk itself
// then sets the pace.
constexpr unsigned MAX_WALK_HELPERS = 4;

bool is_drive(std::u16string_view text) {
    return text.size() >= DRIVE_LENGTH && text[1] == u':' &&
           ((text[0] >= u'A' && text[0] <= u'Z') || (text[0] >= u'a' && text[0] <= u'z'));
}

// The folder entry's name: the folder path's last part after either separator, trailing
// separators dropped ("C:\\w\\site\\" and "./site/" give "site"); empty for a root ("/", "C:\\").
std::u16string folder_entry_name(std::u16string_view folder) {
    while (!folder.empty() && is_path_separator(folder.back())) folder.remove_suffix(1);
    const std::size_t separator = folder.find_last_of(platform::PATH_SEPARATORS);
    std::u16string_view name = separator == std::u16string_view::npos ? folder : folder.substr(separator + 1);
    if (separator == std::u16string_view::npos && is_drive(name)) name.remove_prefix(DRIVE_LENGTH);
    return std::u16string(name);
}

// A file's entry name: the folder entry's name, "/", then the file's path below the folder with
// "/" between its parts. The walk's paths are the folder path as given + "\\" + that path.
std::u16string file_entry_name(const std::u16string& folder_name, std::size_t folder_length,
                               const std::u16string& path) {
    const std::size_t start = folder_name.empty() ? 0 : folder_name.size() + 1;
    std::u16string name(start + path.size() - std::min(path.size(), folder_length + 1), NAME_SEPARATOR);
    std::copy(folder_name.begin(), folder_name.end(), name.begin());
    for (std::size_t i = folder_length + 1, at = start; i < path.size(); ++i, ++at) {
        if (!is_path_separator(path[i])) name[at] = path[i];
    }
    return name;
}

std::u16string_view last_part(std::u16string_view path) { return path.substr(platform::last_part_start(path)); }

bool same_name_ignoring_case(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    const auto lower = [](char16_t unit) { return unit >= u'A' && unit <= u'Z' ? unit + (u'a' - u'A') : unit; };
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Leaves out of the list the archive's own files when they lie inside the folder: its
// temporary file, which is held without sharing, and an earlier archive of its name, which
// would otherwise be packed into its successor. Only a file with one of their names is looked
// at, and it is left out when it is the same file by identity.
void leave_out_own_files(std::vector<std::u16string>& files, const std::u16string& archive_path,
                         const std::u16string& temporary_path) {
    struct Own {
        std::u16string_view name;
        platform::FileIdentity identity;
    };
    std::vector<Own> own;
    for (const std::u16string* path : {&archive_path, &temporary_path}) {
        platform::FileIdentity identity{};
        if (platform::file_identity(path->c_str(), &identity)) own.push_back({last_part(*path), identity});
    }
    std::erase_if(files, [&](const std::u16string& file) {
        for (const Own& candidate : own) {
            if (!same_name_ignoring_case(last_part(file), candidate.name)) continue;
            platform::FileIdentity identity{};
            if (platform::file_identity(file.c_str(), &identity) && identity == candidate.identity) return true;
        }
        return false;
    });
}

// The entry name's part inside the folder: what follows the folder entry's name and "/".
std::u16string_view inside_folder(std::u16string_view name, std::size_t folder_name_length) {
    return folder_name_length == 0 ? name : name.substr(std::min(name.size(), folder_name_length + 1));
}

// The writer's choices for this pack: the caller's, storing the files that its stored patterns
// or its first file name. The answer runs on worker threads too, reading only what it holds.
EntryChoices choices_of(const PackCaller& caller, const std::u16string& folder_name) {
    EntryChoices choices = caller.choices;
    const std::size_t length = folder_name.size();
    if (!caller.first_file.empty()) {
        const std::u16string prefix = folder_name.empty() ? std::u16string() : folder_name + NAME_SEPARATOR;
        choices.bare_name = platform::to_utf8(prefix + caller.first_file);
    }
    if (caller.stored_patterns.empty() && caller.first_file.empty()) return choices;
    choices.stores = [patterns = PathPatterns(caller.stored_patterns), first = caller.first_file,
                      length](std::u16string_view name) {
        const std::u16string_view inside = inside_folder(name, length);
        return inside == first || patterns.matches(inside);
    };
    return choices;
}

// Moves the file at first (a path inside folder) to the front of files, keeping the others'
// order.
void put_first(std::vector<std::u16string>& files, std::size_t folder_length, const std::u16string& first) {
    const auto found = std::find_if(files.begin(), files.end(), [&](const std::u16string& path) {
        if (path.size() != folder_length + 1 + first.size()) return false;
        for (std::size_t i = 0; i < first.size(); ++i) {
            const char16_t unit = path[folder_length + 1 + i];
            if ((is_path_separator(unit) ? NAME_SEPARATOR : unit) != first[i]) return false;
        }
        return true;
    });
    if (found != files.end()) std::rotate(files.begin(), found, found + 1);
}

// How the entries' loop ended.
enum class LoopEnd {
    Done,          // every entry was tried
    OutputFailed,  // a write to the archive failed; the platform's last error is that failure's
    Stopped,       // the caller asked to stop
};

// walked runs once the walk ended, before the caller hears of it and before the first file is
// added.
template <typename Walked>
LoopEnd add_folder_contents(TemporaryArchive& temporary, const std::u16string& folder,
                            const std::u16string& archive_path, PackCaller* caller, Walked walked) {
    ArchiveWriter* writer = temporary.writer();
    // After an add: whether the loop ends there, and then how. The caller hears of an add
    // that failed for the archive's sake, or because a stop was asked while the file was read,
    // only through archive_closed.
    const auto ends_loop = [&](const std::u16string& path, const std::u16string& name, ResultCode result,
                               LoopEnd* end) {
        if (writer->output_failed()) {
            *end = LoopEnd::OutputFailed;
            return true;
        }
        if (caller == nullptr) return false;
        const bool stop = caller->stop_requested();
        if (!stop || result == RC_OK) caller->entry_added(path, name, result);
        if (stop) *end = LoopEnd::Stopped;
        return stop;
    };

    LoopEnd end = LoopEnd::Done;
    if (caller != nullptr && caller->stop_requested()) return LoopEnd::Stopped;
    const bool contents_only = caller != nullptr && caller->contents_only;
    const std::u16string folder_name = contents_only ? std::u16string() : folder_entry_name(folder);
    if (caller != nullptr) writer->set_choices(choices_of(*caller, folder_name));
    if (!contents_only) {
        const ResultCode folder_result = add_folder_entry(*writer, folder_name.c_str());
        if (ends_loop(u"", folder_name, folder_result, &end)) return end;
    }

    std::vector<std::u16string> files;
    std::vector<PassedOverFolder> passed_over;
    std::vector<std::u16string> empty_folders;
    std::vector<LeftOutLink> left_out_links;
    const bool wants_folders = caller != nullptr && caller->empty_folder_entries;
    // With workers to come, threads of as many search the folders ahead of the walk meanwhile.
    const unsigned threads = caller != nullptr ? caller->threads : 1;
    const unsigned helpers = threads > 1 ? std::min(threads, MAX_WALK_HELPERS) : 0;
    const bool complete = list_folder_files(folder, std::u16string(ALL_ITEMS), files, &passed_over,
                                            wants_folders ? &empty_folders : nullptr, &left_out_links,
                                            caller != nullptr ? caller->links : LinkRule::InsideOnly, helpers);
    // files_listed may ask the platform why the folder could not be searched.
    const std::uint32_t walk_error = platform::last_error();
    walked();
    leave_out_own_files(files, archive_path, temporary.temporary_path());
    if (caller != nullptr && caller->sorted) {
        const std::size_t inside = folder.size() + 1;
        sort_in_name_order(files, inside);
        std::sort(empty_folders.begin(), empty_folders.end(),
                  [inside](const std::u16string& a, const std::u16string& b) {
                      return std::u16string_view(a).substr(inside) < std::u16string_view(b).substr(inside);
                  });
    }
    if (caller != nullptr && !caller->first_file.empty()) put_first(files, folder.size(), caller->first_file);
    if (caller != nullptr) {
        for (const PassedOverFolder& item : passed_over) caller->folder_passed_over(item.path, item.error);
        for (const LeftOutLink& link : left_out_links) caller->link_left_out(link.path, link.why, link.error);
        platform::set_last_error(walk_error);
        caller->files_listed(files.size(), complete);
    }

    writer->expect_entries(files.size() + empty_folders.size());
    // Files are appended in list order; with more than one thread, workers read and compress
    // the files queued after the oldest meanwhile. Returning abandons those not appended.
    EntryPipeline pipeline(*writer, caller != nullptr ? caller->threads : 1);
    struct Queued {
        const std::u16string* path;
        std::u16string name;
    };
    std::deque<Queued> queued;
    const auto append_oldest_ends_loop = [&] {
        const Queued oldest = std::move(queued.front());
        queued.pop_front();
        const std::uint64_t size = pipeline.open_oldest();
        if (caller != nullptr) caller->entry_begins(*oldest.path, oldest.name, size);
        const ResultCode result = pipeline.append_oldest();
        return ends_loop(*oldest.path, oldest.name, result, &end);
    };
    for (const std::u16string& path : files) {
        std::u16string name = file_entry_name(folder_name, folder.size(), path);
        if (caller != nullptr && !caller->include_file(path, name)) continue;
        pipeline.queue(name, path);
        queued.push_back({&path, std::move(name)});
        while (!pipeline.has_room()) {
            if (append_oldest_ends_loop()) return end;
        }
    }
    while (pipeline.has_queued()) {
        if (append_oldest_ends_loop()) return end;
    }
    for (const std::u16string& path : empty_folders) {
        const std::u16string name = file_entry_name(folder_name, folder.size(), path);
        if (!caller->include_folder(path, name)) continue;
        const ResultCode result = add_folder_entry(*writer, name.c_str());
        if (ends_loop(path, name, result, &end)) return end;
    }
    return LoopEnd::Done;
}

}  // namespace

std::int32_t pack_folder(const char16_t* folder_path, const char16_t* archive_path, PackCaller* caller) {
    try {
        const bool required = caller == nullptr || caller->require_project;
        if (required && !is_project_folder(folder_path)) return PACK_NOT_A_PROJECT;
    } catch (const std::bad_alloc&) {
        // No memory for the marker's path: nothing was created, as for a folder without it.
        return PACK_NOT_A_PROJECT;
    }
    // A marked archive takes this as its time, so that a later pack sees every file changed
    // after this one read it as changed (earlier_archive.h).
    platform::FileTime began{};
    platform::utc_time_now(&began);
    TemporaryArchive archive(archive_path, caller != nullptr && caller->to_standard_output);
    if (caller != nullptr) caller->archive_created(archive.writer() != nullptr);
    if (archive.writer() == nullptr) {
        if (caller != nullptr) caller->archive_closed(RC_BAD_ARGUMENT);
        return PACK_NOT_WRITTEN;
    }
    if (caller != nullptr && caller->fixed_time != nullptr) {
        archive.writer()->set_fixed_times(times_at(*caller->fixed_time));
    }
    if (caller != nullptr) archive.writer()->set_byte_progress(caller->byte_progress);
    // Packs that may be packed over later carry the mark that lets them give their entries.
    if (caller != nullptr) archive.writer()->mark_entries();
    std::unique_ptr<EarlierPack> earlier;
    // Without memory for it, every file is compressed afresh. A stream has no earlier archive
    // (and "-" names standard output, not a file of that name).
    if (caller != nullptr && caller->reuse && !archive.streamed()) earlier.reset(new (std::nothrow) EarlierPack);
    // With workers, the earlier archive is read while the folder is walked.
    std::unique_ptr<EarlierPackOpening> opening;
    if (earlier) {
        opening.reset(new (std::nothrow)
                          EarlierPackOpening(archive_path, caller->checksum, caller->threads > 1, earlier.get()));
        if (!opening) earlier.reset();
    }
    const auto take_earlier = [&] {
        if (!opening) return;
        switch (opening->finish()) {
            case EarlierPackState::Opened:
                archive.writer()->reuse_from(&earlier->earlier);
                // Most of the new archive is the earlier one's entries again.
                archive.writer()->reserve_output(earlier->earlier.size);
                break;
            case EarlierPackState::Missing: break;
            case EarlierPackState::Unusable: caller->earlier_archive_unusable(); break;
        }
    };
    // Any failed write discards the archive, so entries may reach the file several at a time.
    archive.writer()->gather_entries();
    LoopEnd end = LoopEnd::Done;
    try {
        end = add_folder_contents(archive, folder_path, archive_path, caller, take_earlier);
    } catch (const std::bad_alloc&) {
        // Memory ran out while the list or a name grew: the entries added so far are kept.
    }
    if (caller != nullptr) caller->entries_reused(archive.writer()->reused_entries());
    archive.writer()->reuse_from(nullptr);
    opening.reset();
    const EarlierPackRelease released(std::move(earlier), caller != nullptr && caller->threads > 1);
    ResultCode closed = RC_OK;
    if (end == LoopEnd::Done) {
        // ZipDirectory's archives carry no mark, so their time tells a later pack nothing.
        closed = archive.put_in_place(caller != nullptr ? &began : nullptr);
    } else {
        archive.discard();
        closed = end == LoopEnd::Stopped ? RC_CANCELLED : RC_WRITE_FAILED;
    }
    if (caller != nullptr) caller->archive_closed(closed);
    return closed == RC_OK ? PACK_DONE : PACK_NOT_WRITTEN;
}

}  // namespace quillon

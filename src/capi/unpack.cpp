// quillon_unpack and quillon_unpack_memory: the request checked, the archive opened once, the
// entries selected (unpack_selection.h), the destination made ready, then the unpack through
// the UnpackWatcher (unpack_watcher.h), which fills the report.
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "api/reader_facade.h"
#include "api/unpack_archive.h"
#include "capi/boundary.h"
#include "capi/options.h"
#include "capi/progress.h"
#include "capi/report.h"
#include "capi/unpack_selection.h"
#include "capi/unpack_watcher.h"
#include "platform/platform.h"
#include "platform/utf8_strings.h"

namespace quillon::capi {
namespace {

// The longest destination the reader's base folder takes: the system's longest path less the
// separator it may append.
std::uint32_t longest_destination() { return platform::longest_path() - 1; }

// Where the archive's bytes come from.
struct ArchiveSource {
    const char16_t* path;  // null for memory
    // bytes and size are used only when path is null. The struct owns neither pointer, so what
    // they point to must outlive both passes over the archive.
    const std::uint8_t* bytes;
    std::uint32_t size;
};

std::unique_ptr<ReaderHandle> open_source(const ArchiveSource& source, const quillon_unpack_options& options) {
    return source.path != nullptr
               ? ReaderHandle::open_file(source.path, options.password, salvage_of(options))
               : ReaderHandle::open_memory(source.bytes, source.size, options.password, salvage_of(options));
}

constexpr std::uint32_t LAST_OVERWRITE_POLICY = QUILLON_OVERWRITE_ASK;
constexpr std::uint32_t KNOWN_UNPACK_FLAGS = QUILLON_UNPACK_SALVAGE | QUILLON_UNPACK_EXACT_MODES |
                                             QUILLON_UNPACK_SPECIAL_MODES | QUILLON_UNPACK_JUNK_PATHS |
                                             QUILLON_UNPACK_LINKS;

// What the caller asked for, checked.
struct UnpackRequest {
    quillon_unpack_options options;  // the caller's, with the defaults where its size ends
    std::vector<std::u16string> patterns;
    std::u16string destination;
};

// Whether given, the archive's path as shown and destination_path make a request that can be
// carried out, then held in *request; a path that is not valid UTF-8 is named in report.
bool take_request(const quillon_unpack_options* given, const std::string& shown_archive, const char* destination_path,
                  UnpackRequest* request, quillon_report& report) {
    quillon_unpack_options& options = request->options;
    if (destination_path == nullptr || !read_options(given, &options) || options.overwrite > LAST_OVERWRITE_POLICY ||
        (options.flags & ~KNOWN_UNPACK_FLAGS) != 0 ||
        (options.overwrite == QUILLON_OVERWRITE_ASK && options.ask_overwrite == nullptr)) {
        return false;
    }
    for (const char* path : {shown_archive.c_str(), destination_path}) {
        if (!platform::is_valid_utf8(path)) {
            refuse_invalid_utf8(report, path);
            return false;
        }
    }
    auto patterns = patterns_of(options.include_patterns, options.include_count);
    request->destination = platform::to_utf16(destination_path);
    if (!patterns || request->destination.size() > longest_destination()) return false;
    request->patterns = std::move(*patterns);
    return true;
}

// An item for every pattern that matched no entry.
void report_unmatched_patterns(const Selection& selection, const quillon_unpack_options& options,
                               quillon_report& report) {
    for (std::size_t i = 0; i < selection.pattern_matched.size(); ++i) {
        if (!selection.pattern_matched[i]) {
            add_item(report, QUILLON_NO_MATCH, platform::ERROR_SUCCESS, "", options.include_patterns[i]);
        }
    }
}

quillon_result unpack(const ArchiveSource& source, const std::string& shown_archive, const char* destination_path,
                      const quillon_unpack_options* given, quillon_report** out) {
    Report report(new quillon_report);
    UnpackRequest request;
    if (!take_request(given, shown_archive, destination_path, &request, *report)) {
        return hand_out(std::move(report), QUILLON_INVALID_ARGUMENT, out);
    }
    const quillon_unpack_options& options = request.options;
    const std::u16string& destination = request.destination;

    // One open serves the selection and the unpack, the workers' reads too.
    platform::set_last_error(platform::ERROR_SUCCESS);
    const std::unique_ptr<ReaderHandle> archive = open_source(source, options);
    if (!archive) {
        add_item(*report, QUILLON_CANNOT_OPEN, platform::last_error(), shown_archive, "");
        return hand_out(std::move(report), QUILLON_CANNOT_OPEN, out);
    }
    Selection selection;
    select_entries(*archive, options, request.patterns, &selection);
    if (!make_destination_folder(destination.c_str())) {
        add_item(*report, QUILLON_NOT_A_FOLDER, platform::last_error(), destination_path, "");
        return hand_out(std::move(report), QUILLON_NOT_A_FOLDER, out);
    }

    Progress progress(options.progress, options.progress_context);
    UnpackWatcher watcher(options, shown_archive, destination_path, selection, *report, progress);
    const std::u16string top_level = unpack_opened_archive(archive.get(), destination.c_str(), &watcher);
    report->top_level_name = platform::to_utf8(top_level);
    if (!watcher.opened()) {
        add_item(*report, QUILLON_CANNOT_OPEN, platform::last_error(), shown_archive, "");
        return hand_out(std::move(report), QUILLON_CANNOT_OPEN, out);
    }
    report_unmatched_patterns(selection, options, *report);
    if (watcher.stopped()) return hand_out(std::move(report), QUILLON_CANCELLED, out);
    return hand_out(std::move(report), report->items.empty() ? QUILLON_OK : QUILLON_INCOMPLETE, out);
}

}  // namespace
}  // namespace quillon::capi

extern "C" std::uint32_t quillon_max_destination_length() { return quillon::capi::longest_destination(); }

extern "C" quillon_result quillon_unpack(const char* archive_path, const char* destination,
                                         const quillon_unpack_options* options, quillon_report** report) {
    if (report != nullptr) *report = nullptr;
    if (archive_path == nullptr) return QUILLON_INVALID_ARGUMENT;
    return quillon::capi::guarded([&] {
        const std::u16string path = quillon::platform::to_utf16(archive_path);
        return quillon::capi::unpack({path.c_str(), nullptr, 0}, archive_path, destination, options, report);
    });
}

extern "C" quillon_result quillon_unpack_memory(const void* bytes, std::uint64_t size, const char* destination,
                                                const quillon_unpack_options* options, quillon_report** report) {
    if (report != nullptr) *report = nullptr;
    if ((bytes == nullptr && size > 0) || size > std::numeric_limits<std::uint32_t>::max()) {
        return QUILLON_INVALID_ARGUMENT;
    }
    return quillon::capi::guarded([&] {
        return quillon::capi::unpack(
            {nullptr, static_cast<const std::uint8_t*>(bytes), static_cast<std::uint32_t>(size)}, "", destination,
            options, report);
    });
}

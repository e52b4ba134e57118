// quillon_set_comment and quillon_delete: the archive rewritten with another comment or without
// the entries the patterns select, and what failed put into the report.
#include <cstring>
#include <string>
#include <vector>

#include "api/archive_rewrite.h"
#include "api/path_pattern.h"
#include "api/reader_facade.h"
#include "capi/boundary.h"
#include "capi/options.h"
#include "capi/report.h"
#include "platform/platform.h"
#include "platform/utf8_strings.h"
#include "zipformat/records.h"

namespace quillon::capi {
namespace {

// The result of a rewrite, with an item for the archive when it failed.
quillon_result rewritten(Report report, const char* archive_path, ResultCode result, quillon_report** out) {
    // Reads the system's last error at this moment, so nothing that could change it may come
    // between the failure and this call. A caller whose failure has no system cause clears it
    // first.
    if (result != RC_OK) add_item(*report, result, platform::last_error(), archive_path, "");
    return hand_out(std::move(report), result, out);
}

quillon_result set_comment(const char* archive_path, const char* comment, quillon_report** out) {
    // Done before the report is allocated, so that the caller holds null, not a stale pointer, if
    // anything below throws.
    if (out != nullptr) *out = nullptr;
    Report report(new quillon_report);
    // The null checks come first because strlen needs a string. A comment of exactly MAX_COMMENT
    // bytes is accepted.
    if (archive_path == nullptr || comment == nullptr || std::strlen(comment) > records::end::MAX_COMMENT) {
        return hand_out(std::move(report), QUILLON_INVALID_ARGUMENT, out);
    }
    if (!platform::is_valid_utf8(archive_path)) {
        refuse_invalid_utf8(*report, archive_path);
        return hand_out(std::move(report), QUILLON_INVALID_ARGUMENT, out);
    }
    const std::string text(comment);
    const std::u16string path = platform::to_utf16(archive_path);
    // Passes a comment and no list of entries to keep; delete_entries does the reverse. An empty
    // comment is still a non-null pointer, and so differs from passing none.
    return rewritten(std::move(report), archive_path, rewrite_archive(path.c_str(), nullptr, &text), out);
}

quillon_result delete_entries(const char* archive_path, const char* const* given, std::uint32_t count,
                              quillon_report** out) {
    if (out != nullptr) *out = nullptr;
    Report report(new quillon_report);
    const auto patterns = patterns_of(given, count);
    // patterns_of answers a count of 0 with an empty list, not with nullopt, so that case needs
    // its own check.
    if (archive_path == nullptr || count == 0 || !patterns) {
        return hand_out(std::move(report), QUILLON_INVALID_ARGUMENT, out);
    }
    if (!platform::is_valid_utf8(archive_path)) {
        refuse_invalid_utf8(*report, archive_path);
        return hand_out(std::move(report), QUILLON_INVALID_ARGUMENT, out);
    }
    const std::u16string path = platform::to_utf16(archive_path);

    // The entries by the names unpacking and listing give them.
    platform::set_last_error(platform::ERROR_SUCCESS);
    std::unique_ptr<ReaderHandle> archive = ReaderHandle::open_file(path.c_str(), nullptr);
    if (!archive) return rewritten(std::move(report), archive_path, RC_CANNOT_OPEN, out);
    EntryInfo info;
    // Each entry is kept until a pattern matches it.
    std::vector<bool> keep(static_cast<std::size_t>(archive->entry_count()), true);
    std::vector<bool> matched(patterns->size(), false);
    ResultCode described = RC_OK;
    for (std::size_t i = 0; i < keep.size() && described == RC_OK; ++i) {
        described = archive->entry_info(static_cast<std::int32_t>(i), &info);
        // Goes on after a match, so that every pattern that fits is marked. An entry two patterns
        // match is still counted once, through its single keep flag.
        for (std::size_t p = 0; p < patterns->size() && described == RC_OK; ++p) {
            if (!path_matches(info.name, (*patterns)[p])) continue;
            matched[p] = true;
            keep[i] = false;
        }
    }
    // The reader is let go before rewrite_archive works on the same path.
    archive.reset();
    // One entry that cannot be described ends the whole operation before anything is rewritten.
    if (described != RC_OK) {
        platform::set_last_error(platform::ERROR_SUCCESS);
        return rewritten(std::move(report), archive_path, described, out);
    }

    for (const bool kept : keep) report->entries_done += kept ? 0 : 1;
    ResultCode result = RC_OK;
    // When no pattern matched, the archive is not touched.
    if (report->entries_done > 0) result = rewrite_archive(path.c_str(), &keep, nullptr);
    if (result != RC_OK) {
        // The count was made ahead of the rewrite; as that failed, the report must not claim
        // deletions.
        report->entries_done = 0;
        return rewritten(std::move(report), archive_path, result, out);
    }
    bool all_matched = true;
    for (std::size_t p = 0; p < patterns->size(); ++p) {
        if (matched[p]) continue;
        all_matched = false;
        // patterns keeps the order of given, so p finds the caller's own text. If the first of two
        // patterns matches 3 entries and the second none, those 3 are deleted, one item names the
        // second, and the result is QUILLON_INCOMPLETE.
        add_item(*report, QUILLON_NO_MATCH, platform::ERROR_SUCCESS, "", given[p]);
    }
    return hand_out(std::move(report), all_matched ? QUILLON_OK : QUILLON_INCOMPLETE, out);
}

}  // namespace
}  // namespace quillon::capi

extern "C" quillon_result quillon_set_comment(const char* archive_path, const char* comment, quillon_report** report) {
    return quillon::capi::guarded([&] { return quillon::capi::set_comment(archive_path, comment, report); });
}

extern "C" quillon_result quillon_delete(const char* archive_path, const char* const* patterns,
                                         std::uint32_t pattern_count, quillon_report** report) {
    return quillon::capi::guarded(
        [&] { return quillon::capi::delete_entries(archive_path, patterns, pattern_count, report); });
}

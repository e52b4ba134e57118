// Reports: filling them, handing them out, and the C functions that read and free them; the C
// functions that give words for results, system errors and methods.
#include "capi/report.h"

#include <new>
#include <utility>

#include "capi/entry_view.h"
#include "capi/result_words.h"
#include "zipformat/method_names.h"

namespace quillon::capi {

// Collects what went wrong in an operation and lets C callers read it. Operations call add_item as
// they run and finish with hand_out, which passes ownership to the caller, who reads the summary
// and items and then calls quillon_report_free. Paths, names and item messages are lent from the
// report, so they are gone once it is freed. The text functions at the end need no report.
void add_item(quillon_report& report, quillon_result result, std::uint32_t system_error, std::string path,
              std::string entry_name, const EntryInfo* entry) {
    // Flags and sentence are worked out now, so entry need not outlive this call.
    report.items.push_back({result, system_error, entry != nullptr ? entry_flags(*entry) : 0u, std::move(path),
                            std::move(entry_name), failure_sentence(result, system_error, entry)});
}

quillon_result hand_out(Report report, quillon_result result, quillon_report** out) {
    report->result = result;
    if (out != nullptr) *out = report.release();
    return result;
}

}  // namespace quillon::capi

using quillon::capi::result_words;

extern "C" quillon_result quillon_report_get_summary(const quillon_report* report,
                                                     quillon_report_summary* summary) {
    // The caller must set size beforehand; a smaller struct is refused because the writes below
    // would run past its end.
    if (report == nullptr || summary == nullptr || summary->size < sizeof(quillon_report_summary)) {
        return QUILLON_INVALID_ARGUMENT;
    }
    summary->result = report->result;
    summary->entries_done = report->entries_done;
    summary->item_count = report->items.size();
    summary->left_out = report->left_out;
    summary->message = result_words(report->result);
    // Empty, not null, when the operation set no top-level name.
    summary->top_level_name = report->top_level_name.c_str();
    return QUILLON_OK;
}

extern "C" quillon_result quillon_report_get_item(const quillon_report* report, std::uint64_t index,
                                                  quillon_report_item* item) {
    if (report == nullptr || item == nullptr || item->size < sizeof(quillon_report_item) ||
        index >= report->items.size()) {
        return QUILLON_INVALID_ARGUMENT;
    }
    // The index was checked in 64 bits, so this cast cannot cut it short: with 3 items, 2 gets
    // here and 3 is refused.
    const quillon_report::Item& found = report->items[static_cast<std::size_t>(index)];
    item->result = found.result;
    item->system_error = found.system_error;
    item->entry_flags = found.entry_flags;
    item->path = found.path.c_str();
    item->entry_name = found.entry_name.c_str();
    item->message = found.message.c_str();
    return QUILLON_OK;
}

extern "C" quillon_result quillon_report_free(quillon_report* report) {
    // Deleting null does nothing, so freeing a null report also returns QUILLON_OK.
    delete report;
    return QUILLON_OK;
}

extern "C" const char* quillon_result_text(quillon_result result) { return result_words(result); }

extern "C" quillon_result quillon_system_error_text(std::uint32_t system_error, const char** text) {
    if (text == nullptr) return QUILLON_INVALID_ARGUMENT;
    *text = quillon::capi::system_error_words(system_error);
    return QUILLON_OK;
}

extern "C" quillon_result quillon_method_name(std::uint32_t method, const char** name) {
    if (name == nullptr) return QUILLON_INVALID_ARGUMENT;
    // Null here means no name is known; the caller then gets an empty string and still QUILLON_OK.
    const char* known = quillon::method_name(method);
    *name = known != nullptr ? known : "";
    return QUILLON_OK;
}

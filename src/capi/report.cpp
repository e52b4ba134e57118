// Reports: filling them, handing them out, and the C functions that read and free them; the C
// functions that give words for results, system errors and methods.
#include "capi/report.h"

#include <new>
#include <utility>

#include "capi/entry_view.h"
#include "capi/options.h"
#include "capi/result_words.h"
#include "platform/platform.h"
#include "platform/utf8_strings.h"
#include "zipformat/method_names.h"

namespace quillon::capi {

// The path goes to UTF-16 and back because the report's strings are read as UTF-8: the round trip
// turns bytes that are not UTF-8 into replacement characters. The result and the system error must
// stay this pair, since failure_sentence recognises the case by both together; with another system
// error the item would get the general words about an empty or too long name.
void refuse_invalid_utf8(quillon_report& report, const char* path) {
    add_item(report, QUILLON_INVALID_ARGUMENT, platform::ERROR_NO_UNICODE_TRANSLATION,
             platform::to_utf8(platform::to_utf16(path)), "");
}

void add_item(quillon_report& report, quillon_result result, std::uint32_t system_error, std::string path,
              std::string entry_name, const EntryInfo* entry, const char* damage) {
    // Without an entry the flags are 0, so quillon_result_needs_password, given them, can go by
    // the result alone. The sentence is built now and stored, so neither entry nor damage has to
    // outlive the call.
    report.items.push_back({result, system_error, entry != nullptr ? entry_flags(*entry) : 0u, std::move(path),
                            std::move(entry_name), failure_sentence(result, system_error, entry, damage)});
}

// report must not be null. Ownership leaves the unique_ptr only through release(); from then on
// the caller has to end it with quillon_report_free.
quillon_result hand_out(Report report, quillon_result result, quillon_report** out) {
    report->result = result;
    if (out != nullptr) *out = report.release();
    return result;
}

}  // namespace quillon::capi

using quillon::capi::result_words;
using quillon::capi::size_is_known;
using quillon::capi::write_sized;

extern "C" quillon_result quillon_report_get_summary(const quillon_report* report, quillon_report_summary* summary) {
    if (report == nullptr || summary == nullptr || !size_is_known(summary)) return QUILLON_INVALID_ARGUMENT;
    quillon_report_summary filled{};
    filled.result = report->result;
    filled.entries_done = report->entries_done;
    filled.item_count = report->items.size();
    filled.left_out = report->left_out;
    filled.message = result_words(report->result);
    filled.top_level_name = report->top_level_name.c_str();
    filled.entries_reused = report->entries_reused;
    // With 10 entries done and 4 reused this gives 6. The numbers are unsigned, so entries_reused
    // must not exceed entries_done wherever counts_compressed is set.
    filled.entries_compressed = report->counts_compressed ? report->entries_done - report->entries_reused : 0;
    filled.names_left_out = report->names_left_out;
    write_sized(filled, summary);
    return QUILLON_OK;
}

extern "C" quillon_result quillon_report_get_item(const quillon_report* report, std::uint64_t index,
                                                  quillon_report_item* item) {
    // The index is compared at its full 64 bits before it is narrowed to size_t. Where size_t has
    // 32 bits, narrowing first would turn index 4294967296 into 0 and return the first item.
    if (report == nullptr || item == nullptr || !size_is_known(item) || index >= report->items.size()) {
        return QUILLON_INVALID_ARGUMENT;
    }
    const quillon_report::Item& found = report->items[static_cast<std::size_t>(index)];
    quillon_report_item filled{};
    filled.result = found.result;
    filled.system_error = found.system_error;
    filled.entry_flags = found.entry_flags;
    // The three pointers lead into the report's own strings: they hold until the report is freed,
    // and the caller must not free them.
    filled.path = found.path.c_str();
    filled.entry_name = found.entry_name.c_str();
    filled.message = found.message.c_str();
    write_sized(filled, item);
    return QUILLON_OK;
}

extern "C" quillon_result quillon_report_free(quillon_report* report) {
    delete report;
    return QUILLON_OK;
}

extern "C" const char* quillon_result_text(quillon_result result) { return result_words(result); }

extern "C" std::int32_t quillon_result_needs_password(quillon_result result, std::uint32_t entry_flags) {
    return quillon::capi::needs_password(result, (entry_flags & QUILLON_ENTRY_ENCRYPTED) != 0) ? 1 : 0;
}

// An error without words still returns QUILLON_OK, with *text the empty string, so a caller has to
// look at the text to learn whether there is any.
extern "C" quillon_result quillon_system_error_text(std::uint32_t system_error, const char** text) {
    if (text == nullptr) return QUILLON_INVALID_ARGUMENT;
    *text = quillon::capi::system_error_words(system_error);
    return QUILLON_OK;
}

extern "C" quillon_result quillon_method_name(std::uint32_t method, const char** name) {
    if (name == nullptr) return QUILLON_INVALID_ARGUMENT;
    // method_name gives null for a number it has no name for; the C caller gets the empty string
    // instead.
    const char* known = quillon::method_name(method);
    *name = known != nullptr ? known : "";
    return QUILLON_OK;
}

// The report behind a quillon_report handle, and how operations fill it and hand it out.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "quillon/quillon_c.h"
#include "api/entry_description.h"

struct quillon_report {
    struct Item {
        quillon_result result;
        std::uint32_t system_error;
        std::uint32_t entry_flags;
        std::string path;
        std::string entry_name;
        std::string message;
    };

    quillon_result result = QUILLON_OK;
    std::uint64_t entries_done = 0;
    std::uint64_t left_out = 0;
    std::uint64_t entries_reused = 0;  // pack: of entries_done
    std::uint64_t names_left_out = 0;  // pack: names on disk that no entry can carry
    bool counts_compressed = false;    // pack: entries_compressed is entries_done less entries_reused
    std::string top_level_name;
    std::vector<Item> items;
};

namespace quillon::capi {

using Report = std::unique_ptr<quillon_report>;

// Adds an item whose message is failure_sentence(result, system_error, entry, damage), with
// entry's flags.
void add_item(quillon_report& report, quillon_result result, std::uint32_t system_error, std::string path,
              std::string entry_name, const EntryInfo* entry = nullptr, const char* damage = "");

// Adds the item of a path that is not valid UTF-8 (QUILLON_INVALID_ARGUMENT, "the path is not
// valid UTF-8"), naming it with each ill-formed sequence as U+FFFD.
void refuse_invalid_utf8(quillon_report& report, const char* path);

// Sets the report's result to result and hands it to *out (when out is given; otherwise it is
// freed). Returns result.
quillon_result hand_out(Report report, quillon_result result, quillon_report** out);

}  // namespace quillon::capi

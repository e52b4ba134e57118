// Putting an entry's method, attributes and time into words.
#include "entry_facts.h"

#include <cstdio>

#include "zipformat/method_names.h"

namespace quillon::cli {
namespace {

struct AttributeLetter {
    std::uint32_t bit;
    char letter;
};

constexpr AttributeLetter ATTRIBUTE_LETTERS[] = {
    {platform::FILE_ATTRIBUTE_DIRECTORY, 'd'}, {platform::FILE_ATTRIBUTE_READONLY, 'r'},
    {platform::FILE_ATTRIBUTE_HIDDEN, 'h'},    {platform::FILE_ATTRIBUTE_SYSTEM, 's'},
    {platform::FILE_ATTRIBUTE_ARCHIVE, 'a'},
};

}  // namespace

std::string method_text(std::uint32_t method) {
    if (const char* name = method_name(method)) return name;
    return "method " + std::to_string(method);
}

std::string attribute_letters(const EntryInfo& info) {
    std::string letters;
    for (const AttributeLetter& entry : ATTRIBUTE_LETTERS) {
        letters += (info.attributes & entry.bit) != 0 ? entry.letter : '-';
    }
    letters += info.executable ? 'x' : '-';
    return letters;
}

std::string utc_time_text(const platform::FileTime& time, char separator, const char* suffix) {
    platform::SystemTime calendar{};
    if ((time.low_date_time == 0 && time.high_date_time == 0) || !platform::file_time_to_system_time(&time, &calendar)) {
        return {};
    }
    char text[40];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u%c%02u:%02u:%02u%s", calendar.year, calendar.month, calendar.day,
                  separator, calendar.hour, calendar.minute, calendar.second, suffix);
    return text;
}

}  // namespace quillon::cli

// Putting an entry's method, attributes and times into words.
#include "entry_facts.h"

#include <cstdio>

#include "platform/platform.h"

namespace quillon::cli {
namespace {

// Turns raw entry values into the short texts the listings print. An unknown method falls back to
// its number, attribute bits become letters in fixed positions, and a time goes through the
// Windows file time form to calendar fields. A missing or unconvertible time gives an empty
// string, and the caller chooses what to show instead.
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
    const std::string name = Quillon::method_name(method);
    return name.empty() ? "method " + std::to_string(method) : name;
}

std::string attribute_letters(const Quillon::Entry& entry) {
    std::string letters;
    // Table order is column order: a hidden folder with no other mark reads "d-h----".
    for (const AttributeLetter& attribute : ATTRIBUTE_LETTERS) {
        letters += (entry.attributes & attribute.bit) != 0 ? attribute.letter : '-';
    }
    letters += entry.executable ? 'x' : '-';
    letters += entry.encrypted ? 'e' : '-';
    return letters;
}

std::string utc_time_text(const std::optional<std::int64_t>& seconds, char separator, const char* suffix) {
    // Times before the file time epoch would make the sum below negative, and the cast to unsigned
    // would turn it into a huge tick count.
    if (!seconds || *seconds < -platform::UNIX_EPOCH_IN_FILETIME_SECONDS) return {};
    // Moves the count from the Unix epoch to the file time epoch, then scales it to ticks; second
    // 0 comes out as 1970-01-01 00:00:00.
    const auto ticks = static_cast<std::uint64_t>(*seconds + platform::UNIX_EPOCH_IN_FILETIME_SECONDS) *
                       static_cast<std::uint64_t>(platform::FILETIME_TICKS_PER_SECOND);
    const platform::FileTime time{platform::low_half(ticks), platform::high_half(ticks)};
    platform::SystemTime calendar{};
    if (!platform::file_time_to_system_time(&time, &calendar)) return {};
    char text[40];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u%c%02u:%02u:%02u%s", calendar.year, calendar.month, calendar.day,
                  separator, calendar.hour, calendar.minute, calendar.second, suffix);
    return text;
}

}  // namespace quillon::cli

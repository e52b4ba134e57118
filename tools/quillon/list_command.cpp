// quillon list: one line per entry, every field of each (-v), or one JSON document, read from
// the central directory.
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "archive_access.h"
#include "commands.h"
#include "entry_facts.h"
#include "exit_codes.h"
#include "messages.h"
#include "platform/platform.h"
#include "text.h"

namespace quillon::cli {
namespace {

// Lists an archive as a table, as labelled fields or as JSON. The command reads all entries into a
// vector first, reporting those that fail, and then hands the vector and the archive comment to
// one of three printers. Each printer builds its whole output in one string and writes it with a
// single call, so nothing is printed while entries are still being read. Counts and totals
// therefore cover the entries that could be read.
std::string table_line(const char* size, const char* compressed, const std::string& method, const std::string& modified,
                       const std::string& attributes, const std::string& name) {
    char text[128];
    // The widths are minimums, so a longer size pushes its line to the right instead of losing
    // digits. The name is appended outside the fixed buffer, so its length does not matter.
    std::snprintf(text, sizeof text, "%10s  %10s  %-9s  %-19s  %-7s  ", size, compressed, method.c_str(),
                  modified.c_str(), attributes.c_str());
    return text + name + "\n";
}

std::string count_text(std::size_t count) { return std::to_string(count) + (count == 1 ? " entry" : " entries"); }

std::string crc_text(std::uint32_t crc) {
    char text[16];
    // Pads to eight digits, so a CRC of 0x1a2b prints as "00001a2b".
    std::snprintf(text, sizeof text, "%08" PRIx32, crc);
    return text;
}

// The archive comment's line below the entries, when it has one.
std::string comment_line(const std::string& comment) {
    return comment.empty() ? std::string() : "Comment: " + shown_text(comment) + "\n";
}

void print_table(const std::vector<Quillon::Entry>& entries, const std::string& comment) {
    std::string out = table_line("Size", "Compressed", "Method", "Modified (UTC)", "Attrib", "Name");
    // The dashes match the column widths in table_line; change both together.
    out += table_line("----------", "----------", "---------", "-------------------", "-------", "----");
    std::uint64_t total_size = 0;
    std::uint64_t total_compressed = 0;
    for (const Quillon::Entry& entry : entries) {
        const std::string size = std::to_string(entry.uncompressed_size);
        const std::string compressed = std::to_string(entry.compressed_size);
        const std::string modified = utc_time_text(entry.modified_time);
        // shown_text is applied to the name for display here, whereas the JSON form passes it
        // through json_string only.
        out += table_line(size.c_str(), compressed.c_str(), method_text(entry.method),
                          modified.empty() ? "-" : modified, attribute_letters(entry), shown_text(entry.name));
        total_size += entry.uncompressed_size;
        total_compressed += entry.compressed_size;
    }
    out += table_line("----------", "----------", "", "", "", "----");
    // Reuses the row layout with empty middle columns, so the totals line up under the sizes and
    // the entry count stands under the names.
    out += table_line(std::to_string(total_size).c_str(), std::to_string(total_compressed).c_str(), "", "", "",
                      count_text(entries.size()));
    write_out(out + comment_line(comment));
}

std::string yes_no(bool value) { return value ? "yes" : "no"; }

// Every field of each entry, one per line, a blank line between entries.
void print_fields(const std::vector<Quillon::Entry>& entries, const std::string& comment) {
    std::string out;
    for (const Quillon::Entry& entry : entries) {
        // Pads the label to 18 characters after two spaces, so values line up as long as labels
        // stay within that width. The value is joined on separately and may have any length.
        const auto field = [&out](const char* label, const std::string& value) {
            char text[32];
            std::snprintf(text, sizeof text, "  %-18s", label);
            out += text + value + "\n";
        };
        // Wraps utc_time_text for this layout: the suffix marks the zone on each line, and a time
        // that is absent shows as "-".
        const auto time = [](const std::optional<std::int64_t>& seconds) {
            const std::string text = utc_time_text(seconds, ' ', " UTC");
            return text.empty() ? std::string("-") : text;
        };
        // The text needs 20 characters: "0x", eight digits, " (", seven letters and ")". More
        // letters in attribute_letters count against this buffer.
        char attributes[48];
        std::snprintf(attributes, sizeof attributes, "0x%08" PRIx32 " (%s)", entry.attributes,
                      attribute_letters(entry).c_str());
        out += shown_text(entry.name) + "\n";
        field("index", std::to_string(entry.index));
        field("size", std::to_string(entry.uncompressed_size));
        field("compressed size", std::to_string(entry.compressed_size));
        field("method", std::to_string(entry.method) + " (" + method_text(entry.method) + ")");
        field("Quillon reads it", yes_no(entry.readable));
        field("CRC-32", crc_text(entry.crc32));
        field("modified", time(entry.modified_time));
        field("accessed", time(entry.accessed_time));
        field("created", time(entry.created_time));
        field("attributes", attributes);
        field("encrypted", yes_no(entry.encrypted));
        field("folder", yes_no(entry.folder));
        field("executable", yes_no(entry.executable));
        out += "\n";
    }
    out += count_text(entries.size()) + "\n";
    write_out(out + comment_line(comment));
}

std::string json_bool(bool value) { return value ? "true" : "false"; }

std::string json_time(const std::optional<std::int64_t>& seconds) {
    const std::string text = utc_time_text(seconds, 'T', "Z");
    // An absent time is a bare null, not a quoted string, so readers can tell it from a real time.
    return text.empty() ? "null" : json_string(text);
}

// The document is put together by hand, so any text of free content must go through json_string to
// stay valid JSON. Numbers and booleans are written bare.
void print_json(const std::u16string& archive, const std::vector<Quillon::Entry>& entries, const std::string& comment) {
    std::string out = "{\n  \"archive\": " + json_string(to_utf8(archive)) +
                      ",\n  \"comment\": " + json_string(comment) + ",\n  \"entries\": [";
    std::uint64_t total_size = 0;
    std::uint64_t total_compressed = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Quillon::Entry& entry = entries[i];
        // Tests one attribute bit of the current entry and gives true or false as JSON text.
        const auto bit = [&entry](std::uint32_t attribute) { return json_bool((entry.attributes & attribute) != 0); };
        // The separator is written before each object but the first, so no comma trails the last
        // one. The CRC is a string of hex digits, while the attributes are one decimal number,
        // with four of their bits also spelled out as booleans.
        out +=
            std::string(i == 0 ? "\n" : ",\n") + "    {\"name\": " + json_string(entry.name) +
            ", \"index\": " + std::to_string(entry.index) + ", \"size\": " + std::to_string(entry.uncompressed_size) +
            ", \"compressed_size\": " + std::to_string(entry.compressed_size) +
            ", \"method\": " + json_string(method_text(entry.method)) +
            ", \"method_number\": " + std::to_string(entry.method) + ", \"readable\": " + json_bool(entry.readable) +
            ", \"modified\": " + json_time(entry.modified_time) + ", \"accessed\": " + json_time(entry.accessed_time) +
            ", \"created\": " + json_time(entry.created_time) + ", \"crc32\": " + json_string(crc_text(entry.crc32)) +
            ", \"attributes\": " + std::to_string(entry.attributes) +
            ", \"directory\": " + bit(platform::FILE_ATTRIBUTE_DIRECTORY) +
            ", \"read_only\": " + bit(platform::FILE_ATTRIBUTE_READONLY) +
            ", \"hidden\": " + bit(platform::FILE_ATTRIBUTE_HIDDEN) +
            ", \"system\": " + bit(platform::FILE_ATTRIBUTE_SYSTEM) + ", \"folder\": " + json_bool(entry.folder) +
            ", \"executable\": " + json_bool(entry.executable) + ", \"encrypted\": " + json_bool(entry.encrypted) + "}";
        total_size += entry.uncompressed_size;
        total_compressed += entry.compressed_size;
    }
    // With no entries the bracket closes at once, giving "entries": []; otherwise it goes on a
    // line of its own.
    out += std::string(entries.empty() ? "" : "\n  ") + "],\n  \"count\": " + std::to_string(entries.size()) +
           ",\n  \"size\": " + std::to_string(total_size) +
           ",\n  \"compressed_size\": " + std::to_string(total_compressed) + "\n}\n";
    write_out(out);
}

}  // namespace

// operands[0] exists because parse_command_line demands exactly one operand for this command.
int run_list(const Options& options) {
    const std::u16string& archive_path = options.operands[0];
    int exit_code = EXIT_OK;
    const std::optional<Quillon::Archive> archive = open_for_reading(archive_path, {}, &exit_code);
    // Without an archive, the exit code set by open_for_reading is the result, and nothing is
    // listed.
    if (!archive) return exit_code;

    std::vector<Quillon::Entry> entries;
    const std::uint32_t count = archive->size();
    for (std::uint32_t i = 0; i < count; ++i) {
        // The try block stands inside the loop, so one unreadable entry costs only itself and the
        // rest are still listed.
        try {
            entries.push_back(archive->entry(i));
        } catch (const Quillon::Error& error) {
            // The position is counted from 1 in the message: a failure at i = 2 is reported as
            // "entry 3".
            report_error(shown_text(archive_path) + ": entry " + std::to_string(i + 1) + ": " +
                         result_message(error.result()));
            // Only ever raises the severity, so an entry read well afterwards cannot hide the
            // damage.
            exit_code = worse_exit(exit_code, EXIT_DAMAGED);
        }
    }
    const std::string comment = archive->comment();
    // JSON is tested first, so --json together with -v gives JSON.
    if (options.json) {
        print_json(archive_path, entries, comment);
    } else if (options.verbose) {
        print_fields(entries, comment);
    } else {
        print_table(entries, comment);
    }
    // Still reports damage after a listing was printed, so a script must look at the code as well
    // as the output.
    return exit_code;
}

}  // namespace quillon::cli

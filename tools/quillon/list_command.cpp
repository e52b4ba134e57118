// quillon list: one line per entry (or one JSON document), read from the central directory.
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "api/reader_facade.h"
#include "archive_access.h"
#include "commands.h"
#include "entry_facts.h"
#include "exit_codes.h"
#include "messages.h"
#include "text.h"

namespace quillon::cli {
namespace {

std::string table_line(const char* size, const char* compressed, const std::string& method,
                       const std::string& modified, const std::string& attributes, const std::string& name) {
    char text[128];
    std::snprintf(text, sizeof text, "%10s  %10s  %-9s  %-19s  %-6s  ", size, compressed, method.c_str(),
                  modified.c_str(), attributes.c_str());
    return text + name + "\n";
}

void print_table(const std::vector<EntryInfo>& entries) {
    std::string out = table_line("Size", "Compressed", "Method", "Modified (UTC)", "Attrib", "Name");
    out += table_line("----------", "----------", "---------", "-------------------", "------", "----");
    std::uint64_t total_size = 0;
    std::uint64_t total_compressed = 0;
    for (const EntryInfo& entry : entries) {
        const std::string size = std::to_string(entry.uncompressed_size);
        const std::string compressed = std::to_string(entry.compressed_size);
        const std::string modified = utc_time_text(entry.write_time);
        out += table_line(size.c_str(), compressed.c_str(), method_text(entry.method),
                          modified.empty() ? "-" : modified, attribute_letters(entry), shown_text(entry.name));
        total_size += entry.uncompressed_size;
        total_compressed += entry.compressed_size;
    }
    out += table_line("----------", "----------", "", "", "", "----");
    const std::string count = std::to_string(entries.size()) + (entries.size() == 1 ? " entry" : " entries");
    out += table_line(std::to_string(total_size).c_str(), std::to_string(total_compressed).c_str(), "", "", "", count);
    write_out(out);
}

std::string json_bool(bool value) { return value ? "true" : "false"; }

void print_json(const std::u16string& archive, const std::vector<EntryInfo>& entries) {
    std::string out = "{\n  \"archive\": " + json_string(to_utf8(archive)) + ",\n  \"entries\": [";
    std::uint64_t total_size = 0;
    std::uint64_t total_compressed = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const EntryInfo& info = entries[i];
        const std::string modified = utc_time_text(info.write_time, 'T', "Z");
        char crc[16];
        std::snprintf(crc, sizeof crc, "%08" PRIx32, info.crc32);
        out += std::string(i == 0 ? "\n" : ",\n") + "    {\"name\": " + json_string(to_utf8(info.name)) +
               ", \"size\": " + std::to_string(info.uncompressed_size) +
               ", \"compressed_size\": " + std::to_string(info.compressed_size) +
               ", \"method\": " + json_string(method_text(info.method)) +
               ", \"modified\": " + (modified.empty() ? "null" : json_string(modified)) +
               ", \"crc32\": " + json_string(crc) + ", \"attributes\": " + std::to_string(info.attributes) +
               ", \"directory\": " + json_bool((info.attributes & platform::FILE_ATTRIBUTE_DIRECTORY) != 0) +
               ", \"read_only\": " + json_bool((info.attributes & platform::FILE_ATTRIBUTE_READONLY) != 0) +
               ", \"hidden\": " + json_bool((info.attributes & platform::FILE_ATTRIBUTE_HIDDEN) != 0) +
               ", \"system\": " + json_bool((info.attributes & platform::FILE_ATTRIBUTE_SYSTEM) != 0) +
               ", \"executable\": " + json_bool(info.executable) +
               ", \"encrypted\": " + json_bool(info.encrypted) + "}";
        total_size += info.uncompressed_size;
        total_compressed += info.compressed_size;
    }
    out += std::string(entries.empty() ? "" : "\n  ") + "],\n  \"count\": " + std::to_string(entries.size()) +
           ",\n  \"size\": " + std::to_string(total_size) + ",\n  \"compressed_size\": " +
           std::to_string(total_compressed) + "\n}\n";
    write_out(out);
}

}  // namespace

int run_list(const Options& options) {
    const std::u16string& archive = options.operands[0];
    int exit_code = EXIT_OK;
    ReaderHandle handle = open_for_reading(archive, nullptr, &exit_code);
    if (!handle) return exit_code;

    EntryInfo count_info;
    get_entry_info(handle.get(), -1, &count_info);
    std::vector<EntryInfo> entries;
    for (std::int32_t i = 0; i < count_info.index; ++i) {
        EntryInfo entry{};
        const ResultCode result = get_entry_info(handle.get(), i, &entry);
        if (result != RC_OK) {
            report_error(shown_text(archive) + ": entry " + std::to_string(i + 1) + ": " + result_message(result));
            exit_code = worse_exit(exit_code, EXIT_DAMAGED);
            continue;
        }
        entries.push_back(entry);
    }
    if (options.json) {
        print_json(archive, entries);
    } else {
        print_table(entries);
    }
    return exit_code;
}

}  // namespace quillon::cli

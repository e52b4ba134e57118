// quillon test: reads every entry's data as unpacking would and checks its CRC-32, writing nothing.
#include <memory>
#include <string>

#include "api/reader_facade.h"
#include "archive_access.h"
#include "commands.h"
#include "entry_facts.h"
#include "exit_codes.h"
#include "messages.h"
#include "reader/archive_reader.h"
#include "reader/entry_data.h"
#include "text.h"

namespace quillon::cli {
namespace {

constexpr std::uint32_t READ_SIZE = EXTRACTION_BUFFER_SIZE;

// Reads the entry under the cursor to its end; the result code unpacking would give it.
ResultCode read_whole_entry(DirectoryCursor* cursor, const char* password, std::uint8_t* buffer) {
    if (open_entry_data(cursor, password) != STATUS_OK) return RC_BAD_ENTRY;
    ResultCode result = RC_OK;
    for (;;) {
        bool end = false;
        const std::int64_t n = read_entry_data(cursor, buffer, READ_SIZE, &end);
        if (n == STATUS_BAD_PASSWORD) {
            result = RC_BAD_PASSWORD;
            break;
        }
        if (n < 0 || (n == 0 && !end)) {
            result = RC_DATA_FAILED;
            break;
        }
        if (end) break;
    }
    if (close_entry_data(cursor) == STATUS_CRC_MISMATCH && result == RC_OK) result = RC_DATA_FAILED;
    return result;
}

}  // namespace

int run_test(const Options& options) {
    const std::u16string& archive = options.operands[0];
    const std::string shown = to_utf8(archive);
    std::string password;
    if (options.password_stdin && !read_password(&password)) return EXIT_USAGE;
    int exit_code = EXIT_OK;
    ReaderHandle handle = open_for_reading(archive, options.password_stdin ? password.c_str() : nullptr, &exit_code);
    if (!handle) return exit_code;

    const auto buffer = std::make_unique<std::uint8_t[]>(READ_SIZE);
    ArchiveReader* reader = reader_of(handle.get());
    EntryInfo info;
    get_entry_info(handle.get(), -1, &info);
    const std::int32_t count = info.index;
    std::int32_t failed = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        ResultCode result = get_entry_info(handle.get(), i, &info);
        const std::string name = result == RC_OK ? to_utf8(info.name) : "entry " + std::to_string(i + 1);
        const bool encrypted = result == RC_OK && current_entry_facts(handle.get()).encrypted;
        if (result == RC_OK && (info.attributes & platform::FILE_ATTRIBUTE_DIRECTORY) == 0) {
            result = read_whole_entry(reader->cursor(), options.password_stdin ? password.c_str() : nullptr,
                                      buffer.get());
        }
        if (result != RC_OK) {
            ++failed;
            report_error(shown + ": " + name + ": " + failure_message(result, platform::ERROR_SUCCESS, encrypted));
            exit_code = worse_exit(exit_code, exit_for_entry(result, platform::ERROR_SUCCESS, encrypted));
        } else if (!options.quiet) {
            write_out("OK      " + name + "\n");
        }
    }
    if (failed == 0) {
        if (!options.quiet) write_out("No errors in " + shown + " (" + std::to_string(count) + " entries).\n");
    } else {
        write_out(std::to_string(failed) + " of " + std::to_string(count) + " entries in " + shown + " failed.\n");
    }
    return exit_code;
}

}  // namespace quillon::cli

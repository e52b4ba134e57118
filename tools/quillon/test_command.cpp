// quillon test: reads every entry's data as unpacking would and checks its CRC-32, writing nothing.
#include <string>

#include "api/reader_facade.h"
#include "archive_access.h"
#include "commands.h"
#include "entry_facts.h"
#include "exit_codes.h"
#include "messages.h"
#include "text.h"

namespace quillon::cli {
namespace {

// Takes an entry's bytes and keeps none: the reader checks them on the way.
class DiscardingSink final : public EntrySink {
public:
    bool write(const std::uint8_t*, std::uint32_t) override { return true; }
};

}  // namespace

int run_test(const Options& options) {
    const std::u16string& archive = options.operands[0];
    const std::string shown = shown_text(archive);
    std::string password;
    if (options.password_stdin && !read_password(&password)) return EXIT_USAGE;
    int exit_code = EXIT_OK;
    ReaderHandle handle = open_for_reading(archive, options.password_stdin ? password.c_str() : nullptr, &exit_code);
    if (!handle) return exit_code;

    DiscardingSink sink;
    EntryInfo info;
    get_entry_info(handle.get(), -1, &info);
    const std::int32_t count = info.index;
    std::int32_t failed = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        ResultCode result = get_entry_info(handle.get(), i, &info);
        const std::string name = result == RC_OK ? shown_text(info.name) : "entry " + std::to_string(i + 1);
        const EntryInfo* described = result == RC_OK ? &info : nullptr;
        if (result == RC_OK && !info.folder) result = read_entry(handle.get(), i, sink);
        if (result != RC_OK) {
            ++failed;
            report_error(shown + ": " + name + ": " + failure_message(result, platform::ERROR_SUCCESS, described));
            exit_code = worse_exit(exit_code, exit_for_entry(result, platform::ERROR_SUCCESS, described));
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

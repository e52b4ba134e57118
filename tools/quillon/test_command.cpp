// quillon test: reads every entry's data as unpacking would and checks its CRC-32, writing nothing.
#include <string>

#include "archive_access.h"
#include "commands.h"
#include "exit_codes.h"
#include "messages.h"
#include "text.h"

namespace quillon::cli {

int run_test(const Options& options) {
    const std::u16string& archive_path = options.operands[0];
    const std::string shown = shown_text(archive_path);
    int exit_code = EXIT_OK;
    // exit_code goes to both helpers by address, and what it holds after a failure is what the
    // command returns.
    if (!archive_exists(archive_path, &exit_code)) return exit_code;
    Quillon::OpenOptions open;
    if (!password_for(options, archive_path, &open.password)) return EXIT_USAGE;
    const std::optional<Quillon::Archive> archive = open_for_reading(archive_path, open, &exit_code);
    if (!archive) return exit_code;

    const std::uint32_t count = archive->size();
    std::uint32_t failed = 0;
    std::string json;  // --json: the entries' objects
    for (std::uint32_t i = 0; i < count; ++i) {
        // Stands in when reading the entry throws before its name is known. It counts from 1 for
        // people, while "index" in the JSON counts from 0: the first entry is "entry 1" with index
        // 0 and an empty name.
        std::string name = "entry " + std::to_string(i + 1);
        std::string entry_name;  // as the archive has it, for --json
        bool encrypted = false;
        Quillon::Result result = QUILLON_OK;
        std::string sentence;
        // The try block lies inside the loop, so an entry that throws counts as one failure and
        // the entries after it are still tested.
        try {
            const Quillon::Entry entry = archive->entry(i);
            name = shown_text(entry.name);
            entry_name = entry.name;
            encrypted = entry.encrypted;
            result = archive->test(i);
            if (result != QUILLON_OK) sentence = archive->result_text(i, result);
        } catch (const Quillon::Error& error) {
            result = error.result();
            sentence = Quillon::result_text(result);
        }
        if (result != QUILLON_OK) {
            ++failed;
            report_error(shown + ": " + name + ": " + with_password_hint(sentence, result, encrypted));
            // The 0 says that no system error is known. Passing encrypted lets failed data of an
            // encrypted entry end in the bad password code, and worse_exit combines it with the
            // code of earlier entries.
            exit_code = worse_exit(exit_code, exit_for(result, 0, encrypted));
        } else if (!options.quiet && !options.json) {
            write_out("OK      " + name + "\n");
        }
        if (options.json) {
            // The comma comes before each object except the first, so the list never ends in one.
            json += std::string(i == 0 ? "\n" : ",\n") + "    {\"name\": " + json_string(entry_name) +
                    ", \"index\": " + std::to_string(i) + ", \"ok\": " + (result == QUILLON_OK ? "true" : "false") +
                    ", \"encrypted\": " + (encrypted ? "true" : "false") + ", \"message\": " +
                    json_string(result == QUILLON_OK ? "" : with_password_hint(sentence, result, encrypted)) + "}";
        }
    }
    // With --json, standard output carries only this one document: the OK lines are held back
    // above and the summary below is not reached. Failures still go to standard error as well. An
    // archive without entries gives "entries": [].
    if (options.json) {
        write_out("{\n  \"archive\": " + json_string(to_utf8(archive_path)) + ",\n  \"entries\": [" + json +
                  (count == 0 ? "" : "\n  ") + "],\n  \"count\": " + std::to_string(count) +
                  ",\n  \"failed\": " + std::to_string(failed) + "\n}\n");
        return exit_code;
    }
    if (failed == 0) {
        if (!options.quiet) write_out("No errors in " + shown + " (" + std::to_string(count) + " entries).\n");
    } else {
        // Printed even with --quiet, which silences only the good news.
        write_out(std::to_string(failed) + " of " + std::to_string(count) + " entries in " + shown + " failed.\n");
    }
    return exit_code;
}

}  // namespace quillon::cli

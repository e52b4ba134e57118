// quillon cat: one entry's bytes to standard output, as they are (unzip -p); every word to
// standard error.
#include <cstdio>
#include <string>

#include "archive_access.h"
#include "commands.h"
#include "console.h"
#include "exit_codes.h"
#include "messages.h"
#include "platform/platform.h"
#include "text.h"

namespace quillon::cli {

int run_cat(const Options& options) {
    const std::u16string& archive_path = options.operands[0];
    // Converted to UTF-8 to be compared with entry names byte for byte; it is a plain name, not a
    // pattern.
    const std::string member = to_utf8(options.operands[1]);
    const std::string shown = shown_text(archive_path) + ": " + shown_text(member);
    int exit_code = EXIT_OK;
    // Checked before the password, so that nobody is asked for one when there is no archive to
    // open.
    if (!archive_exists(archive_path, &exit_code)) return exit_code;
    Quillon::OpenOptions open;
    // Serves both the password question and the search below, so an encrypted entry of another
    // name does not cause a prompt.
    const auto is_member = [&member](const Quillon::Entry& entry) { return entry.name == member; };
    // False means only that --password-stdin found no input. An unanswered prompt returns true and
    // leaves the password unset.
    if (!password_for(options, archive_path, &open.password, is_member)) return EXIT_USAGE;
    const std::optional<Quillon::Archive> archive = open_for_reading(archive_path, open, &exit_code);
    if (!archive) return exit_code;

    // The first entry of that name; an entry whose record is damaged cannot be it.
    std::optional<Quillon::Entry> found;
    const std::uint32_t count = archive->size();
    for (std::uint32_t i = 0; i < count && !found; ++i) {
        try {
            const Quillon::Entry entry = archive->entry(i);
            if (is_member(entry)) found = entry;
        } catch (const Quillon::Error&) {
            // The search goes on, since the wanted entry may come later.
            exit_code = EXIT_DAMAGED;
        }
    }
    if (!found) {
        report_error(shown + ": no entry of that name (quillon list shows the names)" +
                     (exit_code == EXIT_DAMAGED ? "; some entries' records are damaged" : ""));
        return worse_exit(exit_code, EXIT_NO_MATCH);
    }
    if (found->folder) {
        report_error(shown + ": is a folder entry, which holds no bytes to show");
        return EXIT_NO_MATCH;
    }

    // Must come before the first byte: on Windows a text-mode stream would write each \n as \r\n.
    set_binary_output();
    // Lets the handler below tell a failed write from a fault in the entry.
    bool written = true;
    try {
        archive->read_to(found->index, [&written](const void* bytes, std::size_t length) {
            written = write_bytes_out(bytes, length);
            return written;
        });
    } catch (const Quillon::Error& error) {
        // Pushes out the bytes already produced before the message appears; part of the entry may
        // thus have been written when the command fails.
        std::fflush(stdout);
        if (!written) {
            report_error(shown + ": writing to standard output failed");
            return EXIT_WARNING;
        }
        report_error(
            shown + ": " +
            with_password_hint(archive->result_text(found->index, error.result()), error.result(), found->encrypted));
        return exit_for(error.result(), 0, found->encrypted);
    }
    // Output is buffered, so a full disk may show only here, after every write seemed to succeed.
    if (std::fflush(stdout) != 0) {
        report_error(shown + ": writing to standard output failed");
        return EXIT_WARNING;
    }
    return EXIT_OK;
}

}  // namespace quillon::cli

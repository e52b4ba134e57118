// Finding and opening the archive, and the password: from standard input, or asked for.
#include "archive_access.h"

#include <cstdio>

#include "console.h"
#include "exit_codes.h"
#include "messages.h"
#include "platform/item_kind.h"
#include "text.h"

namespace quillon::cli {
namespace {

// The first line of standard input, without its line end; false, after saying so, when
// standard input ends before anything was read.
bool read_password_line(std::string* password) {
    password->clear();
    int c = 0;
    bool got_any = false;
    while ((c = std::getchar()) != EOF && c != '\n') {
        got_any = true;
        password->push_back(static_cast<char>(c));
    }
    if (!password->empty() && password->back() == '\r') password->pop_back();
    if (!got_any && c == EOF) {
        report_error("--password-stdin: standard input gave no password");
        return false;
    }
    return true;
}

// Whether an entry the command reads is encrypted; false for an archive that cannot be opened
// (the command says why when it opens it itself) and for entries that cannot be read.
bool needs_asking(const Options& options, const std::u16string& path, const EntryChoice& reads) {
    try {
        Quillon::OpenOptions open;
        open.salvage = options.salvage;
        const Quillon::Archive archive = Quillon::Archive::open(path_of(path), open);
        const std::uint32_t count = archive.size();
        for (std::uint32_t i = 0; i < count; ++i) {
            try {
                const Quillon::Entry entry = archive.entry(i);
                if (entry.encrypted && (!reads || reads(entry))) return true;
            } catch (const Quillon::Error&) {
                // A damaged record: the command names it.
            }
        }
    } catch (const Quillon::Error&) {
        // No archive to open: the command says why.
    }
    return false;
}

}  // namespace

bool archive_exists(const std::u16string& path, int* exit_code) {
    const platform::ItemKind kind = platform::item_kind(path.c_str());
    if (kind == platform::ItemKind::Missing) {
        report_error(shown_text(path) + ": no such archive");
        *exit_code = EXIT_NOT_FOUND;
        return false;
    }
    if (kind == platform::ItemKind::Folder) {
        report_error(shown_text(path) + ": is a folder, not an archive");
        *exit_code = EXIT_BAD_ARCHIVE;
        return false;
    }
    return true;
}

void report_unreadable(const std::u16string& path, std::uint32_t system_error) {
    const std::string text = system_message(system_error);
    report_error(shown_text(path) + ": cannot be read as a ZIP archive (" +
                 (text.empty() ? std::string("no valid end of central directory record") : text) + ")");
}

void report_comment_cut(const std::u16string& path) {
    report_error("warning: " + shown_text(path) + ": " + Quillon::result_text(QUILLON_COMMENT_CUT));
}

std::optional<Quillon::Archive> open_for_reading(const std::u16string& path, const Quillon::OpenOptions& options,
                                                 int* exit_code) {
    if (!archive_exists(path, exit_code)) return std::nullopt;
    try {
        Quillon::Archive archive = Quillon::Archive::open(path_of(path), options);
        if (archive.comment_cut()) {
            report_comment_cut(path);
            *exit_code = worse_exit(*exit_code, EXIT_WARNING);
        }
        return archive;
    } catch (const Quillon::Error& error) {
        report_unreadable(path, error.system_error());
        *exit_code = EXIT_BAD_ARCHIVE;
        return std::nullopt;
    }
}

bool password_for(const Options& options, const std::u16string& path, std::optional<std::string>* password,
                  const EntryChoice& reads) {
    password->reset();
    std::string line;
    if (options.password_stdin) {
        if (!read_password_line(&line)) return false;
        *password = line;
        return true;
    }
    if (!is_terminal(STANDARD_INPUT) || !needs_asking(options, path, reads)) return true;
    write_error("quillon: password for " + shown_text(path) + ": ");
    const bool answered = read_hidden_line(&line);
    write_error("\n");
    if (answered) *password = line;
    return true;
}

}  // namespace quillon::cli

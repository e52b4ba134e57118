// Finding and opening the archive, and reading the password from standard input.
#include "archive_access.h"

#include <cstdio>

#include "api/reader_facade.h"
#include "exit_codes.h"
#include "messages.h"
#include "platform/platform.h"
#include "text.h"

namespace quillon::cli {

void ReaderCloser::operator()(ArchiveHandle* handle) const { close_reader(handle); }

bool archive_exists(const std::u16string& path, int* exit_code) {
    const std::uint32_t attributes = platform::file_attributes(path.c_str());
    if (attributes == platform::INVALID_FILE_ATTRIBUTES) {
        report_error(shown_text(path) + ": no such archive");
        *exit_code = EXIT_NOT_FOUND;
        return false;
    }
    if ((attributes & platform::FILE_ATTRIBUTE_DIRECTORY) != 0) {
        report_error(shown_text(path) + ": is a folder, not an archive");
        *exit_code = EXIT_BAD_ARCHIVE;
        return false;
    }
    return true;
}

void report_unreadable(const std::u16string& path) {
    const std::string reason = system_message(platform::last_error());
    report_error(shown_text(path) + ": cannot be read as a ZIP archive (" +
                 (reason.empty() ? std::string("no valid end of central directory record") : reason) + ")");
}

ReaderHandle open_for_reading(const std::u16string& path, const char* password, int* exit_code) {
    if (!archive_exists(path, exit_code)) return nullptr;
    platform::set_last_error(platform::ERROR_SUCCESS);
    ReaderHandle handle(open_archive(path.c_str(), password));
    if (!handle) {
        report_unreadable(path);
        *exit_code = EXIT_BAD_ARCHIVE;
    }
    return handle;
}

bool read_password(std::string* password) {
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

}  // namespace quillon::cli

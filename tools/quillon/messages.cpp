// Results and system errors in the library's words, and the exit codes they call for.
#include "messages.h"

#include <string_view>

#include "exit_codes.h"
#include "platform/platform.h"

namespace quillon::cli {
namespace {

// The exit code of each result; the words come from the library, as every host shows them.
struct ResultExit {
    Quillon::Result result;
    int exit_code;
};

constexpr ResultExit RESULT_EXITS[] = {
    {QUILLON_OK, EXIT_OK},
    {QUILLON_CANNOT_OPEN, EXIT_WARNING},
    {QUILLON_WRITE_FAILED, EXIT_WARNING},
    {QUILLON_BAD_ENTRY, EXIT_DAMAGED},
    {QUILLON_READ_FAILED, EXIT_DAMAGED},
    {QUILLON_BAD_PASSWORD, EXIT_BAD_PASSWORD},
    {QUILLON_UNSUPPORTED, EXIT_UNSUPPORTED},
    {QUILLON_DATA_FAILED, EXIT_DAMAGED},
    {QUILLON_NOT_TRIED, EXIT_DISK_FULL},
    {QUILLON_SALVAGED, EXIT_DAMAGED},
    {QUILLON_NO_MATCH, EXIT_NO_MATCH},
    {QUILLON_RENAMED, EXIT_WARNING},
    {QUILLON_COMMENT_CUT, EXIT_WARNING},
};

// A file size limit (ulimit -f) stops the writes as a full disk does.
constexpr std::uint32_t DISK_FULL_ERRORS[] = {platform::ERROR_DISK_FULL, platform::ERROR_HANDLE_DISK_FULL,
                                              platform::ERROR_FILE_TOO_LARGE};

// Where the tool takes a password from.
constexpr std::string_view PASSWORD_HINT = " (see --password-stdin)";

}  // namespace

std::string with_password_hint(std::string sentence, Quillon::Result result, bool encrypted) {
    if (quillon_result_needs_password(result, encrypted ? QUILLON_ENTRY_ENCRYPTED : 0) != 0) sentence += PASSWORD_HINT;
    return sentence;
}

std::string result_message(Quillon::Result result) {
    return with_password_hint(Quillon::result_text(result), result, false);
}

std::string system_message(std::uint32_t error) {
    const char* text = "";
    quillon_system_error_text(error, &text);
    return text;
}

std::string reason(std::uint32_t error) {
    const std::string text = system_message(error);
    return text.empty() ? std::string() : ": " + text;
}

int exit_for(Quillon::Result result, std::uint32_t system_error, bool encrypted) {
    if (quillon_result_needs_password(result, encrypted ? QUILLON_ENTRY_ENCRYPTED : 0) != 0) return EXIT_BAD_PASSWORD;
    for (const std::uint32_t full : DISK_FULL_ERRORS) {
        if (result == QUILLON_WRITE_FAILED && system_error == full) return EXIT_DISK_FULL;
    }
    for (const ResultExit& row : RESULT_EXITS) {
        if (row.result == result) return row.exit_code;
    }
    return EXIT_WARNING;
}

}  // namespace quillon::cli

// Result codes and system errors in the library's words, and the exit codes they call for.
#include "messages.h"

#include <string_view>

#include "capi/result_words.h"
#include "exit_codes.h"
#include "platform/platform.h"

namespace quillon::cli {
namespace {

// The exit code of each result; the words come from the library, as every host shows them.
struct ResultExit {
    ResultCode code;
    int exit_code;
};

constexpr ResultExit RESULT_EXITS[] = {
    {RC_OK, EXIT_OK},
    {RC_CANNOT_OPEN, EXIT_WARNING},
    {RC_WRITE_FAILED, EXIT_WARNING},
    {RC_BAD_ENTRY, EXIT_DAMAGED},
    {RC_READ_FAILED, EXIT_DAMAGED},
    {RC_BAD_PASSWORD, EXIT_BAD_PASSWORD},
    {RC_UNSUPPORTED, EXIT_UNSUPPORTED},
    {RC_BAD_ARGUMENT, EXIT_WARNING},
    {RC_EARLIER_FAILURE, EXIT_WARNING},
    {RC_CLOSED, EXIT_WARNING},
    {RC_WRONG_KIND, EXIT_WARNING},
    {RC_NOT_READY, EXIT_WARNING},
    {RC_CANNOT_SEEK, EXIT_WARNING},
    {RC_SIZE_MISMATCH, EXIT_WARNING},
    {RC_DATA_FAILED, EXIT_DAMAGED},
};

bool is_known(ResultCode code) {
    for (const ResultExit& row : RESULT_EXITS) {
        if (row.code == code) return true;
    }
    return false;
}

bool is_disk_full(std::uint32_t error) {
    return error == platform::ERROR_DISK_FULL || error == platform::ERROR_HANDLE_DISK_FULL;
}

// The library's password sentences, with where the tool takes a password from.
constexpr std::string_view PASSWORD_WORDS = "encrypted: the password is wrong or missing";
constexpr std::string_view PASSWORD_HINT = " (see --password-stdin)";

std::string with_password_hint(std::string text) {
    if (text.starts_with(PASSWORD_WORDS)) text.insert(PASSWORD_WORDS.size(), PASSWORD_HINT);
    return text;
}

}  // namespace

std::string result_message(ResultCode code) {
    if (!is_known(code)) return std::string("failed with result code ") + result_code_name(code);
    return with_password_hint(capi::result_words(code));
}

std::string system_message(std::uint32_t error) { return capi::system_error_words(error); }

std::string failure_message(ResultCode code, std::uint32_t system_error, const EntryInfo* entry) {
    if (!is_known(code)) return result_message(code);
    return with_password_hint(capi::failure_sentence(code, system_error, entry));
}

int exit_for_entry(ResultCode code, std::uint32_t system_error, const EntryInfo* entry) {
    if (entry != nullptr && entry->encrypted && code == RC_DATA_FAILED) return EXIT_BAD_PASSWORD;
    if (code == RC_WRITE_FAILED && is_disk_full(system_error)) return EXIT_DISK_FULL;
    for (const ResultExit& row : RESULT_EXITS) {
        if (row.code == code) return row.exit_code;
    }
    return EXIT_WARNING;
}

}  // namespace quillon::cli

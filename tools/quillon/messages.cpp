// The tables from result codes and system errors to words and exit codes.
#include "messages.h"

#include "exit_codes.h"
#include "platform/platform.h"
#include "zipformat/method_names.h"

namespace quillon::cli {
namespace {

struct ResultText {
    ResultCode code;
    const char* text;
    int exit_code;
};

constexpr ResultText RESULT_TEXTS[] = {
    {RC_OK, "done", EXIT_OK},
    {RC_CANNOT_OPEN, "cannot open or create the file", EXIT_WARNING},
    {RC_WRITE_FAILED, "writing failed", EXIT_WARNING},
    {RC_BAD_ENTRY, "the entry's directory record or local header is damaged, or its name is longer than 259 characters",
     EXIT_DAMAGED},
    {RC_READ_FAILED, "the entry's local header cannot be read", EXIT_DAMAGED},
    {RC_BAD_PASSWORD, "encrypted: the password is wrong or missing (see --password-stdin)", EXIT_BAD_PASSWORD},
    {RC_UNSUPPORTED, "compressed or encrypted in a way Quillon does not read", EXIT_UNSUPPORTED},
    {RC_BAD_ARGUMENT, "the name is empty, too long, or cannot be stored in a ZIP archive", EXIT_WARNING},
    {RC_EARLIER_FAILURE, "not added: writing the archive failed earlier", EXIT_WARNING},
    {RC_CLOSED, "not added: the archive was already closed", EXIT_WARNING},
    {RC_WRONG_KIND, "internal error: the archive was opened the other way", EXIT_WARNING},
    {RC_NOT_READY, "internal error: no file to read or write", EXIT_WARNING},
    {RC_CANNOT_SEEK, "cannot move within the file", EXIT_WARNING},
    {RC_SIZE_MISMATCH, "the file changed size while it was read", EXIT_WARNING},
    {RC_DATA_FAILED, "the data is damaged (it does not inflate, or its CRC-32 does not match)", EXIT_DAMAGED},
};

struct SystemText {
    std::uint32_t error;
    const char* text;
};

constexpr SystemText SYSTEM_TEXTS[] = {
    {platform::ERROR_FILE_NOT_FOUND, "no such file"},
    {platform::ERROR_PATH_NOT_FOUND, "no such folder"},
    {platform::ERROR_ACCESS_DENIED, "permission denied"},
    {platform::ERROR_ALREADY_EXISTS, "a file of that name is in the way"},
    {platform::ERROR_SHARING_VIOLATION, "the file is in use"},
    {platform::ERROR_DISK_FULL, "the disk is full"},
    {platform::ERROR_HANDLE_DISK_FULL, "the disk is full"},
    {platform::ERROR_FILENAME_EXCED_RANGE, "the path is too long"},
    {platform::ERROR_WRITE_FAULT, "the device reported a write error"},
    {platform::ERROR_READ_FAULT, "the device reported a read error"},
    {platform::ERROR_NOT_ENOUGH_MEMORY, "out of memory"},
};

bool is_disk_full(std::uint32_t error) {
    return error == platform::ERROR_DISK_FULL || error == platform::ERROR_HANDLE_DISK_FULL;
}

constexpr char NOT_READ[] = ", which Quillon does not read";

// What an entry that the reader refused as unsupported uses.
std::string unsupported_message(const EntryInfo& entry) {
    if (entry.encryption == Encryption::Aes) return std::string("encrypted with AES") + NOT_READ;
    if (entry.encryption == Encryption::Strong) return std::string("encrypted with PKWARE strong encryption") + NOT_READ;
    const char* name = method_name(entry.method);
    return "compressed with method " + std::to_string(entry.method) + (name != nullptr ? " (" + std::string(name) + ")" : "") +
           NOT_READ;
}

}  // namespace

std::string result_message(ResultCode code) {
    for (const ResultText& entry : RESULT_TEXTS) {
        if (entry.code == code) return entry.text;
    }
    return std::string("failed with result code ") + result_code_name(code);
}

std::string system_message(std::uint32_t error) {
    for (const SystemText& entry : SYSTEM_TEXTS) {
        if (entry.error == error) return entry.text;
    }
    return {};
}

std::string failure_message(ResultCode code, std::uint32_t system_error, const EntryInfo* entry) {
    if (entry != nullptr && entry->encrypted && code == RC_DATA_FAILED) {
        return "encrypted: the password is wrong or missing (see --password-stdin), or the data are damaged";
    }
    if (entry != nullptr && code == RC_UNSUPPORTED) return unsupported_message(*entry);
    const std::string phrase =
        entry != nullptr && entry->folder && code == RC_CANNOT_OPEN ? "cannot create the folder" : result_message(code);
    const std::string reason = system_message(system_error);
    const bool system_matters = code == RC_CANNOT_OPEN || code == RC_WRITE_FAILED;
    return system_matters && !reason.empty() ? phrase + ": " + reason : phrase;
}

int exit_for_entry(ResultCode code, std::uint32_t system_error, const EntryInfo* entry) {
    if (entry != nullptr && entry->encrypted && code == RC_DATA_FAILED) return EXIT_BAD_PASSWORD;
    if (code == RC_WRITE_FAILED && is_disk_full(system_error)) return EXIT_DISK_FULL;
    for (const ResultText& entry : RESULT_TEXTS) {
        if (entry.code == code) return entry.exit_code;
    }
    return EXIT_WARNING;
}

}  // namespace quillon::cli

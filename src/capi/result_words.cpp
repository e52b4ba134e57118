// The tables from result codes and system errors to words.
#include "capi/result_words.h"

#include "platform/platform.h"
#include "zipformat/method_names.h"
#include "zipformat/result_code.h"

namespace quillon::capi {
namespace {

struct ResultWords {
    quillon_result result;
    const char* words;
};

// How QUILLON_DATA_FAILED's words begin; a decoder's reason then follows in parentheses.
constexpr char DAMAGED_DATA[] = "the data is damaged";

// result_words takes the first row that matches, so a code needs one row and the order is free.
// The words are string literals, which last as long as the program; that is why their pointers can
// go out through the C interface without anyone freeing them. The row of QUILLON_DATA_FAILED
// repeats the text of DAMAGED_DATA and has to change with it.
constexpr ResultWords RESULT_WORDS[] = {
    {QUILLON_OK, "done"},
    {QUILLON_CANNOT_OPEN, "cannot open or create the file"},
    {QUILLON_WRITE_FAILED, "writing failed"},
    {QUILLON_BAD_ENTRY, "the entry's directory record or local header is damaged"},
    {QUILLON_READ_FAILED, "the entry's local header cannot be read"},
    {QUILLON_BAD_PASSWORD, "encrypted: the password is wrong or missing"},
    {QUILLON_UNSUPPORTED, "compressed or encrypted in a way Quillon does not read"},
    {QUILLON_INVALID_ARGUMENT, "the name is empty, too long, or cannot be stored in a ZIP archive"},
    {QUILLON_EARLIER_FAILURE, "not added: writing the archive failed earlier"},
    {RC_CLOSED, "not added: the archive was already closed"},
    {RC_NOT_READY, "internal error: no file to read or write"},
    {QUILLON_CANNOT_SEEK, "cannot move within the file"},
    {QUILLON_SIZE_MISMATCH, "the file grew past 4 GiB while it was read"},
    {QUILLON_DATA_FAILED, "the data is damaged (it does not inflate, or its CRC-32 does not match)"},
    {QUILLON_CANNOT_READ, "cannot be read"},
    {QUILLON_NOT_TRIED, "not tried: the disk filled up while another entry was unpacked"},
    {QUILLON_NOT_A_PROJECT, "not a project folder: it holds no readable project.json"},
    {QUILLON_CANCELLED, "cancelled"},
    {QUILLON_INCOMPLETE, "some files or entries failed or were passed over"},
    {QUILLON_KEPT, "kept: a file of that name exists"},
    {QUILLON_NO_MEMORY, "out of memory"},
    {QUILLON_BUFFER_TOO_SMALL, "the entry's data do not fit the buffer"},
    {QUILLON_NOT_A_FOLDER, "cannot use the folder"},
    {QUILLON_SALVAGED,
     "the central directory is missing or damaged; the entries were salvaged from their local headers"},
    {QUILLON_NO_MATCH, "no entry matches this name or pattern"},
    {QUILLON_LINK_OUTSIDE, "left out: a link that leads outside the folder"},
    {QUILLON_LINK_DANGLING, "left out: a link that leads nowhere"},
    {QUILLON_LINK_LOOP, "not followed: it leads back to a folder that holds it (a loop)"},
    {QUILLON_RENAMED,
     "its name leads out of the destination (a drive, a leading \"/\" or \"..\"); unpacked inside it instead"},
    {QUILLON_COMMENT_CUT,
     "the archive comment runs past the end of the file, which may have been cut short; the entries were read all the "
     "same"},
    {QUILLON_NOT_REUSED,
     "the earlier file of that name cannot be read as an archive, or is damaged; every file was compressed afresh"},
};

struct SystemWords {
    std::uint32_t error;
    const char* words;
};

// These phrases follow a colon in failure_sentence, hence the small first letter and no full stop.
// Different codes may share a phrase. A code without a row is no error: the sentence then ends
// after the result's phrase.
constexpr SystemWords SYSTEM_WORDS[] = {
    {platform::ERROR_FILE_NOT_FOUND, "no such file"},
    {platform::ERROR_PATH_NOT_FOUND, "no such folder"},
    {platform::ERROR_ACCESS_DENIED, "permission denied"},
    {platform::ERROR_SHARING_VIOLATION, "the file is in use"},
    {platform::ERROR_DISK_FULL, "the disk is full"},
    {platform::ERROR_HANDLE_DISK_FULL, "the disk is full"},
    {platform::ERROR_FILENAME_EXCED_RANGE, "the path is too long for this system"},
    {platform::ERROR_WRITE_FAULT, "the device reported a write error"},
    {platform::ERROR_READ_FAULT, "the device reported a read error"},
    {platform::ERROR_INVALID_PARAMETER, "the system refused the request (invalid argument)"},
    {platform::ERROR_NOT_ENOUGH_MEMORY, "out of memory"},
    {platform::ERROR_ALREADY_EXISTS, "a file of that name is in the way"},
    {platform::ERROR_FILE_EXISTS, "a file of that name is in the way"},
    {platform::ERROR_DIRECTORY_NOT_SUPPORTED, "a folder of that name is in the way"},
    {platform::ERROR_DIRECTORY, "a file is in the way of a folder on its path"},
    {platform::ERROR_FILE_TOO_LARGE, "the file is larger than this process may write (see ulimit -f)"},
    {platform::ERROR_STOPPED_ON_SYMLINK, "a folder on its path is a link that leads outside the destination"},
    {platform::ERROR_NO_UNICODE_TRANSLATION, "the path is not valid UTF-8"},
    {platform::ERROR_INVALID_NAME, "its name is the short (8.3) name of another item in that folder"},
    {platform::ERROR_CANT_ACCESS_FILE, "its path holds a link or junction, which unpacking does not follow on Windows"},
};

// The results whose cause the system's error names.
bool system_error_matters(quillon_result result) {
    // For other results failure_sentence drops the system error's words: QUILLON_CANNOT_SEEK with
    // ERROR_READ_FAULT stays "cannot move within the file". A new result that should show its
    // cause has to be added here.
    return result == QUILLON_CANNOT_OPEN || result == QUILLON_WRITE_FAILED || result == QUILLON_NOT_A_FOLDER ||
           result == QUILLON_CANNOT_READ;
}

// Begins with a comma because it is appended straight to a description, without a space between.
constexpr char NOT_READ[] = ", which Quillon does not read";

// What an entry refused as unsupported uses.
std::string unsupported_sentence(const EntryInfo& entry) {
    // An AES entry is read when the method inside is; without a valid AES field its method is 99.
    if (entry.encryption == Encryption::Aes && entry.data_method == entry.method) {
        // Equal methods mean that no inner method is known, so the encryption is what gets named.
        // When they differ, as with method 99 and data_method 12, the encryption is not the
        // obstacle and the code goes on to name method 12.
        return std::string("encrypted with AES") + NOT_READ;
    }
    // Tested before the method, since otherwise the sentence would blame the compression of an
    // entry that is refused for its encryption.
    if (entry.encryption == Encryption::Strong)
        return std::string("encrypted with PKWARE strong encryption") + NOT_READ;
    const char* name = method_name(entry.data_method);
    // The number is always given and the name only when there is one, because a std::string must
    // not be made from null. The parentheses around the choice are needed: + binds tighter than
    // ?:, so without them the joined text would become part of the condition.
    return "compressed with method " + std::to_string(entry.data_method) +
           (name != nullptr ? " (" + std::string(name) + ")" : "") + NOT_READ;
}

}  // namespace

// Never returns null, so callers can make a std::string of it or pass it on to a C host unchecked.
const char* result_words(quillon_result result) {
    for (const ResultWords& entry : RESULT_WORDS) {
        if (entry.result == result) return entry.words;
    }
    return "failed with an unknown result code";
}

const char* system_error_words(std::uint32_t system_error) {
    for (const SystemWords& entry : SYSTEM_WORDS) {
        if (entry.error == system_error) return entry.words;
    }
    // Empty rather than null: failure_sentence makes a std::string of it and takes emptiness to
    // mean that there is no cause to add.
    return "";
}

// QUILLON_BAD_PASSWORD counts even when encrypted is false. Damaged data count only with it, since
// in a plain entry no password could be the cause.
bool needs_password(quillon_result result, bool encrypted) {
    return result == QUILLON_BAD_PASSWORD || (encrypted && result == QUILLON_DATA_FAILED);
}

// The special cases come first and each returns at once; what is left gets the phrase from the
// table, with the system error's words where they help. The order matters, as the first two tests
// both apply to an encrypted entry whose decoder gave a reason.
std::string failure_sentence(quillon_result result, std::uint32_t system_error, const EntryInfo* entry,
                             const char* damage) {
    // Goes before the test of damage, so the decoder's reason is left out here: data decrypted
    // with a wrong password make a decoder complain as well, and its words would point away from
    // the password.
    if (entry != nullptr && entry->encrypted && result == QUILLON_DATA_FAILED) {
        return "encrypted: the password is wrong or missing, or the data are damaged";
    }
    // A null damage is accepted like an empty one; both fall through to the table's general words
    // for damaged data.
    if (result == QUILLON_DATA_FAILED && damage != nullptr && *damage != '\0') {
        return std::string(DAMAGED_DATA) + " (" + damage + ")";
    }
    // Without an entry there is no method to name, and the table's general phrase for
    // QUILLON_UNSUPPORTED is used.
    if (entry != nullptr && result == QUILLON_UNSUPPORTED) return unsupported_sentence(*entry);
    // An argument refused for its bytes: what is wrong with it is the whole sentence.
    if (result == QUILLON_INVALID_ARGUMENT && system_error == platform::ERROR_NO_UNICODE_TRANSLATION) {
        return system_error_words(system_error);
    }
    // Only the phrase differs for a folder; the cause is still added below. A folder refused with
    // ERROR_ACCESS_DENIED gives "cannot create the folder: permission denied", a file "cannot open
    // or create the file: permission denied".
    const std::string phrase = entry != nullptr && entry->folder && result == QUILLON_CANNOT_OPEN
                                   ? "cannot create the folder"
                                   : result_words(result);
    const std::string reason = system_error_words(system_error);
    // Both conditions are needed: a result outside the list would get a cause that does not
    // explain it, and an error without words would leave a colon with nothing after it.
    if (system_error_matters(result) && !reason.empty()) return phrase + ": " + reason;
    return phrase;
}

}  // namespace quillon::capi

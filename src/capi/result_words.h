// What results and system errors mean, in the words every host shows.
#pragma once

#include <cstdint>
#include <string>

#include "quillon/quillon_c.h"
#include "api/entry_description.h"

namespace quillon::capi {

// The result's phrase, as quillon_result_text gives it.
const char* result_words(quillon_result result);

// The system error's phrase ("permission denied"), or the empty string for one without words.
const char* system_error_words(std::uint32_t system_error);

// True when result, for an entry that is encrypted or not, may come from a wrong or missing
// password: QUILLON_BAD_PASSWORD, or QUILLON_DATA_FAILED of an encrypted entry.
bool needs_password(quillon_result result, bool encrypted);

// The sentence of a report item: the result's phrase, followed by the system error's where the
// result is about a file the system refused ("cannot open or create the file: permission
// denied"). entry (null when there is none, or it could not be described) words the failures
// of one entry: for an encrypted entry whose data failed it names the password first (a wrong
// password passes the encryption header's one-byte check once in 256 tries, and then shows as
// damaged data); an unsupported one says what it uses ("compressed with method 12 (bzip2),
// which Quillon does not read"); a folder that cannot be made says folder. damage, when not
// empty, is the decoder's reason for QUILLON_DATA_FAILED, and takes the place of the general
// one ("the data is damaged (bzip2: the stream ends early)").
std::string failure_sentence(quillon_result result, std::uint32_t system_error, const EntryInfo* entry = nullptr,
                             const char* damage = "");

}  // namespace quillon::capi

// The temporary file beside the archive: a fresh name, exclusive creation, and the move in place.
#include "api/temporary_archive.h"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "api/writer_facade.h"
#include "platform/platform.h"

namespace quillon {
namespace {

// How many temporary names are tried before creating gives up.
constexpr int TEMPORARY_NAME_ATTEMPTS = 100;

std::u16string temporary_name(const std::u16string& archive_path, int attempt) {
    std::u16string name = archive_path + std::u16string(TEMPORARY_SUFFIX);
    if (attempt > 1) {
        const std::string number = std::to_string(attempt);
        name += u'-';
        name.append(number.begin(), number.end());
    }
    return name;
}

// True when a file or folder at path could not be replaced by a move: a folder, or a read-only
// file (Windows refuses to move over one, and POSIX keeps the rule so both agree).
bool cannot_be_replaced(const std::u16string& path) {
    const std::uint32_t attributes = platform::file_attributes(path.c_str());
    if (attributes == platform::INVALID_FILE_ATTRIBUTES) return false;
    return (attributes & (platform::FILE_ATTRIBUTE_DIRECTORY | platform::FILE_ATTRIBUTE_READONLY)) != 0;
}

// Removes the temporary files beside archive_path that no live pack holds: those a killed or
// crashed pack left. A pack writing one holds it without sharing, so it cannot be opened so
// here; one that opens was abandoned. It is closed before it is removed (Windows deletes no
// file open without delete sharing); no pack opens an existing temporary name meanwhile. A
// link at a temporary name is left alone, never opened. One search of the folder finds every
// name a temporary can have (the first name and what may follow it), rather than a search of
// the whole folder for each of them.
void remove_abandoned_temporaries(const std::u16string& archive_path) {
    const std::u16string first = temporary_name(archive_path, 1);
    platform::FindData item{};
    const platform::SearchHandle search =
        platform::find_first((first + u"*").c_str(), &item, platform::FindDetail::KindOnly);
    if (search == nullptr) return;
    // The plain files found (not folders, not links), by name.
    constexpr std::uint32_t NOT_PLAIN = platform::FILE_ATTRIBUTE_DIRECTORY | platform::FILE_ATTRIBUTE_REPARSE_POINT;
    std::vector<std::u16string> plain;
    do {
        if ((item.attributes & NOT_PLAIN) == 0) plain.emplace_back(item.name);
    } while (platform::find_next(search, &item));
    platform::find_close(search);
    for (int attempt = 1; attempt <= TEMPORARY_NAME_ATTEMPTS && !plain.empty(); ++attempt) {
        const std::u16string name = temporary_name(archive_path, attempt);
        const std::u16string_view last = std::u16string_view(name).substr(platform::last_part_start(name));
        if (std::find(plain.begin(), plain.end(), last) == plain.end()) continue;
        const platform::FileHandle abandoned = platform::open_file(
            name.c_str(), platform::GENERIC_READ, platform::FILE_SHARE_NONE, platform::OPEN_EXISTING, 0);
        if (abandoned == nullptr) continue;  // held, or not a file of ours to open
        platform::close_file(abandoned);
        platform::delete_file(name.c_str());
    }
}

}  // namespace

TemporaryArchive::TemporaryArchive(std::u16string archive_path, bool to_standard_output)
    : archive_path_(std::move(archive_path)) {
    if (to_standard_output || platform::is_stream_target(archive_path_.c_str())) {
        streamed_ = true;
        const platform::FileHandle stream = to_standard_output
                                                ? platform::standard_output_file()
                                                : platform::open_stream_for_writing(archive_path_.c_str());
        if (stream != nullptr) writer_ = create_stream_archive(stream);
        return;
    }
    // No name to give the archive: the temporary file's would be the suffix alone.
    if (archive_path_.empty() || platform::is_path_separator(archive_path_.back())) {
        platform::set_last_error(platform::ERROR_INVALID_PARAMETER);
        return;
    }
    if (cannot_be_replaced(archive_path_)) {
        platform::set_last_error(platform::ERROR_ACCESS_DENIED);
        return;
    }
    try {
        remove_abandoned_temporaries(archive_path_);
        for (int attempt = 1; attempt <= TEMPORARY_NAME_ATTEMPTS; ++attempt) {
            std::u16string name = temporary_name(archive_path_, attempt);
            // Only a new file: one already there may be another pack's, or a link planted to be
            // written through.
            writer_ = create_archive(name.c_str(), platform::CREATE_NEW);
            if (writer_) {
                temporary_path_ = std::move(name);
                return;
            }
            const std::uint32_t error = platform::last_error();
            if (error != platform::ERROR_FILE_EXISTS && error != platform::ERROR_ALREADY_EXISTS) return;
        }
    } catch (const std::bad_alloc&) {
        platform::set_last_error(platform::ERROR_NOT_ENOUGH_MEMORY);
    }
}

TemporaryArchive::~TemporaryArchive() { discard(); }

ResultCode TemporaryArchive::put_in_place(const platform::FileTime* modified) {
    if (!writer_) return RC_BAD_ARGUMENT;
    ResultCode result = close_writer(std::move(writer_));
    if (streamed_) return result;
    if (result == RC_OK && modified != nullptr) {
        platform::FileHandle file = platform::open_file(temporary_path_.c_str(), platform::GENERIC_WRITE,
                                                        platform::FILE_SHARE_NONE, platform::OPEN_EXISTING, 0);
        if (file != nullptr) {
            platform::set_file_times(file, nullptr, nullptr, modified);
            platform::close_file(file);
        }
    }
    if (result == RC_OK && !platform::replace_file(temporary_path_.c_str(), archive_path_.c_str())) {
        result = RC_WRITE_FAILED;
    }
    if (result == RC_OK) {
        temporary_path_.clear();
    } else {
        remove_temporary_file();
    }
    return result;
}

void TemporaryArchive::discard() {
    const std::uint32_t error = platform::last_error();
    // The writer closes an output it was not asked to close without writing anything more.
    writer_.reset();
    remove_temporary_file();
    platform::set_last_error(error);
}

void TemporaryArchive::remove_temporary_file() {
    if (temporary_path_.empty()) return;
    const std::uint32_t error = platform::last_error();
    platform::delete_file(temporary_path_.c_str());
    temporary_path_.clear();
    platform::set_last_error(error);
}

}  // namespace quillon

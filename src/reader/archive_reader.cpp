// ArchiveReader: open and close.
#include "reader/archive_reader.h"

#include <cstring>
#include <new>

#include "reader/archive_catalog.h"

namespace quillon {
namespace {

// The base folder when the current folder cannot be used.
constexpr char16_t CURRENT_FOLDER_FALLBACK[] = u".\\";

}  // namespace

// The copy is allocated without exceptions: if that fails, wants_password_ is true while password_
// is null, the one combination for which ok() answers false.
ArchiveReader::ArchiveReader(const char* password) {
    if (password == nullptr) return;
    wants_password_ = true;
    const std::size_t length = std::strlen(password);
    password_.reset(new (std::nothrow) char[length + 1]);
    if (password_) std::memcpy(password_.get(), password, length + 1);
}

ArchiveReader::~ArchiveReader() { close(); }

void ArchiveReader::capture_current_folder() {
    // The folders held open lie below the previous base folder, so they are let go before it
    // changes.
    folders_.clear();
    // Room for the longest path and a separator after it.
    std::u16string folder(platform::longest_path() + 2, u'\0');
    const std::uint32_t length = platform::current_directory(static_cast<std::uint32_t>(folder.size()), folder.data());
    if (length == 0 || length >= folder.size()) {
        base_folder_ = CURRENT_FOLDER_FALLBACK;
        return;
    }
    folder.resize(length);
    if (!platform::is_path_separator(folder.back())) folder += u'\\';
    base_folder_ = platform::path_fits(folder.c_str()) ? folder : CURRENT_FOLDER_FALLBACK;
}

ResultCode ArchiveReader::open(const void* location, std::uint32_t size, LocationKind kind, InputBuffering buffering,
                               Salvage salvage) {
    if (cursor_) return RC_NOT_READY;
    // close() does not reset this index, so a reader opened again could otherwise answer from the
    // earlier archive's cached entry.
    cached_index_ = -1;
    capture_current_folder();
    // Moving by 0 from the current position changes nothing and only shows whether the handle can
    // seek.
    if (kind == LocationKind::FileHandle &&
        !platform::seek_file(static_cast<platform::FileHandle>(const_cast<void*>(location)), 0, platform::FILE_CURRENT,
                             nullptr)) {
        return RC_CANNOT_SEEK;
    }
    ResultCode result = RC_OK;
    std::unique_ptr<ArchiveInput> input = open_input(location, size, kind, &result, buffering);
    if (!input) return result;
    // The cursor takes over the input, so cursor_ alone tells whether an archive is open.
    cursor_ = open_cursor(std::move(input), salvage);
    return cursor_ ? RC_OK : RC_CANNOT_OPEN;
}

ResultCode ArchiveReader::open_like(const ArchiveReader& model) {
    if (cursor_ || !model.cursor_) return RC_NOT_READY;
    cached_index_ = -1;
    capture_current_folder();
    ResultCode result = RC_OK;
    std::unique_ptr<ArchiveInput> input = share_input(*model.cursor_->input, &result);
    if (!input) return result;
    cursor_ = copy_cursor(*model.cursor_, std::move(input));
    return cursor_ ? RC_OK : RC_CANNOT_OPEN;
}

std::string ArchiveReader::comment() const { return cursor_ ? read_archive_comment(*cursor_) : std::string(); }

ResultCode ArchiveReader::close() {
    // The destructor comes through here too, so a reader with nothing open must be accepted.
    if (cursor_) close_cursor(std::move(cursor_));
    return RC_OK;
}

}  // namespace quillon

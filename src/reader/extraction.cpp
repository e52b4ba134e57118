// Extraction to disk: the base folder, folder creation outermost first, and writing one entry.
#include <cstring>
#include <string>

#include "reader/archive_reader.h"

namespace quillon {
namespace {

using Path = char16_t[platform::MAX_PATH];
using Text = std::char_traits<char16_t>;

bool is_separator(char16_t c) { return c == u'/' || c == u'\\'; }

bool is_absolute(const char16_t* path) { return is_separator(path[0]) || (path[0] != 0 && path[1] == u':'); }

// Index of the last separator in path, or -1.
std::ptrdiff_t last_separator(const char16_t* path) {
    std::ptrdiff_t found = -1;
    for (std::ptrdiff_t i = 0; path[i] != 0; ++i) {
        if (is_separator(path[i])) found = i;
    }
    return found;
}

// base + path into out; false, leaving out empty, when it needs more than MAX_PATH units.
bool join(Path& out, const char16_t* base, const char16_t* path) {
    const char16_t* parts[] = {base != nullptr ? base : u"", path};
    return platform::join_text(out, platform::MAX_PATH, parts, 2);
}

bool is_folder(const char16_t* path) {
    const std::uint32_t attributes = platform::file_attributes(path);
    return attributes != platform::INVALID_FILE_ATTRIBUTES && (attributes & platform::FILE_ATTRIBUTE_DIRECTORY) != 0;
}

void create_if_missing(const char16_t* path) {
    if (platform::file_attributes(path) == platform::INVALID_FILE_ATTRIBUTES) platform::create_directory(path);
}

// Whether no part of path is "." or "..". Only then does the existence of base + path tell that
// every folder along path exists: Windows folds such parts out of a path before it looks, so
// there "a/../b" exists without "a".
bool has_no_dot_parts(const char16_t* path) {
    std::size_t part_start = 0;
    for (std::size_t i = 0;; ++i) {
        if (path[i] == 0 || is_separator(path[i])) {
            const std::size_t length = i - part_start;
            const bool dots = (length == 1 && path[part_start] == u'.') ||
                              (length == 2 && path[part_start] == u'.' && path[part_start + 1] == u'.');
            if (dots) return false;
            if (path[i] == 0) return true;
            part_start = i + 1;
        }
    }
}

// Creates base (itself only, when given and missing), then every folder along path, outermost
// first. Folders whose path would not fit are not created; failures are not reported. When
// base + path exists already, so do base and every folder along path, and one look suffices
// (entries of one folder follow each other, so this is the common case).
void make_folders(const char16_t* base, const char16_t* path) {
    if (path[0] != 0 && has_no_dot_parts(path)) {
        Path full;
        if (join(full, base, path) && platform::file_attributes(full) != platform::INVALID_FILE_ATTRIBUTES) return;
    }
    if (base != nullptr) create_if_missing(base);
    if (path[0] == 0) return;
    const std::ptrdiff_t cut = last_separator(path);
    if (cut > 0) {
        Path parent;
        std::memcpy(parent, path, static_cast<std::size_t>(cut) * sizeof(char16_t));
        parent[cut] = 0;
        make_folders(base, parent);
    }
    Path full;
    if (join(full, base, path)) create_if_missing(full);
}

// True when a part of name would not be an ordinary file or folder on this system (see
// is_unsafe_path_component). The drive of an absolute name is not a part.
bool has_unsafe_part(const char16_t* name) {
    if (name[0] != 0 && name[1] == u':') name += 2;
    const char16_t* part = name;
    for (const char16_t* at = name;; ++at) {
        if (*at != 0 && !is_separator(*at)) continue;
        if (platform::is_unsafe_path_component(part, static_cast<std::size_t>(at - part))) return true;
        if (*at == 0) return false;
        part = at + 1;
    }
}

bool is_set(const platform::FileTime& time) { return time.low_date_time != 0 || time.high_date_time != 0; }

// The time to hand to set_file_times: null leaves that time as it is (an entry without a date).
const platform::FileTime* time_or_null(const platform::FileTime& time) { return is_set(time) ? &time : nullptr; }

// Writes an entry's bytes to its target file, and gives the file the entry's times once all of
// them were written.
class FileSink final : public EntrySink {
public:
    FileSink(platform::FileHandle file, const EntryInfo& info) : file_(file), info_(info) {}

    bool write(const std::uint8_t* bytes, std::uint32_t size) override {
        std::uint32_t written = 0;
        return platform::write_file(file_, bytes, size, &written) && written == size;
    }
    void finished() override {
        platform::set_file_times(file_, time_or_null(info_.creation_time), time_or_null(info_.access_time),
                                 time_or_null(info_.write_time));
    }

private:
    platform::FileHandle file_;
    const EntryInfo& info_;
};

}  // namespace

ResultCode ArchiveReader::set_base_folder(const char16_t* folder) {
    if (folder == nullptr) return RC_BAD_ARGUMENT;
    const std::size_t length = Text::length(folder);
    if (length == 0) return RC_OK;
    const bool needs_separator = !is_separator(folder[length - 1]);
    if (length + (needs_separator ? 1 : 0) + 1 > platform::MAX_PATH) return RC_BAD_ARGUMENT;
    std::memcpy(base_folder_, folder, (length + 1) * sizeof(char16_t));
    if (needs_separator) {
        base_folder_[length] = u'\\';
        base_folder_[length + 1] = 0;
    }
    return RC_OK;
}

ResultCode ArchiveReader::extract_folder(const char16_t* name) {
    const char16_t* base = is_absolute(name) ? nullptr : base_folder_;
    make_folders(base, name);
    // The folder itself, without the separators the name ends in: an empty name is the base
    // folder, and an absolute one keeps its first separator.
    std::size_t length = Text::length(name);
    while (length > 1 && is_separator(name[length - 1])) --length;
    Path folder;
    std::memcpy(folder, name, length * sizeof(char16_t));
    folder[length] = 0;
    Path full;
    if (!join(full, base, folder)) return RC_CANNOT_OPEN;
    if (is_folder(full)) return RC_OK;
    // Creating it once more leaves the reason in the last error: a file in the way
    // (ERROR_ALREADY_EXISTS), no rights, a missing parent.
    if (platform::create_directory(full)) return RC_OK;
    return RC_CANNOT_OPEN;
}

ResultCode ArchiveReader::extract_entry(std::int32_t index, const char16_t* name) {
    const std::uint32_t count = cursor_ ? cursor_->entry_count : 0;
    if (index < 0 || static_cast<std::uint32_t>(index) >= count) return RC_BAD_ARGUMENT;
    if (name == nullptr) return RC_BAD_ARGUMENT;
    // The folder and file parts are copied into buffers of MAX_PATH units.
    if (Text::length(name) >= platform::MAX_PATH) return RC_CANNOT_OPEN;
    EntryInfo info;
    if (const ResultCode result = describe_readable(index, &info); result != RC_OK) return result;
    // Writing into a device or a hidden stream is not extracting a file.
    if (has_unsafe_part(name)) return RC_CANNOT_OPEN;

    if (info.folder) return extract_folder(name);
    // Nothing is created for an entry whose data cannot be read.
    if (!is_readable_entry(info)) return RC_UNSUPPORTED;

    // Folder part up to and including the last separator, file part after it.
    const std::ptrdiff_t cut = last_separator(name);
    Path folder_part;
    const std::size_t folder_length = static_cast<std::size_t>(cut + 1);
    std::memcpy(folder_part, name, folder_length * sizeof(char16_t));
    folder_part[folder_length] = 0;
    const char16_t* file_part = name + folder_length;
    const char16_t* base = is_absolute(folder_part) ? nullptr : base_folder_;

    Path target;
    const char16_t* parts[] = {base != nullptr ? base : u"", folder_part, file_part};
    if (!platform::join_text(target, platform::MAX_PATH, parts, 3)) return RC_CANNOT_OPEN;
    if (!ensure_buffer()) return RC_DATA_FAILED;
    make_folders(base, folder_part);

    platform::FileHandle file = platform::open_file(target, platform::GENERIC_WRITE, platform::FILE_SHARE_NONE,
                                                    platform::CREATE_ALWAYS, info.attributes);
    if (file == nullptr) return RC_CANNOT_OPEN;
    FileSink sink(file, info);
    const ResultCode result = read_entry(index, sink);
    platform::close_file(file);
    // Scripts and programs stay executable where the system keeps that permission (POSIX).
    if (result == RC_OK && info.executable) platform::set_executable(target);
    return result;
}

}  // namespace quillon

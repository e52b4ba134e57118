// Extraction to disk: the base folder, folder creation outermost first without recursion, links
// already in the destination, and writing one entry.
#include <cstring>
#include <string>

#include "reader/archive_reader.h"

namespace quillon {
namespace {

using Path = char16_t[platform::MAX_PATH];
using Text = std::char_traits<char16_t>;


bool is_absolute(const char16_t* path) {
    return platform::is_path_separator(path[0]) || (path[0] != 0 && path[1] == u':');
}

// Index of the last separator in path, or -1.
std::ptrdiff_t last_separator(const char16_t* path) {
    std::ptrdiff_t found = -1;
    for (std::ptrdiff_t i = 0; path[i] != 0; ++i) {
        if (platform::is_path_separator(path[i])) found = i;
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

bool exists(const char16_t* path) { return platform::file_attributes(path) != platform::INVALID_FILE_ATTRIBUTES; }

void create_if_missing(const char16_t* path) {
    if (!exists(path)) platform::create_directory(path);
}

// Whether no part of path is "." or "..". Only then does the existence of base + path tell that
// every folder along path exists: Windows folds such parts out of a path before it looks, so
// there "a/../b" exists without "a".
bool has_no_dot_parts(const char16_t* path) {
    std::size_t part_start = 0;
    for (std::size_t i = 0;; ++i) {
        if (path[i] == 0 || platform::is_path_separator(path[i])) {
            const std::size_t length = i - part_start;
            const bool dots = (length == 1 && path[part_start] == u'.') ||
                              (length == 2 && path[part_start] == u'.' && path[part_start + 1] == u'.');
            if (dots) return false;
            if (path[i] == 0) return true;
            part_start = i + 1;
        }
    }
}

// path with every run of separators made one (the first of the run) into out, which holds
// MAX_PATH units as path does.
void collapse_separators(const char16_t* path, Path& out) {
    std::size_t length = 0;
    for (const char16_t* at = path; *at != 0; ++at) {
        if (platform::is_path_separator(*at) && length > 0 && platform::is_path_separator(out[length - 1])) continue;
        out[length++] = *at;
    }
    out[length] = 0;
}

// Creates base (itself only, when given and missing), then every folder along path, outermost
// first, in one pass without recursion. Folders whose path would not fit are not created;
// failures are not reported. When no part is "." or "..", the existence of a folder along path
// tells that base and the folders above it exist, so the search starts from the deepest: when
// base + path exists, one look suffices (entries of one folder follow each other: the common
// case), and otherwise only the folders below the deepest existing one are made.
void make_folders(const char16_t* base, const char16_t* raw_path) {
    Path path;
    collapse_separators(raw_path, path);
    const std::size_t length = Text::length(path);
    // Where each folder along path ends, outermost first: at each separator but a leading one,
    // and at the end unless path ends in a separator.
    std::size_t ends[platform::MAX_PATH];
    std::size_t end_count = 0;
    for (std::size_t i = 1; i < length; ++i) {
        if (platform::is_path_separator(path[i])) ends[end_count++] = i;
    }
    if (length > 0 && !platform::is_path_separator(path[length - 1])) ends[end_count++] = length;

    Path full;
    // Folder i of path, joined to base, into full; false when it does not fit.
    const auto join_folder = [&](std::size_t i) {
        const char16_t kept = path[ends[i]];
        path[ends[i]] = 0;
        const bool fits = join(full, base, path);
        path[ends[i]] = kept;
        return fits;
    };
    const bool existence_tells = has_no_dot_parts(path);
    std::size_t first_missing = 0;
    if (existence_tells) {
        first_missing = end_count;
        while (first_missing > 0 && !(join_folder(first_missing - 1) && exists(full))) --first_missing;
    }
    if (first_missing == 0 && base != nullptr) create_if_missing(base);
    for (std::size_t i = first_missing; i < end_count; ++i) {
        if (!join_folder(i)) continue;
        if (existence_tells) {
            platform::create_directory(full);  // known to be missing
        } else {
            create_if_missing(full);
        }
    }
}

// True when a part of name would not be an ordinary file or folder on this system (see
// is_unsafe_path_component). The drive of an absolute name is not a part.
bool has_unsafe_part(const char16_t* name) {
    if (name[0] != 0 && name[1] == u':') name += 2;
    const char16_t* part = name;
    for (const char16_t* at = name;; ++at) {
        if (*at != 0 && !platform::is_path_separator(*at)) continue;
        if (platform::is_unsafe_path_component(part, static_cast<std::size_t>(at - part))) return true;
        if (*at == 0) return false;
        part = at + 1;
    }
}

bool is_set(const platform::FileTime& time) { return time.low_date_time != 0 || time.high_date_time != 0; }

// The time to hand to set_file_times: null leaves that time as it is (an entry without a date).
const platform::FileTime* time_or_null(const platform::FileTime& time) { return is_set(time) ? &time : nullptr; }

// Creates the target file once the entry proves readable, writes the entry's bytes to it, and
// gives it the entry's times once all of them were written.
class FileSink final : public EntrySink {
public:
    FileSink(const char16_t* target, const EntryInfo& info) : target_(target), info_(info) {}
    ~FileSink() override {
        if (file_ != nullptr) platform::close_file(file_);
    }
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    bool begin() override {
        file_ = platform::create_extracted_file(target_, info_.attributes);
        return file_ != nullptr;
    }
    bool write(const std::uint8_t* bytes, std::uint32_t size) override {
        std::uint32_t written = 0;
        return platform::write_file(file_, bytes, size, &written) && written == size;
    }
    void finished() override {
        platform::set_file_times(file_, time_or_null(info_.creation_time), time_or_null(info_.access_time),
                                 time_or_null(info_.write_time));
    }

private:
    const char16_t* target_;
    const EntryInfo& info_;
    platform::FileHandle file_ = nullptr;
};

}  // namespace

ResultCode ArchiveReader::set_base_folder(const char16_t* folder) {
    if (folder == nullptr) return RC_BAD_ARGUMENT;
    const std::size_t length = Text::length(folder);
    if (length == 0) return RC_OK;
    folder_inside_.clear();
    const bool needs_separator = !platform::is_path_separator(folder[length - 1]);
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
    while (length > 1 && platform::is_path_separator(name[length - 1])) --length;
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

ResultCode ArchiveReader::extract_entry(std::int32_t index, const char16_t* raw_name, bool* kept) {
    if (kept != nullptr) *kept = false;
    const std::uint32_t count = cursor_ ? cursor_->entry_count : 0;
    if (index < 0 || static_cast<std::uint32_t>(index) >= count) return RC_BAD_ARGUMENT;
    if (raw_name == nullptr) return RC_BAD_ARGUMENT;
    // The folder and file parts are copied into buffers of MAX_PATH units.
    if (Text::length(raw_name) >= platform::MAX_PATH) return RC_CANNOT_OPEN;
    EntryInfo info;
    if (const ResultCode result = describe_readable(index, &info); result != RC_OK) return result;
    // Writing into a device or a hidden stream is not extracting a file.
    if (has_unsafe_part(raw_name)) return RC_CANNOT_OPEN;
    Path name;
    collapse_separators(raw_name, name);

    // Nothing is created for an entry whose data cannot be read.
    if (!info.folder && !is_readable_entry(info)) return RC_UNSUPPORTED;

    // Folder part up to and including the last separator (a folder entry: all of it), file
    // part after it.
    const std::ptrdiff_t cut = info.folder ? static_cast<std::ptrdiff_t>(Text::length(name)) - 1 : last_separator(name);
    Path folder_part;
    const std::size_t folder_length = static_cast<std::size_t>(cut + 1);
    std::memcpy(folder_part, name, folder_length * sizeof(char16_t));
    folder_part[folder_length] = 0;
    const char16_t* file_part = name + folder_length;
    const char16_t* base = is_absolute(folder_part) ? nullptr : base_folder_;

    // A link already in the base folder must not take the entry out of it.
    if (base != nullptr && folder_inside_ != folder_part) {
        if (!platform::folders_stay_inside(base, folder_part)) return RC_CANNOT_OPEN;
        folder_inside_ = folder_part;
    }
    if (info.folder) return extract_folder(name);

    Path target;
    const char16_t* parts[] = {base != nullptr ? base : u"", folder_part, file_part};
    if (!platform::join_text(target, platform::MAX_PATH, parts, 3)) return RC_CANNOT_OPEN;
    make_folders(base, folder_part);
    const std::uint32_t existing = platform::file_attributes(target);
    if (existing_file_decision_ != nullptr && existing != platform::INVALID_FILE_ATTRIBUTES &&
        (existing & platform::FILE_ATTRIBUTE_DIRECTORY) == 0 &&
        !existing_file_decision_->replace_existing(info, target)) {
        if (kept != nullptr) *kept = true;
        return RC_OK;
    }

    ResultCode result = RC_OK;
    {
        FileSink sink(target, info);
        result = read_entry(index, sink);
    }
    // Scripts and programs stay executable where the system keeps that permission (POSIX).
    if (result == RC_OK && info.executable) platform::set_executable(target);
    return result;
}

}  // namespace quillon

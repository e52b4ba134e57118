// Extraction to disk: the base folder, links already in the destination, and writing one entry.
#include <string>

#include "platform/folder_paths.h"
#include "platform/item_kind.h"
#include "reader/archive_reader.h"
#include "reader/destination_folders.h"
#include "reader/unpack_temporaries.h"
#include "zipformat/attributes.h"

namespace quillon {
namespace {

using Text = std::char_traits<char16_t>;

// Index of the last separator in path, or -1.
std::ptrdiff_t last_separator(const char16_t* path) {
    std::ptrdiff_t found = -1;
    for (std::ptrdiff_t i = 0; path[i] != 0; ++i) {
        if (platform::is_path_separator(path[i])) found = i;
    }
    return found;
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

// base (null for none), then folder and file: the whole path of a target.
std::u16string joined_path(const char16_t* base, std::u16string_view folder, std::u16string_view file) {
    const std::u16string_view start = base != nullptr ? base : u"";
    std::u16string path;
    path.reserve(start.size() + folder.size() + file.size());
    path.append(start).append(folder).append(file);
    return path;
}

bool is_set(const platform::FileTime& time) { return time.low_date_time != 0 || time.high_date_time != 0; }

// The time to hand to set_file_times: null leaves that time as it is (an entry without a date).
const platform::FileTime* time_or_null(const platform::FileTime& time) { return is_set(time) ? &time : nullptr; }

// Writes an entry into a temporary file in its target's folder, held open (in the base folder,
// one volume with it, when a temporary's path would not fit beside the target), once the entry
// proves readable, and gives it the entry's times; commit() moves it onto the target once the
// whole entry was checked. Until then the target is as it was: a failure, a cancel or a kill
// leaves at most the temporary, which the destructor deletes (and a later unpack, after a kill).
// A file already at the target is asked about first: kept, or replaced by the move, which
// replaces a link or a file with other hard links by name, never writing through it.
class FileSink final : public EntrySink {
public:
    // base: the base folder held open, or null for a target outside it. target: the full path,
    // for the existing-file decision.
    FileSink(platform::FolderHandle folder, const char16_t* file_part, platform::FolderHandle base,
             const char16_t* target, const EntryInfo& info, ExistingFileDecision* decision)
        : folder_(folder), file_part_(file_part), base_(base), target_(target), info_(info), decision_(decision) {}
    // The last error stays as the failure left it.
    ~FileSink() override {
        const std::uint32_t error = platform::last_error();
        if (file_ != nullptr) platform::close_file(file_);
        if (temporary_[0] != 0) delete_temporary_file(temporary_folder_, temporary_);
        platform::set_last_error(error);
    }
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    bool begin() override {
        // A second name of another file there (a Windows short name) must not replace it.
        if (platform::names_another_item(folder_, file_part_)) {
            platform::set_last_error(platform::ERROR_INVALID_NAME);
            return false;
        }
        // Without a decision every file there is replaced: nothing to look at.
        const std::uint32_t existing = decision_ != nullptr ? platform::attributes_in_folder(folder_, file_part_)
                                                            : platform::INVALID_FILE_ATTRIBUTES;
        if (decision_ != nullptr && platform::kind_of(existing) == platform::ItemKind::File &&
            !decision_->replace_existing(info_, target_)) {
            kept_ = true;
            return false;
        }
        temporary_folder_ = folder_;
        file_ = create_temporary_file(folder_, info_.attributes, temporary_);
        if (file_ == nullptr && base_ != nullptr && platform::last_error() == platform::ERROR_FILENAME_EXCED_RANGE) {
            temporary_folder_ = base_;
            file_ = create_temporary_file(base_, info_.attributes, temporary_);
        }
        if (file_ == nullptr) temporary_[0] = 0;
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
    // Closes the temporary; false when the close reports a failed write.
    bool close() {
        const bool closed = platform::close_file(file_);
        file_ = nullptr;
        return closed;
    }
    // The temporary's path, to give it the entry's permissions between close() and commit().
    std::u16string temporary() const { return std::u16string(platform::folder_path(temporary_folder_)) + temporary_; }
    // Moves the closed temporary onto the target. RC_OK; RC_CANNOT_OPEN when the move fails,
    // with ERROR_DIRECTORY_NOT_SUPPORTED as the last error for a folder in the way (which the
    // system calls a denied access).
    ResultCode commit() {
        if (platform::replace_in_folder(temporary_folder_, temporary_, folder_, file_part_)) {
            temporary_[0] = 0;
            return RC_OK;
        }
        if (platform::last_error() == platform::ERROR_ACCESS_DENIED) {
            const std::uint32_t there = platform::attributes_in_folder(folder_, file_part_);
            if (platform::kind_of(there) == platform::ItemKind::Folder) {
                platform::set_last_error(platform::ERROR_DIRECTORY_NOT_SUPPORTED);
            } else {
                platform::set_last_error(platform::ERROR_ACCESS_DENIED);
            }
        }
        return RC_CANNOT_OPEN;
    }
    // Whether the decision kept the file that was there (and begin answered false for it).
    bool kept() const { return kept_; }

private:
    platform::FolderHandle folder_;
    const char16_t* file_part_;
    platform::FolderHandle base_;
    const char16_t* target_;
    const EntryInfo& info_;
    ExistingFileDecision* decision_;
    platform::FileHandle file_ = nullptr;
    platform::FolderHandle temporary_folder_ = nullptr;
    char16_t temporary_[TEMPORARY_NAME_SIZE] = {};
    bool kept_ = false;
};

// A Unix mode's file type field (S_IFMT) and the types whose permissions an item takes: a
// regular file or a directory, or no type at all as some writers leave it.
constexpr std::uint32_t MODE_TYPE = unix_mode::FILE_TYPE >> unix_mode::SHIFT;
constexpr std::uint32_t MODE_REGULAR_FILE = unix_mode::REGULAR_FILE >> unix_mode::SHIFT;
constexpr std::uint32_t MODE_DIRECTORY = unix_mode::DIRECTORY >> unix_mode::SHIFT;
constexpr std::uint32_t MODE_PERMISSIONS = unix_mode::PERMISSIONS >> unix_mode::SHIFT;
constexpr std::uint32_t MODE_SPECIAL = unix_mode::SPECIAL >> unix_mode::SHIFT;

}  // namespace

ResultCode ArchiveReader::make_link_entry(std::int32_t index, const char16_t* raw_name, const std::u16string& target,
                                          bool* kept) {
    if (kept != nullptr) *kept = false;
    EntryInfo info;
    if (const ResultCode described = get_entry_info(index, &info); described != RC_OK) return described;
    if (!info.link) return RC_BAD_ARGUMENT;
    const std::u16string name = collapse_separators(raw_name);
    const std::u16string folder_part = name.substr(0, static_cast<std::size_t>(last_separator(name.c_str()) + 1));
    const char16_t* base = platform::is_absolute(folder_part) ? nullptr : base_folder_.c_str();
    const std::u16string path = joined_path(base, name, u"");
    if (!platform::path_fits(path.c_str())) return RC_CANNOT_OPEN;
    if (!folders_.prepare(base, folder_part.c_str())) return RC_CANNOT_OPEN;
    if (platform::item_kind(path.c_str()) != platform::ItemKind::Missing ||
        platform::read_symbolic_link(path.c_str(), nullptr)) {
        if (existing_file_decision_ != nullptr && !existing_file_decision_->replace_existing(info, path.c_str())) {
            if (kept != nullptr) *kept = true;
            return RC_OK;
        }
        if (!platform::delete_file(path.c_str())) return RC_CANNOT_OPEN;
    }
    return platform::make_symbolic_link(path.c_str(), target) ? RC_OK : RC_CANNOT_OPEN;
}

std::uint32_t ArchiveReader::kept_mode_bits() const {
    return MODE_PERMISSIONS | (mode_choices_.keep_special ? MODE_SPECIAL : 0);
}

void ArchiveReader::give_permissions(const char16_t* target, const EntryInfo& info) const {
    const std::uint32_t type = info.unix_mode & MODE_TYPE;
    if (info.unix_mode != 0 && (type == 0 || type == MODE_REGULAR_FILE)) {
        // The umask is asked once per reader: reading it costs a file read.
        if (!mode_choices_.exact && umask_ == UMASK_NOT_ASKED) umask_ = platform::process_umask();
        platform::set_permissions(target, info.unix_mode & kept_mode_bits(), !mode_choices_.exact, umask_);
    } else if (info.executable) {
        // Scripts and programs stay executable where the system keeps that permission (POSIX).
        platform::set_executable(target);
    }
}

bool ArchiveReader::give_folder_permissions(const char16_t* raw_name, const EntryInfo& info) {
    const std::uint32_t type = info.unix_mode & MODE_TYPE;
    if (!info.folder || info.unix_mode == 0 || (type != 0 && type != MODE_DIRECTORY)) return true;
    if (has_unsafe_part(raw_name)) return false;
    const std::u16string name = collapse_separators(raw_name);
    // The folder is opened as extraction opened it, part by part without following a link
    // out of the base folder.
    const platform::FolderHandle folder =
        folders_.prepare(platform::is_absolute(name) ? nullptr : base_folder_.c_str(), name.c_str());
    return folder != nullptr &&
           platform::set_folder_permissions(folder, info.unix_mode & kept_mode_bits(), !mode_choices_.exact);
}

ResultCode ArchiveReader::set_base_folder(const char16_t* folder) {
    if (folder == nullptr) return RC_BAD_ARGUMENT;
    const std::size_t length = Text::length(folder);
    if (length == 0) return RC_OK;
    std::u16string base(folder, length);
    if (!platform::is_path_separator(base.back())) base += u'\\';
    if (!platform::path_fits(base.c_str())) return RC_BAD_ARGUMENT;
    folders_.clear();
    base_folder_ = std::move(base);
    return RC_OK;
}

ResultCode ArchiveReader::extract_entry(std::int32_t index, const char16_t* raw_name, bool* kept) {
    if (kept != nullptr) *kept = false;
    const std::uint32_t count = cursor_ ? cursor_->entry_count : 0;
    if (index < 0 || static_cast<std::uint32_t>(index) >= count) return RC_BAD_ARGUMENT;
    if (raw_name == nullptr) return RC_BAD_ARGUMENT;
    EntryInfo info;
    if (const ResultCode result = describe_readable(index, &info); result != RC_OK) return result;
    // Writing into a device or a hidden stream is not extracting a file.
    if (has_unsafe_part(raw_name)) return RC_CANNOT_OPEN;
    const std::u16string name = collapse_separators(raw_name);

    // Nothing is created for an entry whose data cannot be read.
    if (!info.folder && !is_readable_entry(info)) return RC_UNSUPPORTED;

    // Folder part up to and including the last separator (a folder entry: all of it), file
    // part after it.
    const std::size_t folder_length =
        info.folder ? name.size() : static_cast<std::size_t>(last_separator(name.c_str()) + 1);
    std::u16string folder_part = name.substr(0, folder_length);
    const char16_t* file_part = name.c_str() + folder_length;
    const char16_t* base = platform::is_absolute(folder_part) ? nullptr : base_folder_.c_str();

    // A target too long for the system is refused before any folder is made for it: a file's
    // path, or a folder's without the separators it ends in.
    if (info.folder) {
        while (folder_part.size() > 1 && platform::is_path_separator(folder_part.back())) folder_part.pop_back();
    }
    const std::u16string target = joined_path(base, folder_part, file_part);
    if (!platform::path_fits(target.c_str())) return RC_CANNOT_OPEN;
    // Every folder on the way is opened relative to the one before it, so that no link (one
    // there already, or one made meanwhile) takes the entry out of the base folder.
    const platform::FolderHandle folder = folders_.prepare(base, folder_part.c_str());
    if (folder == nullptr) {
        // A file where a folder entry's own folder belongs is in the way of that entry itself.
        if (info.folder && platform::last_error() == platform::ERROR_DIRECTORY && platform::is_file(target.c_str())) {
            platform::set_last_error(platform::ERROR_ALREADY_EXISTS);
        }
        return RC_CANNOT_OPEN;
    }
    if (info.folder) return RC_OK;

    FileSink sink(folder, file_part, base != nullptr ? folders_.base() : nullptr, target.c_str(), info,
                  existing_file_decision_);
    const ResultCode result = read_entry(index, sink);
    if (sink.kept()) {
        if (kept != nullptr) *kept = true;
        return RC_OK;
    }
    if (result != RC_OK) return result;
    if (!sink.close()) return RC_WRITE_FAILED;
    // The permissions go with the file onto its name.
    give_permissions(sink.temporary().c_str(), info);
    return sink.commit();
}

}  // namespace quillon

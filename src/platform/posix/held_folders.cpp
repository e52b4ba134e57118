// Folders held open for extraction: each opened relative to the one before it with O_NOFOLLOW,
// and every item made relative to a held descriptor, so a path swapped meanwhile is never followed.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <string>

#include "platform/fault_injection.h"
#include "platform/posix/posix_internal.h"

namespace quillon::platform {

// Pairs an open directory descriptor with the path it was reached by. System calls go through the
// descriptor, while the path serves fault injection, length checks and callers that ask for it. A
// chain starts at open_folder, grows through open_subfolder or open_linked_subfolder, and hold
// makes the record for all three. The caller owns each handle and gives it back once through
// close_folder, which does not touch the parent or children. Failures leave their reason in the
// thread's last error.
struct OpenFolder {
    int descriptor;
    std::u16string path;  // ends in a separator unless empty
};

namespace {

constexpr int FOLDER_FLAGS = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
constexpr mode_t FOLDER_MODE = 0777;      // before the umask
constexpr mode_t READ_WRITE_MODE = 0666;  // before the umask
constexpr mode_t READ_ONLY_MODE = 0444;
// Where Linux shows the path of an open descriptor.
constexpr char DESCRIPTOR_LINKS[] = "/proc/self/fd/";

bool fail(std::uint32_t error) {
    set_last_error(error);
    return false;
}

// name as one part in the system's form: UTF-8 without a separator.
bool native_part(const char16_t* name, posix::NativePath* native) {
    if (!posix::to_native_path(name, native)) return false;
    for (const char* at = native->text; *at != '\0'; ++at) {
        if (*at == '/') return fail(ERROR_INVALID_PARAMETER);
    }
    return true;
}

// Takes over descriptor: it ends up in the record or is closed when memory runs out. The added
// separator lets child_path simply append, so "out" is kept as "out/" and gives "out/a.txt". An
// empty path stays empty, since a separator would turn the relative "a.txt" into "/a.txt".
FolderHandle hold(int descriptor, std::u16string path) {
    if (!path.empty() && !is_path_separator(path.back())) path += u'/';
    auto* folder = new (std::nothrow) OpenFolder{descriptor, std::move(path)};
    if (folder == nullptr) {
        close(descriptor);
        set_last_error(ERROR_NOT_ENOUGH_MEMORY);
    }
    return folder;
}

std::u16string child_path(FolderHandle parent, const char16_t* name) { return parent->path + name; }

// Where the open descriptor lies, every link resolved; false where the system does not say.
bool location_of(int descriptor, std::string* location) {
    const std::string link = DESCRIPTOR_LINKS + std::to_string(descriptor);
    char buffer[PATH_MAX];
    const ssize_t length = readlink(link.c_str(), buffer, sizeof buffer);
    // readlink writes no terminator and cuts silently, so a result that fills the buffer counts as
    // unknown.
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) return false;
    location->assign(buffer, static_cast<std::size_t>(length));
    return true;
}

// The byte after the prefix must be a slash or the end: "/a/bc" starts with "/a/b", but its byte 4
// is 'c', so it lies outside. The root is answered first because its own slash would spoil that
// test.
bool is_within(const std::string& path, const std::string& folder) {
    if (folder == "/") return true;
    return path.compare(0, folder.size(), folder) == 0 && (path.size() == folder.size() || path[folder.size()] == '/');
}

// Reads errno, so it must come straight after the call that failed.
bool item_failed() {
    set_last_error(errno == ENOENT ? ERROR_FILE_NOT_FOUND : posix::error_from_errno(errno, ERROR_ACCESS_DENIED));
    return false;
}

}  // namespace

FolderHandle open_folder(const char16_t* path) {
    posix::NativePath native;
    if (!posix::to_native_path(path, &native)) return nullptr;
    // Links are followed here, as the starting folder is the caller's choice. open refuses an
    // empty string, so "." stands for the current folder.
    const int descriptor = open(native.text[0] != '\0' ? native.text : ".", FOLDER_FLAGS);
    if (descriptor < 0) {
        set_last_error(errno == ENOENT    ? ERROR_PATH_NOT_FOUND
                       : errno == ENOTDIR ? ERROR_DIRECTORY
                                          : posix::error_from_errno(errno, ERROR_ACCESS_DENIED));
        return nullptr;
    }
    return hold(descriptor, path);
}

FolderHandle open_subfolder(FolderHandle parent, const char16_t* name, bool create, bool* made) {
    if (made != nullptr) *made = false;
    if (parent == nullptr) {
        set_last_error(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    posix::NativePath native;
    if (!native_part(name, &native)) return nullptr;
    const std::u16string path = child_path(parent, name);
    int descriptor = openat(parent->descriptor, native.text, FOLDER_FLAGS | O_NOFOLLOW);
    // Opening comes first, so an existing folder costs no mkdirat and never meets the injected
    // fault.
    if (descriptor < 0 && errno == ENOENT && create) {
        if (injected_fault(FileCall::MakeFolder, path.c_str()) == FaultEffect::Fail) {
            set_last_error(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        const bool made_here = mkdirat(parent->descriptor, native.text, FOLDER_MODE) == 0;
        // EEXIST means something took the name after the first open. The second open decides
        // whether it is usable, and *made stays false because this call did not create it.
        if (!made_here && errno != EEXIST) {
            set_last_error(errno == ENOENT ? ERROR_PATH_NOT_FOUND
                                           : posix::error_from_errno(errno, ERROR_ACCESS_DENIED));
            return nullptr;
        }
        if (made != nullptr) *made = made_here;
        // mkdirat returns no descriptor, so the name is looked up again, still with O_NOFOLLOW in
        // case a link has replaced the new folder.
        descriptor = openat(parent->descriptor, native.text, FOLDER_FLAGS | O_NOFOLLOW);
    }
    if (descriptor >= 0) return hold(descriptor, path);
    // Saved because fstatat may overwrite errno.
    const int error = errno;
    struct stat status;
    if (fstatat(parent->descriptor, native.text, &status, AT_SYMLINK_NOFOLLOW) == 0) {
        set_last_error(S_ISLNK(status.st_mode) ? ERROR_STOPPED_ON_SYMLINK : ERROR_DIRECTORY);
    } else {
        set_last_error(error == ENOENT ? ERROR_PATH_NOT_FOUND : posix::error_from_errno(error, ERROR_ACCESS_DENIED));
    }
    return nullptr;
}

FolderHandle open_linked_subfolder(FolderHandle base, FolderHandle parent, const char16_t* name) {
    if (base == nullptr || parent == nullptr) {
        set_last_error(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    posix::NativePath native;
    if (!native_part(name, &native)) return nullptr;
    // Without O_NOFOLLOW the link is followed first, and then the open descriptor is asked where
    // it lies. The folder checked is thus the very one held, whatever happens to the link
    // afterwards. Any failure here, even a missing name, is reported as ERROR_STOPPED_ON_SYMLINK.
    const int descriptor = openat(parent->descriptor, native.text, FOLDER_FLAGS);
    std::string inside, target;
    if (descriptor < 0 || !location_of(base->descriptor, &inside) || !location_of(descriptor, &target) ||
        !is_within(target, inside)) {
        if (descriptor >= 0) close(descriptor);
        set_last_error(ERROR_STOPPED_ON_SYMLINK);
        return nullptr;
    }
    // The recorded path keeps the link's name, not the place it leads to.
    return hold(descriptor, child_path(parent, name));
}

// The pointer lasts until close_folder deletes the record. folder must not be null.
const char16_t* folder_path(FolderHandle folder) { return folder->path.c_str(); }

int posix::folder_descriptor(FolderHandle folder) { return folder->descriptor; }

bool folder_identity(FolderHandle folder, FileIdentity* identity) {
    if (folder == nullptr || identity == nullptr) return fail(ERROR_INVALID_PARAMETER);
    struct stat status;
    // Asks the descriptor, so renaming the folder does not change the answer. Inode numbers repeat
    // across file systems, hence both values are needed.
    if (fstat(folder->descriptor, &status) != 0) return fail(posix::error_from_errno(errno, ERROR_ACCESS_DENIED));
    identity->volume = static_cast<std::uint64_t>(status.st_dev);
    identity->index = static_cast<std::uint64_t>(status.st_ino);
    return true;
}

bool close_folder(FolderHandle folder) {
    if (folder == nullptr) return fail(ERROR_INVALID_HANDLE);
    close(folder->descriptor);
    delete folder;
    return true;
}

std::uint32_t attributes_in_folder(FolderHandle folder, const char16_t* name) {
    posix::NativePath native;
    struct stat status;
    if (folder == nullptr || !native_part(name, &native)) return INVALID_FILE_ATTRIBUTES;
    // Flag 0 follows a link, so the attributes are its target's, and a dangling link gives
    // ERROR_FILE_NOT_FOUND.
    if (fstatat(folder->descriptor, native.text, &status, 0) != 0) {
        item_failed();
        return INVALID_FILE_ATTRIBUTES;
    }
    return posix::attributes_from_mode(status.st_mode);
}

FileHandle create_file_in_folder(FolderHandle folder, const char16_t* name, std::uint32_t attributes) {
    posix::NativePath native;
    if (folder == nullptr || !native_part(name, &native)) return nullptr;
    const std::u16string path = child_path(folder, name);
    // Both checks come before openat, so a refusal here leaves no empty file behind.
    if (!path_fits(path.c_str()) || open_fails_by_schedule(path.c_str(), CREATE_NEW)) return nullptr;
    // A read-only mode does not hinder writing through the descriptor that creates the file; it
    // binds later opens. Under umask 022, 0666 becomes 0644 and 0444 stays as it is.
    const mode_t mode = (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? READ_ONLY_MODE : READ_WRITE_MODE;
    const int descriptor =
        openat(folder->descriptor, native.text, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
    if (descriptor < 0) {
        set_last_error(errno == EEXIST ? ERROR_FILE_EXISTS : posix::error_from_errno(errno, ERROR_ACCESS_DENIED));
        return nullptr;
    }
    return posix::adopt_created_file(descriptor, path.c_str());
}

bool replace_in_folder(FolderHandle from, const char16_t* source, FolderHandle to, const char16_t* target) {
    posix::NativePath native_source, native_target;
    if (from == nullptr || to == nullptr || !native_part(source, &native_source) ||
        !native_part(target, &native_target)) {
        return false;
    }
    if (injected_fault(FileCall::Replace, child_path(to, target).c_str()) == FaultEffect::Fail) {
        return fail(ERROR_ACCESS_DENIED);
    }
    // renameat replaces an existing target file in one step, and works only within one file
    // system.
    if (renameat(from->descriptor, native_source.text, to->descriptor, native_target.text) == 0) return true;
    return fail(errno == EISDIR ? ERROR_ACCESS_DENIED : posix::error_from_errno(errno, ERROR_ACCESS_DENIED));
}

bool names_another_item(FolderHandle, const char16_t*) { return false; }

bool delete_in_folder(FolderHandle folder, const char16_t* name) {
    posix::NativePath native;
    if (folder == nullptr || !native_part(name, &native)) return false;
    // Flag 0 removes a file or the link itself, never a folder. item_failed returns false, so it
    // also supplies the result.
    return unlinkat(folder->descriptor, native.text, 0) == 0 || item_failed();
}

}  // namespace quillon::platform

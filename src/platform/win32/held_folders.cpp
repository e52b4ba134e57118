// Folders held open for extraction: each opened by its path with the handle checked, never through
// a reparse point, and held without sharing deletion, so that it cannot be renamed or removed
// while items are made in it by that path.
#include <new>
#include <string>

#include "platform/fault_injection.h"
#include "platform/win32/kernel32.h"

namespace quillon::platform {

struct OpenFolder {
    kernel32::HANDLE handle;
    std::u16string path;  // ends in a separator unless empty
};

namespace {

// Reading and writing in the folder may go on; renaming or deleting it may not.
constexpr kernel32::DWORD SHARE_ALL_BUT_DELETE = FILE_SHARE_READ | FILE_SHARE_WRITE;

bool fail(std::uint32_t error) {
    set_last_error(error);
    return false;
}

bool is_one_part(const char16_t* name) {
    if (name == nullptr || *name == 0) return false;
    for (const char16_t* at = name; *at != 0; ++at) {
        if (is_path_separator(*at)) return false;
    }
    return true;
}

// Opens path as a folder; with own_reparse_point, a reparse point there is opened itself.
kernel32::HANDLE open_handle(const std::u16string& path, bool own_reparse_point) {
    const kernel32::DWORD flags =
        kernel32::FILE_FLAG_BACKUP_SEMANTICS | (own_reparse_point ? kernel32::FILE_FLAG_OPEN_REPARSE_POINT : 0);
    return kernel32::CreateFileW(kernel32::wide(path.empty() ? u"." : path.c_str()), GENERIC_READ, SHARE_ALL_BUT_DELETE,
                                 nullptr, OPEN_EXISTING, flags, nullptr);
}

FolderHandle hold(kernel32::HANDLE handle, std::u16string path) {
    if (!path.empty() && !is_path_separator(path.back())) path += u'\\';
    auto* folder = new (std::nothrow) OpenFolder{handle, std::move(path)};
    if (folder == nullptr) {
        kernel32::CloseHandle(handle);
        set_last_error(ERROR_NOT_ENOUGH_MEMORY);
    }
    return folder;
}

// Holds handle when it is a folder and no reparse point, as its own information says.
FolderHandle checked(kernel32::HANDLE handle, std::u16string path) {
    kernel32::ByHandleFileInformation information{};
    std::uint32_t refusal = ERROR_SUCCESS;
    if (kernel32::GetFileInformationByHandle(handle, &information) == 0) {
        refusal = last_error();
    } else if (((information.attributes | file_attributes(path.c_str())) & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        // The path's attributes too: Wine opens a POSIX link as what it leads to, yet names it a
        // reparse point there. The held handle keeps the item at path from being swapped.
        refusal = ERROR_CANT_ACCESS_FILE;
    } else if ((information.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        refusal = ERROR_DIRECTORY;
    }
    if (refusal == ERROR_SUCCESS) return hold(handle, std::move(path));
    kernel32::CloseHandle(handle);
    set_last_error(refusal);
    return nullptr;
}

std::u16string child_path(FolderHandle folder, const char16_t* name) { return folder->path + name; }

// The 8.3 form's limits: base and extension lengths.
constexpr std::size_t SHORT_BASE = 8;
constexpr std::size_t SHORT_EXTENSION = 3;

// Whether name could be a short name: a base of at most 8 units with "~" after its first, then
// optionally "." and at most 3 more.
bool has_short_name_form(const char16_t* name) {
    std::size_t length = 0;
    std::size_t tilde = 0;
    while (name[length] != 0 && name[length] != u'.') {
        if (name[length] == u'~' && tilde == 0) tilde = length;
        ++length;
    }
    if (tilde == 0 || length > SHORT_BASE) return false;
    if (name[length] == 0) return true;
    std::size_t extension = 0;
    while (name[length + 1 + extension] != 0) {
        if (name[length + 1 + extension] == u'.') return false;
        ++extension;
    }
    return extension <= SHORT_EXTENSION;
}

char16_t upper_ascii(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

bool same_ignoring_case(const char16_t* a, const char16_t* b) {
    for (; *a != 0 && *b != 0; ++a, ++b) {
        if (upper_ascii(*a) != upper_ascii(*b)) return false;
    }
    return *a == *b;
}

}  // namespace

FolderHandle open_folder(const char16_t* path) {
    if (path == nullptr) {
        set_last_error(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const kernel32::HANDLE handle = open_handle(path, false);
    if (handle == kernel32::invalid_handle()) return nullptr;
    return hold(handle, path);
}

FolderHandle open_subfolder(FolderHandle parent, const char16_t* name, bool create, bool* made) {
    if (made != nullptr) *made = false;
    if (parent == nullptr || !is_one_part(name)) {
        set_last_error(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const std::u16string path = child_path(parent, name);
    kernel32::HANDLE handle = open_handle(path, true);
    if (handle == kernel32::invalid_handle() && create &&
        (last_error() == ERROR_FILE_NOT_FOUND || last_error() == ERROR_PATH_NOT_FOUND)) {
        if (!create_directory(path.c_str()) && last_error() != ERROR_ALREADY_EXISTS) return nullptr;
        if (made != nullptr) *made = last_error() != ERROR_ALREADY_EXISTS;
        handle = open_handle(path, true);
    }
    if (handle == kernel32::invalid_handle()) {
        if (last_error() == ERROR_FILE_NOT_FOUND) set_last_error(ERROR_PATH_NOT_FOUND);
        return nullptr;
    }
    return checked(handle, path);
}

FolderHandle open_linked_subfolder(FolderHandle, FolderHandle, const char16_t*) {
    set_last_error(ERROR_CANT_ACCESS_FILE);
    return nullptr;
}

const char16_t* folder_path(FolderHandle folder) { return folder->path.c_str(); }

bool folder_identity(FolderHandle folder, FileIdentity* identity) {
    if (folder == nullptr || identity == nullptr) return fail(ERROR_INVALID_PARAMETER);
    kernel32::ByHandleFileInformation information{};
    if (kernel32::GetFileInformationByHandle(folder->handle, &information) == 0) return false;
    identity->volume = information.volume_serial;
    identity->index = joined_halves(information.file_index_high, information.file_index_low);
    return true;
}

bool close_folder(FolderHandle folder) {
    if (folder == nullptr) return fail(ERROR_INVALID_HANDLE);
    kernel32::CloseHandle(folder->handle);
    delete folder;
    return true;
}

std::uint32_t attributes_in_folder(FolderHandle folder, const char16_t* name) {
    if (folder == nullptr || !is_one_part(name)) {
        set_last_error(ERROR_INVALID_PARAMETER);
        return INVALID_FILE_ATTRIBUTES;
    }
    return file_attributes(child_path(folder, name).c_str());
}

FileHandle create_file_in_folder(FolderHandle folder, const char16_t* name, std::uint32_t attributes) {
    if (folder == nullptr || !is_one_part(name)) {
        set_last_error(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const std::u16string path = child_path(folder, name);
    if (path.size() >= MAX_PATH) {
        set_last_error(ERROR_FILENAME_EXCED_RANGE);
        return nullptr;
    }
    return open_file(path.c_str(), GENERIC_WRITE, FILE_SHARE_NONE, CREATE_NEW, attributes);
}

bool replace_in_folder(FolderHandle from, const char16_t* source, FolderHandle to, const char16_t* target) {
    if (from == nullptr || to == nullptr || !is_one_part(source) || !is_one_part(target)) {
        return fail(ERROR_INVALID_PARAMETER);
    }
    const std::u16string target_path = child_path(to, target);
    // Windows moves nothing over a read-only file.
    const std::uint32_t attributes = file_attributes(target_path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        kernel32::SetFileAttributesW(kernel32::wide(target_path.c_str()), attributes & ~FILE_ATTRIBUTE_READONLY);
    }
    return replace_file(child_path(from, source).c_str(), target_path.c_str());
}

bool delete_in_folder(FolderHandle folder, const char16_t* name) {
    if (folder == nullptr || !is_one_part(name)) return fail(ERROR_INVALID_PARAMETER);
    const std::u16string path = child_path(folder, name);
    const std::uint32_t attributes = file_attributes(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        kernel32::SetFileAttributesW(kernel32::wide(path.c_str()), attributes & ~FILE_ATTRIBUTE_READONLY);
    }
    return delete_file(path.c_str());
}

bool names_another_item(FolderHandle folder, const char16_t* name) {
    if (folder == nullptr || !has_short_name_form(name)) return false;
    FindData item{};
    const SearchHandle search = find_first(child_path(folder, name).c_str(), &item, FindDetail::KindOnly);
    if (search == nullptr) return false;
    find_close(search);
    return !same_ignoring_case(item.name, name);
}

}  // namespace quillon::platform

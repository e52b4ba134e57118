// Folder search, attributes, creating folders and the current folder through the system.
#include <new>
#include <string>

#include "platform/fault_injection.h"
#include "platform/win32/kernel32.h"

namespace quillon::platform {

// Wraps the system's folder search in a heap record and passes attribute, folder creation and
// current folder requests on to kernel32. A search starts in find_first, which already delivers
// the first match, goes on through find_next and ends in find_close, which frees the record.
// Callers learn the reason for a failure from the thread's last error.
struct OpenSearch {
    kernel32::HANDLE handle;
};

namespace {

void copy_item(const kernel32::Win32FindData& system, FindData* item) {
    item->attributes = system.attributes;
    item->creation_time = system.creation_time;
    item->access_time = system.access_time;
    item->write_time = system.write_time;
    item->size_high = system.size_high;
    item->size_low = system.size_low;
    // Copies all MAX_PATH units, so the terminator comes along without measuring the name.
    std::char_traits<char16_t>::copy(item->name, reinterpret_cast<const char16_t*>(system.name), MAX_PATH);
}

}  // namespace

// FindFirstFileW tells everything at no extra cost: every detail gets it all.
SearchHandle find_first(const char16_t* spec, FindData* item, [[maybe_unused]] FindDetail detail) {
    if (spec == nullptr || item == nullptr) {
        set_last_error(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (injected_fault(FileCall::Search, spec) == FaultEffect::Fail) {
        set_last_error(ERROR_PATH_NOT_FOUND);
        return nullptr;
    }
    kernel32::Win32FindData system{};
    const kernel32::HANDLE handle = kernel32::FindFirstFileW(kernel32::wide(spec), &system);
    if (handle == kernel32::invalid_handle()) return nullptr;
    auto* search = new (std::nothrow) OpenSearch{handle};
    if (search == nullptr) {
        // Closed before the error is set, as FindClose may change the last error itself; no record
        // owns the handle yet.
        kernel32::FindClose(handle);
        set_last_error(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    copy_item(system, item);
    return search;
}

bool find_next(SearchHandle search, FindData* item) {
    if (search == nullptr || item == nullptr) {
        set_last_error(search == nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return false;
    }
    kernel32::Win32FindData system{};
    // The end of the matches also answers false, with ERROR_NO_MORE_FILES; item stays untouched
    // and the search still needs find_close.
    if (kernel32::FindNextFileW(search->handle, &system) == 0) return false;
    copy_item(system, item);
    return true;
}

std::uint64_t names_left_out() { return 0; }

void count_names_left_out(std::uint64_t) {}

bool find_close(SearchHandle search) {
    if (search == nullptr) {
        set_last_error(ERROR_INVALID_HANDLE);
        return false;
    }
    const bool closed = kernel32::FindClose(search->handle) != 0;
    // Freed even when FindClose fails, so search must not be used again either way.
    delete search;
    return closed;
}

std::uint32_t file_attributes(const char16_t* path) {
    if (path == nullptr) {
        set_last_error(ERROR_INVALID_PARAMETER);
        return INVALID_FILE_ATTRIBUTES;
    }
    return kernel32::GetFileAttributesW(kernel32::wide(path));
}

bool create_directory(const char16_t* path) {
    if (path == nullptr) {
        set_last_error(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (injected_fault(FileCall::MakeFolder, path) == FaultEffect::Fail) {
        set_last_error(ERROR_ACCESS_DENIED);
        return false;
    }
    // An existing folder fails with ERROR_ALREADY_EXISTS, which open_subfolder relies on.
    return kernel32::CreateDirectoryW(kernel32::wide(path), nullptr) != 0;
}

std::uint32_t current_directory(std::uint32_t size, char16_t* buffer) {
    // For "C:\a", a size of 5 returns 4, the length without terminator; a size of 4 returns 5, the
    // size needed.
    return kernel32::GetCurrentDirectoryW(size, kernel32::wide(buffer));
}

}  // namespace quillon::platform

// Where a path leads once every link along it is followed: the final path of a handle opened
// through it.
#include "platform/win32/kernel32.h"

namespace quillon::platform {

bool resolved_path(const char16_t* path, std::u16string* resolved) {
    if (path == nullptr || resolved == nullptr) {
        set_last_error(ERROR_INVALID_PARAMETER);
        return false;
    }
    const kernel32::HANDLE handle = kernel32::CreateFileW(kernel32::wide(path), 0, kernel32::FILE_SHARE_ALL, nullptr,
                                                          OPEN_EXISTING, kernel32::FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == kernel32::invalid_handle()) return false;
    // The first call tells the size with the terminator; the second fills it.
    const kernel32::DWORD needed = kernel32::GetFinalPathNameByHandleW(handle, nullptr, 0, 0);
    kernel32::DWORD length = 0;
    if (needed > 0) {
        resolved->resize(needed);
        length = kernel32::GetFinalPathNameByHandleW(handle, kernel32::wide(resolved->data()), needed, 0);
    }
    const std::uint32_t error = last_error();
    kernel32::CloseHandle(handle);
    if (length == 0 || length >= needed) {
        set_last_error(error);
        return false;
    }
    resolved->resize(length);
    return true;
}

}  // namespace quillon::platform

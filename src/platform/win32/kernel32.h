// The kernel32 functions and records the Windows backend calls, declared here because
// <windows.h> defines macros (GENERIC_READ, MAX_PATH, ...) that clash with platform.h.
// Types keep their Windows sizes: DWORD 32-bit unsigned, BOOL 32-bit int, HANDLE a pointer.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace quillon::platform::kernel32 {

using DWORD = unsigned long;
using BOOL = int;
using HANDLE = void*;

// Where unsigned long has 64 bits, the records and calls below would no longer match the system's,
// so the build stops.
static_assert(sizeof(DWORD) == 4, "DWORD is 32 bits on Windows");
// wide() reinterprets pointers between the two types, which needs units of equal size.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "wchar_t is UTF-16 on Windows");

// INVALID_HANDLE_VALUE: what CreateFileW and FindFirstFileW answer on failure.
inline HANDLE invalid_handle() { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1)); }

constexpr DWORD FILE_FLAG_BACKUP_SEMANTICS = 0x02000000;    // lets CreateFileW open folders
constexpr DWORD FILE_FLAG_OPEN_REPARSE_POINT = 0x00200000;  // opens a reparse point itself, not what it leads to
constexpr DWORD FILE_SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x00000001;
constexpr DWORD STD_OUTPUT_HANDLE = static_cast<DWORD>(-11);
constexpr DWORD DUPLICATE_SAME_ACCESS = 0x00000002;
constexpr DWORD FILE_TYPE_DISK = 0x0001;  // GetFileType: a file on disk (else a device, a pipe)
constexpr unsigned ALTERNATE_NAME_LENGTH = 14;

// OVERLAPPED, used only to give ReadFile the offset it reads at on a synchronous handle.
struct Overlapped {
    std::uintptr_t internal;
    std::uintptr_t internal_high;
    DWORD offset;
    DWORD offset_high;
    HANDLE event;
};

// WIN32_FIND_DATAW.
struct Win32FindData {
    // The system fills this record by offset, so the order and size of the fields must stay, while
    // their names are free.
    DWORD attributes;
    FileTime creation_time;
    FileTime access_time;
    FileTime write_time;
    // The size is size_high * 2^32 + size_low: 5 GiB is 1 and 1073741824.
    DWORD size_high;
    DWORD size_low;
    DWORD reserved0;
    DWORD reserved1;
    // The item's name alone, without its folder.
    wchar_t name[MAX_PATH];
    wchar_t alternate_name[ALTERNATE_NAME_LENGTH];
};

// BY_HANDLE_FILE_INFORMATION.
struct ByHandleFileInformation {
    DWORD attributes;
    FileTime creation_time;
    FileTime access_time;
    FileTime write_time;
    DWORD volume_serial;
    DWORD size_high;
    DWORD size_low;
    DWORD link_count;
    // The two halves form one index, which identifies a file only together with volume_serial;
    // hard links to one file share both.
    DWORD file_index_high;
    DWORD file_index_low;
};

// WIN32_FILE_ATTRIBUTE_DATA, which GetFileAttributesExW fills for GetFileExInfoStandard.
struct FileAttributeData {
    DWORD attributes;
    FileTime creation_time;
    FileTime access_time;
    FileTime write_time;
    DWORD size_high;
    DWORD size_low;
};
constexpr int GET_FILE_EX_INFO_STANDARD = 0;

static_assert(sizeof(Win32FindData) == 592, "WIN32_FIND_DATAW layout");
static_assert(sizeof(FileAttributeData) == 36, "WIN32_FILE_ATTRIBUTE_DATA layout");
static_assert(sizeof(ByHandleFileInformation) == 52, "BY_HANDLE_FILE_INFORMATION layout");

extern "C" {

__declspec(dllimport) HANDLE __stdcall CreateFileW(const wchar_t* name, DWORD access, DWORD share, void* security,
                                                   DWORD disposition, DWORD flags, HANDLE template_file);
__declspec(dllimport) BOOL __stdcall CloseHandle(HANDLE object);
// which: STD_OUTPUT_HANDLE and the like.
__declspec(dllimport) HANDLE __stdcall GetStdHandle(DWORD which);
__declspec(dllimport) BOOL __stdcall DuplicateHandle(HANDLE source_process, HANDLE source, HANDLE target_process,
                                                     HANDLE* target, DWORD access, BOOL inherit, DWORD options);
__declspec(dllimport) DWORD __stdcall GetFileType(HANDLE file);
__declspec(dllimport) BOOL __stdcall ReadFile(HANDLE file, void* buffer, DWORD count, DWORD* done, void* overlapped);
__declspec(dllimport) BOOL
    __stdcall WriteFile(HANDLE file, const void* buffer, DWORD count, DWORD* done, void* overlapped);
__declspec(dllimport) BOOL
    __stdcall SetFilePointerEx(HANDLE file, long long distance, long long* position, DWORD origin);
__declspec(dllimport) BOOL __stdcall SetEndOfFile(HANDLE file);
__declspec(dllimport) DWORD __stdcall GetFileSize(HANDLE file, DWORD* size_high);
__declspec(dllimport) BOOL __stdcall GetFileInformationByHandle(HANDLE file, ByHandleFileInformation* info);
__declspec(dllimport) DWORD __stdcall GetFinalPathNameByHandleW(HANDLE file, wchar_t* path, DWORD size, DWORD flags);
__declspec(dllimport) BOOL
    __stdcall SetFileTime(HANDLE file, const FileTime* creation, const FileTime* access, const FileTime* write);

__declspec(dllimport) BOOL __stdcall MoveFileExW(const wchar_t* existing, const wchar_t* replacement, DWORD flags);
__declspec(dllimport) BOOL __stdcall DeleteFileW(const wchar_t* name);

__declspec(dllimport) HANDLE __stdcall FindFirstFileW(const wchar_t* spec, Win32FindData* data);
__declspec(dllimport) BOOL __stdcall FindNextFileW(HANDLE search, Win32FindData* data);
__declspec(dllimport) BOOL __stdcall FindClose(HANDLE search);
__declspec(dllimport) DWORD __stdcall GetFileAttributesW(const wchar_t* name);
__declspec(dllimport) BOOL __stdcall GetFileAttributesExW(const wchar_t* name, int level, FileAttributeData* data);
__declspec(dllimport) BOOL __stdcall SetFileAttributesW(const wchar_t* name, DWORD attributes);
__declspec(dllimport) BOOL __stdcall CreateDirectoryW(const wchar_t* name, void* security);
__declspec(dllimport) DWORD __stdcall GetCurrentDirectoryW(DWORD size, wchar_t* buffer);

__declspec(dllimport) void __stdcall GetSystemTimeAsFileTime(FileTime* time);
__declspec(dllimport) BOOL __stdcall SystemTimeToFileTime(const SystemTime* time, FileTime* file_time);
__declspec(dllimport) BOOL __stdcall FileTimeToSystemTime(const FileTime* file_time, SystemTime* time);
// zone: a TIME_ZONE_INFORMATION, or nullptr for the machine's current zone.
__declspec(dllimport) BOOL
    __stdcall SystemTimeToTzSpecificLocalTime(const void* zone, const SystemTime* utc, SystemTime* local);
__declspec(dllimport) BOOL
    __stdcall TzSpecificLocalTimeToSystemTime(const void* zone, const SystemTime* local, SystemTime* utc);

__declspec(dllimport) int __stdcall WideCharToMultiByte(unsigned code_page, DWORD flags, const wchar_t* source,
                                                        int length, char* output, int output_size,
                                                        const char* default_char, BOOL* used_default);
__declspec(dllimport) int __stdcall MultiByteToWideChar(unsigned code_page, DWORD flags, const char* source, int length,
                                                        wchar_t* output, int output_size);

// The masks are DWORD_PTR: 32 bits on the 32-bit target.
__declspec(dllimport) HANDLE __stdcall GetCurrentProcess();
__declspec(dllimport) DWORD __stdcall GetCurrentProcessId();
__declspec(dllimport) BOOL
    __stdcall GetProcessAffinityMask(HANDLE process, std::uintptr_t* process_mask, std::uintptr_t* system_mask);

// Kept per thread and overwritten by later calls, so it is read before any cleanup, as
// file_identity does before CloseHandle.
__declspec(dllimport) DWORD __stdcall GetLastError();
__declspec(dllimport) void __stdcall SetLastError(DWORD error);

}  // extern "C"

// char16_t and wchar_t are the same UTF-16 units on Windows.
inline const wchar_t* wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }
// Null stays null, so a caller can ask GetCurrentDirectoryW for the needed size with no buffer.
inline wchar_t* wide(char16_t* text) { return reinterpret_cast<wchar_t*>(text); }

}  // namespace quillon::platform::kernel32

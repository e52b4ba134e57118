// The narrow operating-system layer: every file, folder, time and text service the library uses.
//
// The contract is that of the Windows kernel32 calls these functions stand for; the win32/
// backend calls them, the posix/ backend reproduces them. Where POSIX cannot reproduce a
// behaviour exactly, the comment of the function says what it does instead.
//
// Paths are zero-terminated UTF-16. "/" and "\" both separate path parts on every platform.
// Every function that fails sets the calling thread's last error (a Windows error code).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::platform {

// Longest path or name, in UTF-16 code units with the terminator, of Windows' fixed buffers
// (and of one name a folder search yields, on every system).
constexpr std::uint32_t MAX_PATH = 260;

// Whether c separates path parts: "/" or "\", on every platform.
constexpr bool is_path_separator(char16_t c) { return c == u'/' || c == u'\\'; }
// The same two, for the searches of std::u16string.
inline constexpr char16_t PATH_SEPARATORS[] = u"/\\";
// Where the last part of path begins: after its last separator (0 without one). A loop, as
// find_last_of over a set of two costs several times more on long lists of paths.
constexpr std::size_t last_part_start(std::u16string_view path) {
    std::size_t start = path.size();
    while (start > 0 && !is_path_separator(path[start - 1])) --start;
    return start;
}

// 64-bit values (file sizes, FILETIMEs, file indexes) travel in two 32-bit halves, as Windows
// hands them over: the whole of two halves, and each half of a whole.
constexpr int HALF_BITS = 32;
constexpr std::uint64_t joined_halves(std::uint32_t high, std::uint32_t low) {
    return static_cast<std::uint64_t>(high) << HALF_BITS | low;
}
constexpr std::uint32_t high_half(std::uint64_t value) { return static_cast<std::uint32_t>(value >> HALF_BITS); }
constexpr std::uint32_t low_half(std::uint64_t value) { return static_cast<std::uint32_t>(value); }

// Desired access.
constexpr std::uint32_t GENERIC_READ = 0x80000000;
constexpr std::uint32_t GENERIC_WRITE = 0x40000000;

// Share modes.
constexpr std::uint32_t FILE_SHARE_NONE = 0;
constexpr std::uint32_t FILE_SHARE_READ = 0x00000001;
constexpr std::uint32_t FILE_SHARE_WRITE = 0x00000002;
constexpr std::uint32_t FILE_SHARE_DELETE = 0x00000004;

// Creation dispositions.
constexpr std::uint32_t CREATE_NEW = 1;
constexpr std::uint32_t CREATE_ALWAYS = 2;
constexpr std::uint32_t OPEN_EXISTING = 3;

// File attributes.
constexpr std::uint32_t FILE_ATTRIBUTE_READONLY = 0x00000001;
constexpr std::uint32_t FILE_ATTRIBUTE_HIDDEN = 0x00000002;
constexpr std::uint32_t FILE_ATTRIBUTE_SYSTEM = 0x00000004;
constexpr std::uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
constexpr std::uint32_t FILE_ATTRIBUTE_ARCHIVE = 0x00000020;
constexpr std::uint32_t FILE_ATTRIBUTE_NORMAL = 0x00000080;
constexpr std::uint32_t FILE_ATTRIBUTE_REPARSE_POINT = 0x00000400;
constexpr std::uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

// Seek origins.
constexpr std::uint32_t FILE_BEGIN = 0;
constexpr std::uint32_t FILE_CURRENT = 1;
constexpr std::uint32_t FILE_END = 2;

// Last-error values the library and its tests look at.
constexpr std::uint32_t ERROR_SUCCESS = 0;
constexpr std::uint32_t ERROR_FILE_NOT_FOUND = 2;
constexpr std::uint32_t ERROR_PATH_NOT_FOUND = 3;
constexpr std::uint32_t ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr std::uint32_t ERROR_ACCESS_DENIED = 5;
constexpr std::uint32_t ERROR_INVALID_HANDLE = 6;
constexpr std::uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr std::uint32_t ERROR_NO_MORE_FILES = 18;
constexpr std::uint32_t ERROR_WRITE_FAULT = 29;
constexpr std::uint32_t ERROR_READ_FAULT = 30;
constexpr std::uint32_t ERROR_SHARING_VIOLATION = 32;
constexpr std::uint32_t ERROR_HANDLE_EOF = 38;
constexpr std::uint32_t ERROR_HANDLE_DISK_FULL = 39;
constexpr std::uint32_t ERROR_NOT_SUPPORTED = 50;
constexpr std::uint32_t ERROR_FILE_EXISTS = 80;
constexpr std::uint32_t ERROR_INVALID_PARAMETER = 87;
constexpr std::uint32_t ERROR_DISK_FULL = 112;
constexpr std::uint32_t ERROR_INSUFFICIENT_BUFFER = 122;
constexpr std::uint32_t ERROR_INVALID_NAME = 123;
constexpr std::uint32_t ERROR_NEGATIVE_SEEK = 131;
constexpr std::uint32_t ERROR_ALREADY_EXISTS = 183;
constexpr std::uint32_t ERROR_FILENAME_EXCED_RANGE = 206;
constexpr std::uint32_t ERROR_DIRECTORY = 267;
constexpr std::uint32_t ERROR_FILE_TOO_LARGE = 223;
constexpr std::uint32_t ERROR_DIRECTORY_NOT_SUPPORTED = 336;
constexpr std::uint32_t ERROR_STOPPED_ON_SYMLINK = 681;
constexpr std::uint32_t ERROR_NO_UNICODE_TRANSLATION = 1113;
constexpr std::uint32_t ERROR_CANT_ACCESS_FILE = 1920;
constexpr std::uint32_t ERROR_CANT_RESOLVE_FILENAME = 1921;

// Code page of the text conversions.
constexpr std::uint32_t CP_UTF8 = 65001;

// 100-nanosecond intervals since 1601-01-01 00:00 UTC, laid out as the Windows FILETIME.
struct FileTime {
    std::uint32_t low_date_time;
    std::uint32_t high_date_time;
    bool operator==(const FileTime&) const = default;
};

// A FileTime's ticks in a second, and the seconds from its origin to the Unix epoch (1970-01-01).
constexpr std::int64_t FILETIME_TICKS_PER_SECOND = 10000000;
constexpr std::int64_t UNIX_EPOCH_IN_FILETIME_SECONDS = 11644473600;

// A calendar time, laid out as the Windows SYSTEMTIME. day_of_week: 0 is Sunday.
struct SystemTime {
    std::uint16_t year;
    std::uint16_t month;
    std::uint16_t day_of_week;
    std::uint16_t day;
    std::uint16_t hour;
    std::uint16_t minute;
    std::uint16_t second;
    std::uint16_t milliseconds;
};

// What GetFileInformationByHandle reports, plus the owner-execute permission.
struct FileInformation {
    std::uint32_t attributes;
    FileTime creation_time;
    FileTime access_time;
    FileTime write_time;
    std::uint32_t volume_serial;  // POSIX: the device number, folded to 32 bits
    std::uint32_t size_high;
    std::uint32_t size_low;
    std::uint32_t link_count;
    std::uint32_t file_index_high;  // POSIX: the inode number's high and low halves
    std::uint32_t file_index_low;
    bool owner_execute;       // POSIX: the owner-execute permission bit; always false on Windows
    std::uint32_t unix_mode;  // POSIX: the whole st_mode (type, permissions, set-id and sticky
                              // bits); always 0 on Windows, which keeps no such mode
};

// What a folder search yields for one item, as WIN32_FIND_DATAW.
struct FindData {
    std::uint32_t attributes;
    FileTime creation_time;
    FileTime access_time;
    FileTime write_time;
    std::uint32_t size_high;
    std::uint32_t size_low;
    char16_t name[MAX_PATH];
};

// Identity of a file or folder: two paths name the same object exactly when these agree.
struct FileIdentity {
    std::uint64_t volume;
    std::uint64_t index;
    bool operator==(const FileIdentity&) const = default;
};

struct OpenFile;
struct OpenSearch;
// An open file; nullptr is the invalid handle.
using FileHandle = OpenFile*;
// A folder search in progress; nullptr is the invalid handle.
using SearchHandle = OpenSearch*;

// The calling thread's last error, as GetLastError; set_last_error as SetLastError.
std::uint32_t last_error();
void set_last_error(std::uint32_t error);

// ---- Files ----

// Opens or creates a file, as CreateFileW without security attributes, flags or template.
//   access: GENERIC_READ and/or GENERIC_WRITE. share: FILE_SHARE_* bits. disposition:
//   CREATE_NEW, CREATE_ALWAYS (create or truncate) or OPEN_EXISTING. attributes: applied
//   to a file that is created or replaced (FILE_ATTRIBUTE_READONLY gives a read-only file whose
//   new handle still writes); ignored otherwise. POSIX: a replaced file loses its execute
//   permissions, and with FILE_ATTRIBUTE_READONLY its write permissions; none are added.
// Returns the handle, or nullptr with the last error set: ERROR_FILE_NOT_FOUND,
//   ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED (also for a folder, and for write access to a
//   read-only file), ERROR_SHARING_VIOLATION, ERROR_FILE_EXISTS, ERROR_FILENAME_EXCED_RANGE.
// Sharing: an open conflicts with every open handle of the same file whose share mode does not
//   allow its access, or whose access its own share mode does not allow. POSIX honours this
//   between processes too, with whole-file locks on the open file description: a handle that
//   shares nothing or asks for write access holds an exclusive lock, any other a shared one.
//   That is exact for every combination the library uses (writers share nothing, readers share
//   reading); two writers that share writing, which the library never opens, conflict there.
// On success create-always leaves ERROR_ALREADY_EXISTS when it replaced a file, else
//   ERROR_SUCCESS. Only files on disk open (anything else, a FIFO, a named pipe or a device, is
//   ERROR_ACCESS_DENIED, so a read never waits for a writer); POSIX opens regular files only,
//   without waiting, and keeps no hidden, system or archive bit.
FileHandle open_file(const char16_t* path, std::uint32_t access, std::uint32_t share, std::uint32_t disposition,
                     std::uint32_t attributes);

// True when path names (or links to) something written into as a stream rather than a file
// on disk: a character device, a FIFO or a socket (Windows: a device or a named pipe, as
// GetFileType tells); on POSIX also one of the process's own descriptors (/dev/stdout,
// /dev/fd/N, /proc/self/fd/N), whatever it is open on, which a file put in its place would
// never reach. False for a file, a folder, or nothing at all.
bool is_stream_target(const char16_t* path);

// Opens the stream at path (is_stream_target) for writing, as it is: nothing is created,
// truncated or locked. A FIFO waits for its reader. nullptr with the last error set
// (ERROR_ACCESS_DENIED also for a socket, which POSIX cannot open by its path).
FileHandle open_stream_for_writing(const char16_t* path);

// A handle of the process's standard output, of its own: closing it leaves standard output
// open. nullptr with the last error set when there is none.
FileHandle standard_output_file();

// Closes a handle from open_file. Returns false for nullptr.
bool close_file(FileHandle file);

// Reads up to count bytes at the file position; *done receives how many (0 at the end).
// Returns false on an error (ERROR_READ_FAULT, ERROR_ACCESS_DENIED, ERROR_INVALID_HANDLE).
bool read_file(FileHandle file, void* buffer, std::uint32_t count, std::uint32_t* done);

// Reads up to count bytes at offset, whatever the file position (which is unspecified
// afterwards: Windows moves it past the bytes read); *done receives how many (0 at or past the
// end; the last error is then left as it was). Several threads may read one handle so at once:
// the archive an unpack opens once is read by every worker through it. POSIX pread; Windows
// ReadFile with an OVERLAPPED offset. Returns false on an error, as read_file.
bool read_file_at(FileHandle file, std::uint64_t offset, void* buffer, std::uint32_t count, std::uint32_t* done);

// Writes count bytes at the file position; *done receives how many were written.
// Returns false on an error (ERROR_DISK_FULL, ERROR_WRITE_FAULT, ERROR_ACCESS_DENIED, ...).
bool write_file(FileHandle file, const void* buffer, std::uint32_t count, std::uint32_t* done);

// Moves the file position by distance from origin (FILE_BEGIN, FILE_CURRENT, FILE_END), as
// SetFilePointerEx. *position (may be nullptr) receives the new position.
// Returns false for a negative result (ERROR_NEGATIVE_SEEK) or a handle that cannot seek.
bool seek_file(FileHandle file, std::int64_t distance, std::uint32_t origin, std::uint64_t* position);

// Cuts the file at the current position, as SetEndOfFile.
bool set_end_of_file(FileHandle file);

// Sets aside the count bytes from position on for the file to grow into, its size unchanged,
// so that they are allocated now. POSIX: fallocate keeping the size; ext4 otherwise delays the
// allocation of a new file's blocks, and then a rename that replaces another file with it
// allocates and starts writing all of them before it returns. set_end_of_file gives back
// what was not used. Windows: nothing (NTFS allocates as it writes). False when the system
// cannot set them aside (no space, a file system without the call); the file is as it was.
bool reserve_file_space(FileHandle file, std::uint64_t position, std::uint64_t count);

// The low 32 bits of the file's size, as GetFileSize without the high part; 0xFFFFFFFF when
// the size cannot be read (which is also the low half of some real sizes).
std::uint32_t file_size_low(FileHandle file);

// Fills *info as GetFileInformationByHandle. On POSIX: attributes as file_attributes gives
// them; creation time is the birth time where the system reports it, else the write time.
bool file_information(FileHandle file, FileInformation* info);

// Fills *info as file_information would for the file at path (links followed) once opened for
// reading, without opening it: a look that costs a fraction of an open. False with the last
// error when there is no such item, and on POSIX with ERROR_ACCESS_DENIED when the process may
// not read it. Windows answers from the file's attributes (GetFileAttributesExW): volume, index
// and link count are 0, and a file that another handle holds without sharing is not seen.
bool readable_file_information(const char16_t* path, FileInformation* info);

// Sets the times that are not nullptr, as SetFileTime; a time of zero is left as it is too.
// POSIX keeps no creation time to set: it is ignored there.
bool set_file_times(FileHandle file, const FileTime* creation, const FileTime* access, const FileTime* write);

// Copies count bytes of from, starting at from_position, to to at to_position (both open, from
// for reading and to for writing), for entries taken whole from one archive into another. POSIX:
// copy_file_range, so that the system copies (or shares) the blocks without passing them
// through the process, falling back on positioned reads and writes where the files' systems do
// not allow it; Windows: reads and writes of up to COPY_CHUNK_SIZE bytes. The positions of both
// handles are unspecified afterwards. False with the last error set when a read or write fails
// (ERROR_DISK_FULL, ...) or from ends first (ERROR_HANDLE_EOF); what was copied then stays.
bool copy_file_bytes(FileHandle from, std::uint64_t from_position, FileHandle to, std::uint64_t to_position,
                     std::uint64_t count);

// The most bytes copy_file_bytes moves in one call to the system.
constexpr std::uint32_t COPY_CHUNK_SIZE = 1u << 20;

// Moves the file at source over target (both on one volume), as MoveFileExW with
// MOVEFILE_REPLACE_EXISTING: a file at target is replaced in one step, so a reader of target
// sees the old file or the new one, never a mix; a link at target is itself replaced, never
// followed. Fails with ERROR_ACCESS_DENIED when target is a folder. POSIX: rename(), which also
// replaces a target that is read-only or open elsewhere (Windows refuses both).
bool replace_file(const char16_t* source, const char16_t* target);

// Deletes the file at path, as DeleteFileW (a link is deleted itself, not what it leads to).
// False with ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND or ERROR_ACCESS_DENIED.
bool delete_file(const char16_t* path);

// ---- Writing below a destination without following links out of it ----

// Whether the item at path is itself a symbolic link (POSIX) or a reparse point (Windows), not
// followed. False when it is not, or does not exist.
bool is_link(const char16_t* path);

// Extraction opens each folder of a target's path relative to the one before it and holds it
// open while it writes there, so that a folder renamed away and replaced (by a link, say) after
// it was opened is never written into by name. POSIX holds a descriptor (openat, O_NOFOLLOW);
// Windows holds a handle that shares no deletion, so the folder cannot be renamed or removed
// meanwhile, and makes items by the path it was opened by.
struct OpenFolder;
// A folder held open; nullptr is the invalid handle.
using FolderHandle = OpenFolder*;

// Opens the folder at path (an empty path is the current folder), links followed: it is the
// caller's own. nullptr with the last error set when it is no folder or cannot be opened.
FolderHandle open_folder(const char16_t* path);

// Opens the folder name (one part, without separators) in parent, never following a link; with
// create, a missing one is made first (*made, may be null, tells whether this call made it).
// nullptr with the last error set: ERROR_STOPPED_ON_SYMLINK for a symbolic link there (POSIX),
// ERROR_CANT_ACCESS_FILE for any reparse point (Windows), ERROR_DIRECTORY for a file there,
// ERROR_PATH_NOT_FOUND when it is missing and create is false, or the system's reason.
FolderHandle open_subfolder(FolderHandle parent, const char16_t* name, bool create, bool* made);

// Opens the folder that the symbolic link name in parent leads to, when that folder lies inside
// base (judged on the opened folder itself, so the link cannot be changed between the look and
// the open). nullptr with ERROR_STOPPED_ON_SYMLINK when it leads outside base or nowhere, or
// where the system cannot tell where an open folder lies. Windows follows no link here:
// ERROR_CANT_ACCESS_FILE.
FolderHandle open_linked_subfolder(FolderHandle base, FolderHandle parent, const char16_t* name);

// The path folder was opened by, ending in a separator (empty for the current folder).
const char16_t* folder_path(FolderHandle folder);

// The identity of the held folder. False when it cannot be read.
bool folder_identity(FolderHandle folder, FileIdentity* identity);

// Closes a handle from open_folder or open_subfolder. Returns false for nullptr.
bool close_folder(FolderHandle folder);

// The attributes of the item name in folder, as file_attributes gives them (links followed).
std::uint32_t attributes_in_folder(FolderHandle folder, const char16_t* name);

// Creates the new file name in folder for writing, as open_file(..., GENERIC_WRITE,
// FILE_SHARE_NONE, CREATE_NEW, attributes) does: anything already there, a link among them,
// fails it with ERROR_FILE_EXISTS and is never written through; ERROR_FILENAME_EXCED_RANGE when
// the file's path would pass the platform's limit.
FileHandle create_file_in_folder(FolderHandle folder, const char16_t* name, std::uint32_t attributes);

// Moves the file source in from onto target in to (one volume), as replace_file: a file at
// target is replaced in one step, also a read-only one, and a link at target is replaced itself.
bool replace_in_folder(FolderHandle from, const char16_t* source, FolderHandle to, const char16_t* target);

// Deletes the file name in folder, also a read-only one (a link is deleted itself).
bool delete_in_folder(FolderHandle folder, const char16_t* name);

// Whether name, looked up in folder, finds an item of another name: Windows finds an item by
// its short (8.3) name too, so "PROGRA~1" there may be "Program Files". Only a name of that
// form is looked up (a base of at most 8 units holding "~" after its first, an extension of at
// most 3). Always false on POSIX, which has no second names.
bool names_another_item(FolderHandle folder, const char16_t* name);

// Whether files and folders made below base + path (path relative, "/" and "\" both separate,
// empty parts count for nothing) stay inside base. Only the folders along path that exist
// already are looked at; base itself is trusted. False when one of them is a symbolic link
// that leads outside base, or that leads nowhere (POSIX, last error ERROR_STOPPED_ON_SYMLINK),
// or is any reparse point (Windows, ERROR_CANT_ACCESS_FILE); links that stay inside base are
// followed.
bool folders_stay_inside(const char16_t* base, const char16_t* path);

// ---- Path limits ----

// The longest path this system opens, in UTF-16 code units without the terminator: MAX_PATH - 1
// on Windows, where long paths with the "\\?\" prefix are not used; PATH_MAX - 1 on POSIX, whose
// limit counts the bytes of the UTF-8 form, so that a path of characters past U+007F fits in
// fewer units there (path_fits tells).
std::uint32_t longest_path();

// Whether an item can be made at path (relative or absolute, "/" and "\" both separate) as far
// as the length of the path and of its parts goes. POSIX: the UTF-8 form is shorter than
// PATH_MAX bytes and no part is longer than NAME_MAX bytes, the kernel's limits (a file system
// with smaller ones refuses with the same error when the item is made); Windows: the path is
// shorter than MAX_PATH units. False with ERROR_FILENAME_EXCED_RANGE when it is not.
bool path_fits(const char16_t* path);

// The most bytes the UTF-8 form of a path that path_fits takes has, on any system the library is
// built for: POSIX's PATH_MAX (Windows' MAX_PATH - 1 units take at most 777 bytes).
constexpr std::uint32_t LONGEST_PATH_BYTES = 4096;

// ---- Folders ----

// The canonical path of what path names, every link along it followed (Windows: with its
// "\\?\" prefix, as GetFinalPathNameByHandleW gives it), so that two canonical paths can be
// compared as text: one lies inside a folder exactly when the folder's canonical path and a
// separator begin it. False when path cannot be reached: ERROR_FILE_NOT_FOUND or
// ERROR_PATH_NOT_FOUND for a link that leads nowhere, ERROR_CANT_RESOLVE_FILENAME for links that
// lead round in a loop, ERROR_ACCESS_DENIED.
bool resolved_path(const char16_t* path, std::u16string* resolved);

// How much a folder search tells of each item.
enum class FindDetail {
    Everything,  // every field of FindData
    // The name, and in attributes whether the item is a folder (FILE_ATTRIBUTE_DIRECTORY) or
    // not; the other fields may be 0. POSIX then examines an item only where the folder's own
    // entry for it does not tell a folder from a file (a link, a file system that does not say).
    KindOnly,
};

// Starts a search of spec (a folder, a separator, then a pattern where "*" matches any run of
// characters and "?" any one), as FindFirstFileW; *item receives the first match, and every
// item of the search is told as detail says.
// Returns nullptr with ERROR_PATH_NOT_FOUND for a missing folder, ERROR_FILE_NOT_FOUND when
// nothing matches, ERROR_FILENAME_EXCED_RANGE for a spec beyond the platform's path limit.
// A symbolic link (Windows: any reparse point) carries FILE_ATTRIBUTE_REPARSE_POINT with
// FILE_ATTRIBUTE_DIRECTORY when it leads to a folder.
// POSIX yields ".", "..", then the names in code-unit order, so archives are reproducible;
// a symbolic link reports what it points to (a link to nothing: itself, as a file); a name that
// is not valid UTF-8, which no UTF-16 path could name, or that holds "\", which a path would
// take for a separator, is left out and counted (names_left_out).
SearchHandle find_first(const char16_t* spec, FindData* item, FindDetail detail = FindDetail::Everything);

// The next match, as FindNextFileW; false at the end with the last error ERROR_NO_MORE_FILES.
bool find_next(SearchHandle search, FindData* item);

// How many names this thread's searches have left out so far because no path can name them
// (not valid UTF-8, holding "\", or longer than an item holds); a caller compares two readings.
// Always 0 on Windows, where every name is UTF-16 and none holds "\".
std::uint64_t names_left_out();

// Adds count to the calling thread's names_left_out: what a search on another thread left out
// for it.
void count_names_left_out(std::uint64_t count);

// Ends a search. Returns false for nullptr.
bool find_close(SearchHandle search);

// The attributes of a file or folder, as GetFileAttributesW; INVALID_FILE_ATTRIBUTES when it
// does not exist or cannot be reached. POSIX: directory from the file type, read-only when the
// owner-write permission is missing, archive for regular files, hidden and system never.
std::uint32_t file_attributes(const char16_t* path);

// Creates one folder, as CreateDirectoryW without security attributes. Fails with
// ERROR_ALREADY_EXISTS when something of that name exists, ERROR_PATH_NOT_FOUND without parent.
bool create_directory(const char16_t* path);

// The identity of the file or folder at path (links followed). False when it cannot be reached.
bool file_identity(const char16_t* path, FileIdentity* identity);

// Copies the process's current folder into buffer (size code units), as GetCurrentDirectoryW.
// Returns its length without the terminator; when it does not fit, the size it needs with the
// terminator, and buffer is left unchanged; 0 on failure.
std::uint32_t current_directory(std::uint32_t size, char16_t* buffer);

// ---- Times ----

// The current time, UTC, as GetSystemTimeAsFileTime.
void utc_time_now(FileTime* time);

// As SystemTimeToFileTime: false for a field outside its range (month 1-12, day within the
// month, hour below 24, minute and second below 60, milliseconds below 1000, year 1601-30827).
// day_of_week is ignored.
bool system_time_to_file_time(const SystemTime* time, FileTime* file_time);

// As FileTimeToSystemTime: false for a value of 0x8000000000000000 or more.
bool file_time_to_system_time(const FileTime* file_time, SystemTime* time);

// Both conversions between UTC and local wall-clock time apply the offset in force at the time
// converted (summer time by its date), not the one in force now, so a time reads the same in
// every season: POSIX by the process's time zone (TZ), Windows by the machine's zone as
// SystemTimeToTzSpecificLocalTime and TzSpecificLocalTimeToSystemTime see it. Sub-second ticks
// are kept.

// Gives the local wall-clock time of the UTC instant utc. False for a value of
// 0x8000000000000000 or more, or one whose local time is outside what a FILETIME holds.
bool file_time_to_local_file_time(const FileTime* utc, FileTime* local);

// Treats local as local wall-clock time and gives the UTC instant. A wall-clock time that the
// clocks skip or repeat takes one of the offsets around it.
bool local_file_time_to_file_time(const FileTime* local, FileTime* utc);

// ---- Text ----

// UTF-16 to UTF-8, as WideCharToMultiByte(CP_UTF8, 0, ...) without a default character.
// length -1: source is zero-terminated and the terminator is converted too. output_size 0:
// returns the bytes needed. Otherwise returns the bytes written, or 0 with
// ERROR_INSUFFICIENT_BUFFER when they do not fit (nothing past output_size is ever written).
// An unpaired surrogate becomes U+FFFD.
int utf16_to_utf8(const char16_t* source, int length, char* output, int output_size);

// UTF-8 to UTF-16, as MultiByteToWideChar(CP_UTF8, 0, ...), with the same length, size and
// result rules. Every invalid or truncated sequence becomes U+FFFD.
int utf8_to_utf16(const char* source, int length, char16_t* output, int output_size);

// True when a file or folder named by component (length code units, no separator) would not be
// an ordinary file there. Windows: a reserved device name (CON, PRN, AUX, NUL, COM1 to COM9,
// LPT1 to LPT9, also with a superscript digit, in any case), alone or before an extension, also
// with spaces after it, as Windows drops trailing dots and spaces ("nul.", "Con .txt",
// "aux.tar.gz"); or a name holding ":", which would open an alternate data stream. POSIX:
// never, both are ordinary names there.
bool is_unsafe_path_component(const char16_t* component, std::size_t length);

// Lets the file at path be executed: adds the execute permission for each of owner, group and
// others whom its mode lets read it (so as far as the umask it was created under allows). The
// process's umask is never changed. Windows has no such permission: it does nothing there and
// returns true. False with the last error set when it fails.
bool set_executable(const char16_t* path);

// The process's umask as it is now, for set_permissions; UMASK_UNKNOWN when the system does not
// tell it without setting it (and on Windows). Asking costs a file read on Linux, so a caller
// that gives many files their modes asks once.
constexpr std::int32_t UMASK_UNKNOWN = -1;
std::int32_t process_umask();

// Gives the file at path the permission bits of mode (its low 12 bits: read, write and execute
// for owner, group and others, set-user-id, set-group-id, sticky). within_umask drops what the
// umask takes away (umask, as process_umask gave it; when UMASK_UNKNOWN, what the file was
// created with shows it), as a file created with that mode would have it. Windows has no such
// permissions: it does nothing there and returns true. False with the last error set when it
// fails.
bool set_permissions(const char16_t* path, std::uint32_t mode, bool within_umask, std::int32_t umask);

// Gives the held folder the permission bits of mode as set_permissions gives a file them, through
// its handle, so that a link swapped in at its path meanwhile is never followed. Windows: nothing
// to do, true.
bool set_folder_permissions(FolderHandle folder, std::uint32_t mode, bool within_umask);

// True where files have Unix modes (POSIX), so that FileInformation::unix_mode tells one, and
// symbolic links can be kept as links (read_symbolic_link, make_symbolic_link).
bool keeps_unix_modes();

// The target of the symbolic link at path, as the link holds it (POSIX readlink; target may be
// null to ask whether a link is there). False, with
// the last error set, when path is no symbolic link or cannot be read; always false on Windows
// (ERROR_NOT_SUPPORTED), where links are not kept as links.
bool read_symbolic_link(const char16_t* path, std::u16string* target);

// Makes a symbolic link at path that holds target (POSIX symlink). False with the last error
// set when it cannot (something there already, no rights); always false on Windows.
bool make_symbolic_link(const char16_t* path, const std::u16string& target);

// The calling process's identifier, as GetCurrentProcessId (POSIX: getpid).
std::uint32_t current_process_id();

// The number of processors the process may run on (its affinity mask), at least 1: the
// default thread count of packing and unpacking.
unsigned available_processors();

}  // namespace quillon::platform

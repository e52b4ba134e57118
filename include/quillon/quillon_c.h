/* Quillon's C interface: pack a project folder and unpack an archive, for hosts that cannot
 * use the C++ class (other compilers, C#, Python's ctypes, ...).
 *
 * Paths are zero-terminated UTF-16 strings of 16-bit code units (wchar_t on Windows,
 * char16_t or uint16_t elsewhere). Both functions use the C calling convention (cdecl; in C#
 * declare them with CallingConvention.Cdecl) and keep nothing after they return. */
#ifndef QUILLON_QUILLON_C_H
#define QUILLON_QUILLON_C_H

#include <stdint.h>

/* QUILLON_C_API marks the exported functions; the build defines it for the library itself. */
#ifndef QUILLON_C_API
#define QUILLON_C_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A buffer of this many code units always holds the name quillon_unzip_file reports. */
#define QUILLON_NAME_CAPACITY 260

/* Answered for a null path argument; nothing was done. */
#define QUILLON_BAD_ARGUMENT (-1)

/* Packs the project folder folder_path (a folder holding a readable project.json) into a new
 * archive at archive_path, replacing any file of that name; exactly what
 * Quillon::Zip::ZipDirectory does.
 * Returns 0 when the folder was packed (also when some file could not be added), 1 when
 * folder_path is not a project folder (nothing is created or changed), QUILLON_BAD_ARGUMENT
 * when either path is null. */
QUILLON_C_API int32_t quillon_zip_directory(const uint16_t* folder_path,
                                            const uint16_t* archive_path);

/* Unpacks every entry of the archive at archive_path below destination_folder, creating the
 * folders it needs (exactly what Quillon::Zip::UnzipFile does), and writes the archive's
 * top-level name (the first entry's name up to its first "/"), zero-terminated, into
 * name_buffer, which holds buffer_size code units.
 * Returns, when the name fits (length + terminator <= buffer_size): its length without the
 * terminator, 0 when the archive could not be opened or no entry gave a name.
 * When it does not fit: the size it needs with the terminator (so always more than
 * buffer_size); the archive has been unpacked all the same, and name_buffer holds the empty
 * string when buffer_size is at least 1. A buffer of QUILLON_NAME_CAPACITY units always fits.
 * name_buffer may be null only when buffer_size is 0.
 * Returns QUILLON_BAD_ARGUMENT, doing nothing, when archive_path or destination_folder is
 * null, or name_buffer is null with a buffer_size above 0. */
QUILLON_C_API int32_t quillon_unzip_file(const uint16_t* archive_path,
                                         const uint16_t* destination_folder,
                                         uint16_t* name_buffer, uint32_t buffer_size);

#ifdef __cplusplus
}
#endif

#endif /* QUILLON_QUILLON_C_H */

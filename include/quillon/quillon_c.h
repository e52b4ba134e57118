/* Quillon's C interface, for hosts that cannot use the C++ class (other compilers, C#, Python's
 * ctypes, ...): first the two plain functions that mirror Quillon::Zip, over UTF-16 paths; then
 * the embedding interface over UTF-8 (pack and unpack with options, progress, cancel and a
 * report; reading an archive's entries).
 *
 * Every function uses the C calling convention (cdecl; in C# declare them with
 * CallingConvention.Cdecl) and keeps nothing after it returns, but what a handle holds.
 *
 * quillon_zip_directory and quillon_unzip_file take zero-terminated UTF-16 strings of 16-bit
 * code units (wchar_t on Windows, char16_t or uint16_t elsewhere). */
#ifndef QUILLON_QUILLON_C_H
#define QUILLON_QUILLON_C_H
/* The comment columns and the 100-column wrapping are laid out by hand. */
/* clang-format off */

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
 * folder_path is not a project folder or the archive could not be written (nothing is created
 * or changed), QUILLON_BAD_ARGUMENT when either path is null. */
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


/* ---------------------------------------------------------------------------------------------
 * The embedding interface: pack, unpack, and read archives, with options, progress, cancel and
 * a report of what failed.
 *
 * - Paths, names, patterns and passwords are zero-terminated UTF-8 ("/" or "\" separate path
 *   parts on every system). A path, name or pattern that is not well-formed UTF-8 is refused
 *   with QUILLON_INVALID_ARGUMENT, before anything is done (where the function makes a report,
 *   its item says "the path is not valid UTF-8"), so that two byte names never become one. Text the library hands out is UTF-8 as well, and stays valid for as
 *   long as the comment of the function that hands it out says.
 * - Every function but quillon_result_text returns a quillon_result: QUILLON_OK, or a code
 *   below. Nothing is reported by any other channel, and nothing is kept between calls: there
 *   is no global state.
 * - Handles (quillon_archive, quillon_report) are opaque. One handle may be used by one thread
 *   at a time; different handles may be used from different threads at once.
 * - Every struct begins with its size in bytes: set it to sizeof the struct (the *_init
 *   functions do), so that later versions can add fields at its end. Every size from this
 *   version's on is accepted: a later library reads and writes only the fields the size covers
 *   (the others keep their defaults), this one only the fields it knows; a smaller size is
 *   QUILLON_INVALID_ARGUMENT.
 * - No C++ exception leaves a function: what runs out inside (memory, a thread) is
 *   QUILLON_NO_MEMORY.
 * - Callbacks run on the calling thread, inside the call that was given them. A callback that
 *   returns QUILLON_STOP cancels the operation; callbacks may not call back into the library on
 *   a handle that is in use.
 * ------------------------------------------------------------------------------------------- */

typedef uint32_t quillon_result;

/* The results of the library's archive operations (one per failing step; the words of each are
 * what quillon_result_text gives). */
#define QUILLON_OK 0x00000000u
#define QUILLON_CANNOT_OPEN 0x00000200u       /* a file could not be opened or created */
#define QUILLON_WRITE_FAILED 0x00000400u      /* a write failed or came back short */
#define QUILLON_BAD_ENTRY 0x00000700u         /* an entry's directory record or local header is damaged */
#define QUILLON_READ_FAILED 0x00000800u       /* an entry's local header cannot be read */
#define QUILLON_BAD_PASSWORD 0x00001000u      /* an encrypted entry and a wrong or missing password */
#define QUILLON_UNSUPPORTED 0x00002000u       /* an entry's compression method (bzip2, LZMA, ...) or
                                                 encryption (AES) is not one Quillon reads */
#define QUILLON_INVALID_ARGUMENT 0x00010000u  /* a null or invalid argument, an index out of range, a
                                                 name that cannot be stored */
#define QUILLON_EARLIER_FAILURE 0x00040000u   /* not added: writing the archive failed earlier */
#define QUILLON_CANNOT_SEEK 0x02000000u       /* cannot move within a file */
#define QUILLON_SIZE_MISMATCH 0x04000000u     /* a file grew past 4 GiB while it was read */
#define QUILLON_DATA_FAILED 0x05000000u       /* an entry's data are damaged (inflate or CRC-32) */
#define QUILLON_CANNOT_READ 0x06000000u       /* pack: reading a file failed (the system error says
                                                 why) */
#define QUILLON_NOT_TRIED 0x07000000u         /* a report item (unpack with threads): the entry was
                                                 not tried, as the disk filled up while another
                                                 entry was unpacked */
/* Results of this interface itself. */
#define QUILLON_NOT_A_PROJECT 0x10000001u     /* the folder holds no readable project.json */
#define QUILLON_CANCELLED 0x10000002u         /* a callback answered QUILLON_STOP */
#define QUILLON_INCOMPLETE 0x10000003u        /* done, but some file or entry failed or was passed
                                                 over: the report names each */
#define QUILLON_KEPT 0x10000004u              /* a report item: an existing file was kept (overwrite
                                                 policy) */
#define QUILLON_NO_MEMORY 0x10000005u         /* memory, or another resource of the system (a
                                                 thread), ran out */
#define QUILLON_BUFFER_TOO_SMALL 0x10000006u  /* the entry's data do not fit the caller's buffer */
#define QUILLON_NOT_A_FOLDER 0x10000007u      /* the folder to pack, or to unpack into, is missing,
                                                 is a file or cannot be created (the system error
                                                 says which) */
#define QUILLON_SALVAGED 0x10000008u          /* a report item: the archive's central directory is
                                                 missing or damaged, and its entries were found from
                                                 their local headers (QUILLON_UNPACK_SALVAGE) */
#define QUILLON_NO_MATCH 0x10000009u          /* a report item: no entry matches the include
                                                 pattern that is the item's entry_name */
#define QUILLON_LINK_OUTSIDE 0x1000000Au      /* a report item: a link that leads outside the
                                                 folder was left out (QUILLON_PACK_FOLLOW_LINKS
                                                 follows it) */
#define QUILLON_LINK_DANGLING 0x1000000Bu     /* a report item: a link that leads nowhere (its
                                                 target is missing) was left out */
#define QUILLON_LINK_LOOP 0x1000000Cu         /* a report item: a link that leads back to a folder
                                                 holding it was not followed again */
#define QUILLON_RENAMED 0x1000000Du           /* a report item: the entry was unpacked, but its
                                                 name had to change to stay inside the destination
                                                 (a drive, a leading "/" or ".." parts dropped);
                                                 the item's path is where it went */
#define QUILLON_NOT_REUSED 0x1000000Eu        /* a report item (pack with QUILLON_PACK_REUSE): the
                                                 file at the archive's path cannot be read as an
                                                 archive or is damaged, so every file was
                                                 compressed afresh; the pack is complete all the
                                                 same (its path the archive's) */
#define QUILLON_COMMENT_CUT 0x1000000Fu       /* a report item: the archive comment runs past the
                                                 end of the file (the archive may have been cut
                                                 short); every entry its directory lists was read
                                                 all the same (its path the archive's) */

/* What a callback answers. */
#define QUILLON_CONTINUE 0
#define QUILLON_STOP 1

/* The words for a result code: the sentences the quillon tool prints ("the data is damaged (it
 * does not inflate, or its CRC-32 does not match)"). Never null; static text. */
QUILLON_C_API const char* quillon_result_text(quillon_result result);

/* The words for a system error code (a Windows error code; on POSIX the library maps errno to
 * the same codes), such as "permission denied" for 5. *text becomes static text, the empty
 * string for an error without words of its own. QUILLON_INVALID_ARGUMENT for a null text. */
QUILLON_C_API quillon_result quillon_system_error_text(uint32_t system_error, const char** text);

/* The name people know a ZIP compression method by: "stored" (0), "deflated" (8), "bzip2"
 * (12), "LZMA" (14), "AES" (99), ... *name becomes static text, the empty string for a method
 * without a name of its own. QUILLON_INVALID_ARGUMENT for a null name. */
QUILLON_C_API quillon_result quillon_method_name(uint32_t method, const char** name);

/* ---- progress ---- */

/* Where an operation stands. Sizes are uncompressed bytes. */
typedef struct quillon_progress {
    uint32_t size;
    uint32_t reserved;
    uint64_t entries_done;       /* files or entries finished (failed ones included) */
    uint64_t entries_total;      /* files or entries the operation will work on */
    uint64_t bytes_done;         /* bytes read (pack) or written (unpack, test) so far */
    uint64_t bytes_total;        /* of all entries; 0 when not known in advance (pack) */
    uint64_t entry_bytes_done;   /* of the current entry */
    uint64_t entry_bytes_total;  /* the current entry's size */
    const char* current_name;    /* the current entry's name, UTF-8 ("" before the first);
                                    valid during the call only */
} quillon_progress;

/* Called at the start, after every file or entry, and within a large one at least every MiB
 * (and at most every 100 ms when nothing else calls it sooner, as bytes flow). Answer
 * QUILLON_CONTINUE, or QUILLON_STOP to cancel: a cancelled pack leaves an earlier archive of
 * that name as it was and no temporary file; a cancelled unpack stops once the current entry
 * is done (or at once within a large one, which then is not complete); the operation returns
 * QUILLON_CANCELLED. */
typedef int32_t (*quillon_progress_callback)(void* context, const quillon_progress* progress);

/* ---- report ---- */

/* What an operation did: made by quillon_pack, quillon_unpack* and quillon_archive_test_all
 * when the caller asks for one, freed by quillon_report_free. */
typedef struct quillon_report quillon_report;

typedef struct quillon_report_summary {
    uint32_t size;
    quillon_result result;      /* what the operation returned */
    uint64_t entries_done;      /* files packed, entries unpacked or tested without failure */
    uint64_t item_count;        /* items: files or entries that failed or were passed over,
                                   and notes on the archive (QUILLON_SALVAGED) and the
                                   patterns (QUILLON_NO_MATCH) */
    uint64_t left_out;          /* pack: files the exclude patterns left out; unpack: entries
                                   not selected (neither counts as an item) */
    const char* message;        /* result's words */
    const char* top_level_name; /* unpack: what Quillon::Zip::UnzipFile returns ("" for none);
                                   "" otherwise */
    /* Filled when size covers them (a caller built with an older header gets the fields above
     * only). pack: of entries_done, the files whose data were taken from the earlier archive
     * (QUILLON_PACK_REUSE) and the files read and compressed (or stored) afresh; 0 otherwise. */
    uint64_t entries_reused;
    uint64_t entries_compressed;
    /* Filled when size covers it. pack: names found in the folder that no path can name (on
     * POSIX: not valid UTF-8, holding a backslash, or too long), left out and not counted as
     * items; 0 otherwise. */
    uint64_t names_left_out;
} quillon_report_summary;

/* One file or entry that failed or was passed over (or a note, see item_count). */
typedef struct quillon_report_item {
    uint32_t size;
    quillon_result result;   /* why */
    uint32_t system_error;   /* the system's error code at the failure, 0 when none matters */
    uint32_t entry_flags;    /* unpack: the entry's QUILLON_ENTRY_* flags when its record could be
                                read (QUILLON_ENTRY_ENCRYPTED: a QUILLON_DATA_FAILED may be a
                                wrong password), else 0 */
    const char* path;        /* the file on disk (pack: the source; unpack: the target), "" when
                                none */
    const char* entry_name;  /* the entry's name in the archive, "" when it had none */
    const char* message;     /* one sentence in words: result's words with the system's reason
                                where one is known */
} quillon_report_item;

/* Text in the summary and items stays valid until the report is freed. */
QUILLON_C_API quillon_result quillon_report_get_summary(const quillon_report* report,
                                                        quillon_report_summary* summary);
/* QUILLON_INVALID_ARGUMENT for an index not below the summary's item_count. */
QUILLON_C_API quillon_result quillon_report_get_item(const quillon_report* report, uint64_t index,
                                                     quillon_report_item* item);
/* Frees the report and its text; a null report is allowed. Always QUILLON_OK. */
QUILLON_C_API quillon_result quillon_report_free(quillon_report* report);

/* 1 when result, for an entry with the QUILLON_ENTRY_* entry_flags (0 when unknown), may come
 * from a wrong or missing password: QUILLON_BAD_PASSWORD, or QUILLON_DATA_FAILED of an encrypted
 * entry (a wrong password and damaged data look alike there); else 0. */
QUILLON_C_API int32_t quillon_result_needs_password(quillon_result result, uint32_t entry_flags);

/* ---- pack ---- */

#define QUILLON_PACK_ANY_FOLDER 0x1u       /* pack a folder without project.json too */
#define QUILLON_PACK_EMPTY_FOLDERS 0x2u    /* every empty folder below the packed one (that no
                                              exclude pattern leaves out) gets a folder entry,
                                              after the files; Quillon::Zip::ZipDirectory never
                                              adds one */
#define QUILLON_PACK_FIXED_TIME 0x4u       /* every entry takes fixed_time (reproducible
                                              archives, as SOURCE_DATE_EPOCH) */
#define QUILLON_PACK_FOLLOW_LINKS 0x8u     /* follow every link below the folder, also one that
                                              leads outside it; without it such a link is left
                                              out (a QUILLON_LINK_OUTSIDE item). Links that lead
                                              inside the folder are always followed, and every
                                              real folder is packed under its own name too */
#define QUILLON_PACK_UNIX_MODES 0x10u      /* on POSIX, each entry records its file's whole Unix
                                              mode under host Unix (3), which unzip, bsdtar, 7-Zip
                                              and Python restore (0600, 0755); folder entries
                                              carry 040755. Ignored on Windows */
#define QUILLON_PACK_STORE_LARGER 0x20u    /* a file whose deflated data would be no smaller than
                                              the file is stored instead (read a second time) */
#define QUILLON_PACK_CONTENTS 0x40u        /* pack what is inside the folder: no entry of the
                                              folder's own, entries named by their paths inside
                                              it (office documents, ebooks, jars) */
#define QUILLON_PACK_SORTED 0x80u          /* files in name order: each folder's own files, then
                                              its sub-folders, in code-unit order at every level
                                              (without it: the walk's order, sub-folders found
                                              last first, as ZipDirectory) */

#define QUILLON_PACK_REUSE 0x100u          /* when archive_path holds an archive that Quillon
                                              packed, every file that is unchanged since then
                                              (same name, size, modification time, attributes,
                                              and this compressor at this level) takes its entry's
                                              data from there instead of being compressed again;
                                              the archive is byte for byte the one a pack without
                                              it writes. A file changed within two seconds before
                                              that pack began is always compressed again */
#define QUILLON_PACK_CHECKSUM 0x200u       /* with QUILLON_PACK_REUSE: every candidate file is read
                                              and its CRC-32 compared instead of its size and time
                                              being trusted (for file systems whose times cannot
                                              be, and with QUILLON_PACK_FIXED_TIME, which needs it
                                              for any reuse) */
#define QUILLON_PACK_STORE_LINKS 0x400u    /* on POSIX, a symbolic link below the folder is stored
                                              as a link entry (Unix mode 0120777, its target as
                                              the data) instead of being followed; unpacking
                                              makes it a link again when its target stays inside
                                              the destination. Ignored on Windows */

/* The level init gives: the compressor's own, what Quillon::Zip::ZipDirectory writes. */
#define QUILLON_LEVEL_DEFAULT 8u
/* The highest level: 0 stores every file, 1 to 3 match greedily (fast), 4 to 9 lazily with
   longer searches as the level grows. */
#define QUILLON_LEVEL_MAX 9u

typedef struct quillon_pack_options {
    uint32_t size;
    uint32_t flags;          /* QUILLON_PACK_* */
    int64_t fixed_time;      /* seconds since 1970-01-01 UTC, 315532800 (1980-01-01) to
                                2147483647 (2038-01-19), used with QUILLON_PACK_FIXED_TIME */
    /* Files left out, as quillon pack --exclude: "*" any run but "/", "?" one character but
     * "/", "**" any run; a pattern without "/" is tried against every part of the path inside
     * the folder (".git", "*.log"), one with "/" against the whole path ("docs/draft.html",
     * "build/" followed by "*"); "dir/" matches folders only, "/dir" only at the top. A folder
     * that matches leaves out everything below it. */
    const char* const* exclude_patterns;
    uint32_t exclude_count;
    uint32_t threads;        /* threads that read and compress files side by side; 0 and 1:
                                the calling thread only; at most two per processor the process
                                may use, and at most 256 (a larger count is lowered), fewer when
                                the system refuses one. Archives are byte-identical whatever
                                the count; callbacks still run on the calling thread */
    quillon_progress_callback progress; /* may be null */
    void* progress_context;
    uint32_t level;          /* 0 (store) to QUILLON_LEVEL_MAX; every level is deterministic */
    uint32_t stored_count;
    /* Files stored without a deflate run: patterns with the rules of exclude_patterns. */
    const char* const* stored_patterns;
    /* Null, or a file's path inside the folder ("mimetype", "META-INF/x.txt"): that file is
     * the first entry after the folder's own (the first of all with QUILLON_PACK_CONTENTS) and
     * is stored. QUILLON_INVALID_ARGUMENT when it is no file there. */
    const char* first_file;
} quillon_pack_options;

/* Fills *options with the defaults: project.json required, no folder entries for empty
 * folders, the files' own times, no excludes, one thread, no progress, QUILLON_LEVEL_DEFAULT,
 * nothing stored by pattern, no first file. */
QUILLON_C_API quillon_result quillon_pack_options_init(quillon_pack_options* options);

/* Packs the folder at folder_path into the archive at archive_path: the folder's own entry
 * (named after the folder's last path part), then every file below it that no exclude pattern
 * leaves out, named folder/path/inside. The archive is written to a temporary file beside it
 * and takes the place of any file of that name only once complete. An archive_path of "-" is
 * standard output, and one that is (or links to) a device, a FIFO or a socket is written into
 * directly, never replaced: as a stream, each entry's sizes in a data descriptor after its data
 * (flag bit 3; 8-byte sizes for an entry with ZIP64 sizes), so the bytes differ from those a
 * file gets; a failure then ends the stream without a central directory. options may be null (the
 * defaults); report may be null, else *report receives a new report (also on failure) that
 * the caller frees. Returns:
 *   QUILLON_OK: every file was packed;
 *   QUILLON_INCOMPLETE: the archive was written, but some files could not be read, a folder
 *     could not be searched, or a link was left out (the report names each);
 *   QUILLON_NOT_A_FOLDER: folder_path is missing or a file; QUILLON_NOT_A_PROJECT: it holds no
 *     readable project.json (without QUILLON_PACK_ANY_FOLDER): nothing was created;
 *   QUILLON_CANCELLED: the progress callback stopped it; an earlier archive stays as it was;
 *   QUILLON_CANNOT_OPEN, QUILLON_WRITE_FAILED, QUILLON_CANNOT_SEEK: the archive could not be
 *     created or written (report item with the system error; a folder at archive_path is
 *     ERROR_DIRECTORY_NOT_SUPPORTED, 336, "a folder of that name is in the way", found before
 *     anything is written); an earlier archive stays;
 *   QUILLON_INVALID_ARGUMENT: a null path, a bad size or fixed_time; QUILLON_NO_MEMORY. */
QUILLON_C_API quillon_result quillon_pack(const char* folder_path, const char* archive_path,
                                          const quillon_pack_options* options,
                                          quillon_report** report);

/* ---- entries ---- */

#define QUILLON_ENTRY_FOLDER 0x1u      /* a folder entry (no data) */
#define QUILLON_ENTRY_ENCRYPTED 0x2u   /* encrypted (a password is needed) */
#define QUILLON_ENTRY_EXECUTABLE 0x4u  /* carries the Unix owner-execute permission */
#define QUILLON_ENTRY_READABLE 0x8u    /* Quillon reads its method (stored or deflated) and its
                                          encryption (none, or traditional PKWARE) */
#define QUILLON_ENTRY_HAS_TIMES 0x10u  /* the times below are known */

/* One entry of an archive, as its central directory records it. */
typedef struct quillon_entry {
    uint32_t size;
    uint32_t index;            /* position in the central directory, from 0 */
    uint64_t compressed_size;
    uint64_t uncompressed_size;
    uint32_t method;           /* ZIP compression method: 0 stored, 8 deflated, ... */
    uint32_t crc32;            /* recorded CRC-32 of the uncompressed data */
    uint32_t attributes;       /* Windows file attribute bits (0x1 read-only, 0x10 folder, ...) */
    uint32_t flags;            /* QUILLON_ENTRY_* */
    int64_t modified_time;     /* seconds since 1970-01-01 UTC, with QUILLON_ENTRY_HAS_TIMES */
    int64_t accessed_time;
    int64_t created_time;
    const char* name;          /* as unpacking would name the file below its destination (drive,
                                  leading separators and ".." parts removed), UTF-8 */
} quillon_entry;

/* Called once per entry by quillon_unpack*; answer nonzero to unpack the entry, 0 to pass it
 * over (it then appears nowhere). */
typedef int32_t (*quillon_select_callback)(void* context, const quillon_entry* entry);

/* ---- unpack ---- */

#define QUILLON_OVERWRITE_REPLACE 0  /* an existing file is replaced (as UnzipFile does) */
#define QUILLON_OVERWRITE_KEEP 1     /* an existing file is kept and listed in the report */
#define QUILLON_OVERWRITE_ASK 2      /* ask_overwrite decides for each existing file */

/* What ask_overwrite answers. */
#define QUILLON_REPLACE 0
#define QUILLON_KEEP 1
#define QUILLON_KEEP_AND_STOP 2  /* keep this file and cancel the unpack */

/* path: the existing file (UTF-8); entry: the entry that would replace it. */
typedef int32_t (*quillon_overwrite_callback)(void* context, const char* path,
                                              const quillon_entry* entry);

#define QUILLON_UNPACK_SALVAGE 0x1u  /* an archive whose central directory is missing or damaged
                                        (a cut download) is unpacked from its local headers:
                                        every entry whose data check out; the report's first
                                        item is then QUILLON_SALVAGED (its path the archive's) */
/* Entries made on Unix get the permission bits of their mode (on POSIX; without these flags
 * as far as the umask allows, never set-user-id, set-group-id or sticky): */
#define QUILLON_UNPACK_EXACT_MODES 0x2u    /* the permission bits as recorded, past the umask */
#define QUILLON_UNPACK_SPECIAL_MODES 0x4u  /* set-user-id, set-group-id and sticky bits too */
#define QUILLON_UNPACK_JUNK_PATHS 0x8u     /* every file straight into the destination under its
                                              name's last part; folder entries make nothing */
#define QUILLON_UNPACK_LINKS 0x10u         /* on POSIX, a link entry (made on Unix, mode 0120000)
                                              becomes a symbolic link, after every other entry,
                                              when its target, resolved from where it lands,
                                              stays inside the destination; otherwise it is
                                              refused (a QUILLON_LINK_OUTSIDE item). Without it,
                                              and on Windows, it is a file holding its target */

typedef struct quillon_unpack_options {
    uint32_t size;
    uint32_t overwrite;        /* QUILLON_OVERWRITE_* */
    const char* password;      /* for encrypted entries; null for none */
    /* Entries to unpack, with the rules of the exclude patterns (an entry is unpacked when a
     * pattern matches its name or one of its folders: "assets" selects assets/ and all below);
     * none: every entry. Each pattern that matches no entry is a QUILLON_NO_MATCH item. */
    const char* const* include_patterns;
    uint32_t include_count;
    uint32_t threads;          /* as for packing; 0 and 1: the calling thread only */
    quillon_select_callback select;  /* may be null; asked for the entries the patterns pass */
    void* select_context;
    quillon_overwrite_callback ask_overwrite;  /* used with QUILLON_OVERWRITE_ASK */
    void* ask_overwrite_context;
    quillon_progress_callback progress;        /* may be null */
    void* progress_context;
    uint32_t flags;            /* QUILLON_UNPACK_* */
    uint32_t reserved;
} quillon_unpack_options;

/* Whether pattern, with the rules of the exclude and include patterns above, matches name (an
 * entry name, or a path inside the packed folder: "/"-separated) or one of its folders: what
 * include_patterns and exclude_patterns decide for it. *matches receives 1 or 0.
 * QUILLON_INVALID_ARGUMENT for a null argument. */
QUILLON_C_API quillon_result quillon_path_matches(const char* pattern, const char* name, int32_t* matches);

/* Fills *options with the defaults: replace existing files, no password, every entry, one
 * thread, no callbacks. */
QUILLON_C_API quillon_result quillon_unpack_options_init(quillon_unpack_options* options);

/* Unpacks the archive at archive_path below destination (created with its missing parents),
 * in central directory order. options and report as for quillon_pack. Returns:
 *   QUILLON_OK: every selected entry was written;
 *   QUILLON_INCOMPLETE: some entries failed or were kept, an include pattern matched nothing,
 *     or the entries were salvaged (the report names each);
 *   QUILLON_CANCELLED: a callback stopped it (entries written before stay);
 *   QUILLON_CANNOT_OPEN: the archive cannot be opened or is no ZIP archive: nothing was written;
 *   QUILLON_NOT_A_FOLDER: the destination cannot be created (a file is in the way, say):
 *     nothing was written;
 *   QUILLON_INVALID_ARGUMENT: an argument is null or invalid, or the destination is longer than
 *     quillon_max_destination_length(): nothing was written;
 *   QUILLON_NO_MEMORY. */
QUILLON_C_API quillon_result quillon_unpack(const char* archive_path, const char* destination,
                                            const quillon_unpack_options* options,
                                            quillon_report** report);

/* The same for an archive held in size bytes at bytes (read, not copied, during the call). */
QUILLON_C_API quillon_result quillon_unpack_memory(const void* bytes, uint64_t size,
                                                   const char* destination,
                                                   const quillon_unpack_options* options,
                                                   quillon_report** report);

/* The longest destination quillon_unpack and quillon_unpack_memory take, in UTF-16 code units
 * (a character past U+FFFF counts two): the system's longest path less the separator added
 * after it, 258 on Windows and 4,094 on Linux. POSIX counts its limit in bytes of the UTF-8
 * form, and each part of a path may hold 255 of them: a destination within this length that is
 * longer there cannot be made (QUILLON_NOT_A_FOLDER, the path too long for this system). */
QUILLON_C_API uint32_t quillon_max_destination_length(void);

/* ---- reading an archive ---- */

typedef struct quillon_archive quillon_archive;

/* Opens the archive at path; password (null for none) decrypts its encrypted entries. *archive
 * receives the new handle (null on failure). QUILLON_CANNOT_OPEN when it cannot be opened or
 * is no ZIP archive; QUILLON_INVALID_ARGUMENT; QUILLON_NO_MEMORY. */
QUILLON_C_API quillon_result quillon_archive_open(const char* path, const char* password,
                                                  quillon_archive** archive);

/* The same for an archive in size bytes of memory, which are not copied: they must stay as
 * they are until the handle is closed. */
QUILLON_C_API quillon_result quillon_archive_open_memory(const void* bytes, uint64_t size,
                                                         const char* password,
                                                         quillon_archive** archive);

#define QUILLON_OPEN_SALVAGE 0x1u  /* when the central directory is missing or damaged, find the
                                      entries from their local headers instead (as
                                      QUILLON_UNPACK_SALVAGE); quillon_archive_get_info tells */

typedef struct quillon_open_options {
    uint32_t size;
    uint32_t flags;          /* QUILLON_OPEN_* */
    const char* password;    /* for encrypted entries; null for none */
} quillon_open_options;

/* Fills *options with the defaults: no password, no salvage. */
QUILLON_C_API quillon_result quillon_open_options_init(quillon_open_options* options);

/* quillon_archive_open with options (null: the defaults). system_error may be null; otherwise
 * it receives, when the open fails, the system's error code (permission denied, say), or 0
 * when the file was read but holds no ZIP archive that can be used. */
QUILLON_C_API quillon_result quillon_archive_open_with(const char* path,
                                                       const quillon_open_options* options,
                                                       quillon_archive** archive,
                                                       uint32_t* system_error);

/* quillon_archive_open_memory with options (null: the defaults). */
QUILLON_C_API quillon_result quillon_archive_open_memory_with(const void* bytes, uint64_t size,
                                                              const quillon_open_options* options,
                                                              quillon_archive** archive);

#define QUILLON_ARCHIVE_SALVAGED 0x1u     /* the entries were found from their local headers */
#define QUILLON_ARCHIVE_COMMENT_CUT 0x2u  /* the archive comment runs past the end of the file */

/* What is known of the archive as a whole. */
typedef struct quillon_archive_info {
    uint32_t size;
    uint32_t flags;          /* QUILLON_ARCHIVE_* */
    uint32_t entry_count;    /* as quillon_archive_entry_count */
    uint32_t reserved;
} quillon_archive_info;

/* Describes the archive; info->size must be set. */
QUILLON_C_API quillon_result quillon_archive_get_info(const quillon_archive* archive,
                                                      quillon_archive_info* info);

/* The archive comment: *comment becomes its bytes as stored (UTF-8 when Quillon wrote it),
 * zero-terminated, and *length (may be null) their count; "" for an archive without one (and a
 * salvaged one). Valid until the handle is closed. QUILLON_INVALID_ARGUMENT for a null archive
 * or comment. */
QUILLON_C_API quillon_result quillon_archive_get_comment(const quillon_archive* archive, const char** comment,
                                                         uint64_t* length);

/* Closes the archive; a null archive is allowed. Always QUILLON_OK. */
QUILLON_C_API quillon_result quillon_archive_close(quillon_archive* archive);

/* The number of entries in the central directory. */
QUILLON_C_API quillon_result quillon_archive_entry_count(const quillon_archive* archive,
                                                         uint32_t* count);

/* Describes entry index; entry->size must be set. entry->name stays valid until the next call
 * on this handle. QUILLON_INVALID_ARGUMENT for an index not below the count; QUILLON_BAD_ENTRY
 * or QUILLON_READ_FAILED when its records are damaged. */
QUILLON_C_API quillon_result quillon_archive_get_entry(quillon_archive* archive, uint32_t index,
                                                       quillon_entry* entry);

/* Receives an entry's bytes in order; answer QUILLON_CONTINUE, or QUILLON_STOP to end the read
 * (which then returns QUILLON_CANCELLED). */
typedef int32_t (*quillon_write_callback)(void* context, const void* bytes, uint32_t length);

/* Reads entry index's uncompressed bytes to write, then checks their CRC-32. A folder entry
 * gives no bytes. QUILLON_OK; QUILLON_CANCELLED; QUILLON_BAD_PASSWORD; QUILLON_DATA_FAILED
 * (the bytes already given are not to be trusted); QUILLON_BAD_ENTRY; QUILLON_INVALID_ARGUMENT;
 * the method's result when Quillon does not read it. */
QUILLON_C_API quillon_result quillon_archive_read_entry(quillon_archive* archive, uint32_t index,
                                                        quillon_write_callback write,
                                                        void* context);

/* Reads entry index into buffer, which holds capacity bytes; *length receives the number of
 * bytes (when the data do not fit: QUILLON_BUFFER_TOO_SMALL, and *length the recorded size).
 * buffer may be null when capacity is 0. Results as quillon_archive_read_entry. */
QUILLON_C_API quillon_result quillon_archive_read_entry_to_memory(quillon_archive* archive,
                                                                  uint32_t index, void* buffer,
                                                                  uint64_t capacity,
                                                                  uint64_t* length);

/* Reads entry index as unpacking would, writing nothing, and answers what unpacking it would
 * answer (QUILLON_OK for a sound entry). */
QUILLON_C_API quillon_result quillon_archive_test_entry(quillon_archive* archive, uint32_t index);

/* The sentence a report gives when entry index fails with result: the result's words, worded
 * for this entry where it matters ("compressed with method 12 (bzip2), which Quillon does not
 * read"; for an encrypted entry whose data failed, the password first). For callers that read
 * or test entries one by one and show why one failed as unpacking would. *text stays valid
 * until the next call on this handle. QUILLON_INVALID_ARGUMENT for an index not below the
 * count; an entry whose record is damaged gets the result's plain words. */
QUILLON_C_API quillon_result quillon_archive_result_text(quillon_archive* archive, uint32_t index,
                                                         quillon_result result, const char** text);

/* Tests every entry. QUILLON_OK when all are sound; QUILLON_INCOMPLETE when some are not (the
 * report, when asked for, names each); QUILLON_CANCELLED. progress may be null. */
QUILLON_C_API quillon_result quillon_archive_test_all(quillon_archive* archive,
                                                      quillon_progress_callback progress,
                                                      void* progress_context,
                                                      quillon_report** report);

/* ---- changing an archive ---- */

/* Both functions keep every other entry's bytes (local header, data, central record) exactly as
 * they are, and what lies in front of the first entry (a self-extractor's program; the entries'
 * offsets then count from the start of the file), write the new archive to a temporary file beside archive_path and let it take the
 * old one's place only once complete (a failure or a full disk leaves the old archive as it
 * was), and give it the old archive's modification time. report as for quillon_pack. Results
 * besides those named: QUILLON_CANNOT_OPEN when archive_path cannot be opened or holds no ZIP
 * archive, or the temporary file cannot be created (a report item with the system error);
 * QUILLON_BAD_ENTRY when the archive is damaged (a central record or local header that cannot
 * be read or does not agree, entries that overlap); QUILLON_WRITE_FAILED; QUILLON_NO_MEMORY;
 * QUILLON_INVALID_ARGUMENT for a null argument, or a path or pattern that is not valid UTF-8. */

/* Sets the archive comment of the archive at archive_path to comment, zero-terminated (UTF-8;
 * "" removes it). QUILLON_OK; QUILLON_INVALID_ARGUMENT for a comment over 65,535 bytes. */
QUILLON_C_API quillon_result quillon_set_comment(const char* archive_path, const char* comment,
                                                 quillon_report** report);

/* Deletes from the archive at archive_path every entry that one of pattern_count patterns
 * matches, with the rules of include_patterns (a folder's name, "assets", removes everything
 * below it too); the comment stays. The summary's entries_done counts the entries deleted.
 * QUILLON_OK; QUILLON_INCOMPLETE when some pattern matched no entry (a QUILLON_NO_MATCH item
 * each; what the others matched was deleted); QUILLON_INVALID_ARGUMENT for no pattern. */
QUILLON_C_API quillon_result quillon_delete(const char* archive_path, const char* const* patterns,
                                            uint32_t pattern_count, quillon_report** report);

#ifdef __cplusplus
}
#endif

/* clang-format on */
#endif /* QUILLON_QUILLON_C_H */

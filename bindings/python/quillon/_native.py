"""The C interface (quillon_c.h) declared for ctypes: result codes, structs and functions.

The library is found, in this order, at the path in the environment variable QUILLON_C_LIBRARY,
beside this file (a copy of libquillon_c.so, libquillon_c.dylib or quillon_c.dll put into the
package), or where the system's loader finds libraries (ctypes.util.find_library)."""
import ctypes
import ctypes.util
import os
import sys

OK = 0x00000000
CANNOT_OPEN = 0x00000200
WRITE_FAILED = 0x00000400
BAD_ENTRY = 0x00000700
READ_FAILED = 0x00000800
BAD_PASSWORD = 0x00001000
UNSUPPORTED = 0x00002000
INVALID_ARGUMENT = 0x00010000
EARLIER_FAILURE = 0x00040000
CANNOT_SEEK = 0x02000000
SIZE_MISMATCH = 0x04000000
DATA_FAILED = 0x05000000
NOT_TRIED = 0x07000000
NOT_A_PROJECT = 0x10000001
CANCELLED = 0x10000002
INCOMPLETE = 0x10000003
KEPT = 0x10000004
NO_MEMORY = 0x10000005
BUFFER_TOO_SMALL = 0x10000006
NOT_A_FOLDER = 0x10000007
SALVAGED = 0x10000008
NO_MATCH = 0x10000009
LINK_OUTSIDE = 0x1000000A
LINK_DANGLING = 0x1000000B
LINK_LOOP = 0x1000000C
RENAMED = 0x1000000D
NOT_REUSED = 0x1000000E
COMMENT_CUT = 0x1000000F

CONTINUE = 0
STOP = 1

PACK_ANY_FOLDER = 0x1
PACK_EMPTY_FOLDERS = 0x2
PACK_FIXED_TIME = 0x4
PACK_FOLLOW_LINKS = 0x8
PACK_UNIX_MODES = 0x10
PACK_STORE_LARGER = 0x20
PACK_CONTENTS = 0x40
PACK_SORTED = 0x80
PACK_REUSE = 0x100
PACK_CHECKSUM = 0x200
PACK_STORE_LINKS = 0x400
LEVEL_DEFAULT = 8

ENTRY_FOLDER = 0x1
ENTRY_ENCRYPTED = 0x2
ENTRY_EXECUTABLE = 0x4
ENTRY_READABLE = 0x8
ENTRY_HAS_TIMES = 0x10

UNPACK_SALVAGE = 0x1
UNPACK_EXACT_MODES = 0x2
UNPACK_SPECIAL_MODES = 0x4
UNPACK_JUNK_PATHS = 0x8
UNPACK_LINKS = 0x10
OPEN_SALVAGE = 0x1
ARCHIVE_SALVAGED = 0x1
ARCHIVE_COMMENT_CUT = 0x2

OVERWRITE_REPLACE = 0
OVERWRITE_KEEP = 1
OVERWRITE_ASK = 2
REPLACE = 0
KEEP = 1
KEEP_AND_STOP = 2


class Progress(ctypes.Structure):
    _fields_ = [
        ("size", ctypes.c_uint32),
        ("reserved", ctypes.c_uint32),
        ("entries_done", ctypes.c_uint64),
        ("entries_total", ctypes.c_uint64),
        ("bytes_done", ctypes.c_uint64),
        ("bytes_total", ctypes.c_uint64),
        ("entry_bytes_done", ctypes.c_uint64),
        ("entry_bytes_total", ctypes.c_uint64),
        ("current_name", ctypes.c_char_p),
    ]


class ReportSummary(ctypes.Structure):
    _fields_ = [
        ("size", ctypes.c_uint32),
        ("result", ctypes.c_uint32),
        ("entries_done", ctypes.c_uint64),
        ("item_count", ctypes.c_uint64),
        ("left_out", ctypes.c_uint64),
        ("message", ctypes.c_char_p),
        ("top_level_name", ctypes.c_char_p),
        ("entries_reused", ctypes.c_uint64),
        ("entries_compressed", ctypes.c_uint64),
        ("names_left_out", ctypes.c_uint64),
    ]


class ReportItem(ctypes.Structure):
    _fields_ = [
        ("size", ctypes.c_uint32),
        ("result", ctypes.c_uint32),
        ("system_error", ctypes.c_uint32),
        ("entry_flags", ctypes.c_uint32),
        ("path", ctypes.c_char_p),
        ("entry_name", ctypes.c_char_p),
        ("message", ctypes.c_char_p),
    ]


class Entry(ctypes.Structure):
    _fields_ = [
        ("size", ctypes.c_uint32),
        ("index", ctypes.c_uint32),
        ("compressed_size", ctypes.c_uint64),
        ("uncompressed_size", ctypes.c_uint64),
        ("method", ctypes.c_uint32),
        ("crc32", ctypes.c_uint32),
        ("attributes", ctypes.c_uint32),
        ("flags", ctypes.c_uint32),
        ("modified_time", ctypes.c_int64),
        ("accessed_time", ctypes.c_int64),
        ("created_time", ctypes.c_int64),
        ("name", ctypes.c_char_p),
    ]


PROGRESS_CALLBACK = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p, ctypes.POINTER(Progress))
SELECT_CALLBACK = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p, ctypes.POINTER(Entry))
OVERWRITE_CALLBACK = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p, ctypes.c_char_p, ctypes.POINTER(Entry))
WRITE_CALLBACK = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_uint32)


class PackOptions(ctypes.Structure):
    _fields_ = [
        ("size", ctypes.c_uint32),
        ("flags", ctypes.c_uint32),
        ("fixed_time", ctypes.c_int64),
        ("exclude_patterns", ctypes.POINTER(ctypes.c_char_p)),
        ("exclude_count", ctypes.c_uint32),
        ("threads", ctypes.c_uint32),
        ("progress", PROGRESS_CALLBACK),
        ("progress_context", ctypes.c_void_p),
        ("level", ctypes.c_uint32),
        ("stored_count", ctypes.c_uint32),
        ("stored_patterns", ctypes.POINTER(ctypes.c_char_p)),
        ("first_file", ctypes.c_char_p),
    ]


class UnpackOptions(ctypes.Structure):
    _fields_ = [
        ("size", ctypes.c_uint32),
        ("overwrite", ctypes.c_uint32),
        ("password", ctypes.c_char_p),
        ("include_patterns", ctypes.POINTER(ctypes.c_char_p)),
        ("include_count", ctypes.c_uint32),
        ("threads", ctypes.c_uint32),
        ("select", SELECT_CALLBACK),
        ("select_context", ctypes.c_void_p),
        ("ask_overwrite", OVERWRITE_CALLBACK),
        ("ask_overwrite_context", ctypes.c_void_p),
        ("progress", PROGRESS_CALLBACK),
        ("progress_context", ctypes.c_void_p),
        ("flags", ctypes.c_uint32),
        ("reserved", ctypes.c_uint32),
    ]


class OpenOptions(ctypes.Structure):
    _fields_ = [
        ("size", ctypes.c_uint32),
        ("flags", ctypes.c_uint32),
        ("password", ctypes.c_char_p),
    ]


class ArchiveInfo(ctypes.Structure):
    _fields_ = [
        ("size", ctypes.c_uint32),
        ("flags", ctypes.c_uint32),
        ("entry_count", ctypes.c_uint32),
        ("reserved", ctypes.c_uint32),
    ]


def _library_path():
    given = os.environ.get("QUILLON_C_LIBRARY")
    if given:
        return given
    here = os.path.dirname(os.path.abspath(__file__))
    for name in ("libquillon_c.so", "libquillon_c.dylib", "quillon_c.dll"):
        if os.path.exists(os.path.join(here, name)):
            return os.path.join(here, name)
    found = ctypes.util.find_library("quillon_c")
    if found:
        return found
    raise OSError("the Quillon C library was not found: set QUILLON_C_LIBRARY to the path of "
                  + ("quillon_c.dll" if sys.platform == "win32" else "libquillon_c.so"))


def declarations():
    """Each function of the C interface that the module calls: its result and argument types."""
    result = ctypes.c_uint32
    archive_p = ctypes.c_void_p
    report_pp = ctypes.POINTER(ctypes.c_void_p)
    return {
        "quillon_result_text": (ctypes.c_char_p, [ctypes.c_uint32]),
        "quillon_system_error_text": (result, [ctypes.c_uint32, ctypes.POINTER(ctypes.c_char_p)]),
        "quillon_method_name": (result, [ctypes.c_uint32, ctypes.POINTER(ctypes.c_char_p)]),
        "quillon_path_matches": (result, [ctypes.c_char_p, ctypes.c_char_p, ctypes.POINTER(ctypes.c_int32)]),
        "quillon_report_get_summary": (result, [ctypes.c_void_p, ctypes.POINTER(ReportSummary)]),
        "quillon_report_get_item": (result, [ctypes.c_void_p, ctypes.c_uint64, ctypes.POINTER(ReportItem)]),
        "quillon_report_free": (result, [ctypes.c_void_p]),
        "quillon_pack_options_init": (result, [ctypes.POINTER(PackOptions)]),
        "quillon_pack": (result, [ctypes.c_char_p, ctypes.c_char_p, ctypes.POINTER(PackOptions), report_pp]),
        "quillon_unpack_options_init": (result, [ctypes.POINTER(UnpackOptions)]),
        "quillon_unpack": (result, [ctypes.c_char_p, ctypes.c_char_p, ctypes.POINTER(UnpackOptions), report_pp]),
        "quillon_unpack_memory": (result, [ctypes.c_void_p, ctypes.c_uint64, ctypes.c_char_p,
                                           ctypes.POINTER(UnpackOptions), report_pp]),
        "quillon_archive_open": (result, [ctypes.c_char_p, ctypes.c_char_p, ctypes.POINTER(archive_p)]),
        "quillon_archive_open_memory": (result, [ctypes.c_void_p, ctypes.c_uint64, ctypes.c_char_p,
                                                 ctypes.POINTER(archive_p)]),
        "quillon_open_options_init": (result, [ctypes.POINTER(OpenOptions)]),
        "quillon_archive_open_with": (result, [ctypes.c_char_p, ctypes.POINTER(OpenOptions), ctypes.POINTER(archive_p),
                                               ctypes.POINTER(ctypes.c_uint32)]),
        "quillon_archive_open_memory_with": (result, [ctypes.c_void_p, ctypes.c_uint64, ctypes.POINTER(OpenOptions),
                                                      ctypes.POINTER(archive_p)]),
        "quillon_archive_get_info": (result, [archive_p, ctypes.POINTER(ArchiveInfo)]),
        "quillon_archive_get_comment": (result, [archive_p, ctypes.POINTER(ctypes.c_void_p),
                                                 ctypes.POINTER(ctypes.c_uint64)]),
        "quillon_archive_close": (result, [archive_p]),
        "quillon_archive_entry_count": (result, [archive_p, ctypes.POINTER(ctypes.c_uint32)]),
        "quillon_archive_get_entry": (result, [archive_p, ctypes.c_uint32, ctypes.POINTER(Entry)]),
        "quillon_archive_read_entry": (result, [archive_p, ctypes.c_uint32, WRITE_CALLBACK, ctypes.c_void_p]),
        "quillon_archive_read_entry_to_memory": (result, [archive_p, ctypes.c_uint32, ctypes.c_void_p,
                                                          ctypes.c_uint64, ctypes.POINTER(ctypes.c_uint64)]),
        "quillon_archive_test_entry": (result, [archive_p, ctypes.c_uint32]),
        "quillon_archive_result_text": (result, [archive_p, ctypes.c_uint32, ctypes.c_uint32,
                                                 ctypes.POINTER(ctypes.c_char_p)]),
        "quillon_archive_test_all": (result, [archive_p, PROGRESS_CALLBACK, ctypes.c_void_p, report_pp]),
        "quillon_set_comment": (result, [ctypes.c_char_p, ctypes.c_char_p, report_pp]),
        "quillon_delete": (result, [ctypes.c_char_p, ctypes.POINTER(ctypes.c_char_p), ctypes.c_uint32, report_pp]),
    }


def _declare(lib):
    for name, (restype, argtypes) in declarations().items():
        function = getattr(lib, name)
        function.restype = restype
        function.argtypes = argtypes
    return lib


_lib = None


def lib():
    """The loaded library (loaded at the first call)."""
    global _lib
    if _lib is None:
        _lib = _declare(ctypes.CDLL(_library_path()))
    return _lib

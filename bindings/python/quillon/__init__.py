"""Quillon for Python: pack a project folder into a ZIP archive, unpack archives, and look
inside them as with zipfile, through the Quillon C library that the package carries (see
quillon._native for where it is looked up).

    import quillon
    quillon.pack("site", "site.zip", exclude=[".git", "*.log"])
    with quillon.open("site.zip") as archive:
        print(archive.namelist())
        project = archive.read("site/project.json")
        with archive.open("site/index.html") as page:
            first_line = page.readline()
    quillon.unpack("site.zip", "dest", overwrite="keep")

pack, unpack and Archive.test_all return a Report when everything went well and raise
QuillonError (Cancelled when a callback stopped the work) carrying the Report otherwise;
overwrite="keep" is no failure (the Report's kept lists the files kept). An archive that
cannot be opened raises FileNotFoundError or PermissionError (also QuillonErrors) for the
system's reasons, BadArchiveError for a file that is no archive or is damaged; reading an
entry raises PasswordError or UnsupportedError where those are the cause. Callbacks are plain
callables; a progress callback that returns False cancels, and an exception raised in a
callback cancels the call and is raised again from it."""
import ctypes
from typing import Callable, Optional, Sequence, Union

from . import _native
from ._archive import Archive, Entry, EntryStream, entry_of
from ._arguments import ArchiveBytes, PathLike, c_password, c_path, c_patterns, c_text, thread_count
from ._errors import (ArchiveIsAFolderError, ArchiveNotFoundError, ArchivePermissionError, ArchiveSystemError,
                      BadArchiveError, Cancelled, PasswordError, QuillonError, UnsupportedError, archive_refused, error_for,
                      result_text)
from ._native import (BAD_ENTRY, BAD_PASSWORD, BUFFER_TOO_SMALL, CANCELLED, CANNOT_OPEN, COMMENT_CUT, DATA_FAILED,
                      INCOMPLETE, INVALID_ARGUMENT, KEPT, LINK_DANGLING, LINK_LOOP, LINK_OUTSIDE, NO_MATCH,
                      NOT_A_FOLDER, NOT_A_PROJECT, NOT_REUSED, NOT_TRIED, OK, RENAMED, SALVAGED, UNSUPPORTED, WRITE_FAILED)
from ._reports import Callbacks, Progress, Report, ReportItem, take_report, text_of

__all__ = ["pack", "unpack", "open", "delete", "set_comment", "result_text", "method_name", "path_matches", "Archive", "Entry", "EntryStream",
           "Progress", "Report", "ReportItem", "QuillonError", "Cancelled", "BadArchiveError", "PasswordError",
           "UnsupportedError", "ArchiveNotFoundError", "ArchivePermissionError", "ArchiveIsAFolderError",
           "ArchiveSystemError", "OK", "CANNOT_OPEN", "WRITE_FAILED", "BAD_ENTRY", "BAD_PASSWORD",
           "INVALID_ARGUMENT", "DATA_FAILED", "NOT_A_PROJECT", "CANCELLED", "INCOMPLETE", "KEPT",
           "BUFFER_TOO_SMALL", "NOT_A_FOLDER", "UNSUPPORTED", "SALVAGED", "NO_MATCH", "RENAMED", "LINK_OUTSIDE",
           "LINK_DANGLING", "LINK_LOOP", "NOT_REUSED", "COMMENT_CUT", "NOT_TRIED"]


def method_name(method: int) -> str:
    """The name of a ZIP compression method ("stored", "deflated", "bzip2", ...); "" for one
    without a name."""
    name = ctypes.c_char_p()
    _native.lib().quillon_method_name(method, ctypes.byref(name))
    return name.value.decode("utf-8")


def path_matches(pattern: str, name: str) -> bool:
    """Whether pattern (the rules of pack's exclude and unpack's include) matches name or one of
    its folders."""
    matches = ctypes.c_int32()
    _native.lib().quillon_path_matches(c_text(pattern, "the pattern"), c_text(name, "the name"),
                                       ctypes.byref(matches))
    return bool(matches.value)


def _finish(result: int, report: Report, callbacks: Callbacks, archive_path: str = "") -> Report:
    callbacks.raise_pending()
    if result == OK or (result == INCOMPLETE and report.items and all(i.result == KEPT for i in report.items)):
        return report
    if result == CANNOT_OPEN and report.items and report.items[0].path == archive_path:
        raise archive_refused(result, report, report.items[0].system_error, archive_path)
    raise error_for(result, report) if result != INCOMPLETE else QuillonError(result, report)


def pack(folder: PathLike, archive: PathLike, *, exclude: Sequence[str] = (), fixed_time: Optional[int] = None,
         require_project: bool = True, empty_folders: bool = False, threads: int = 1,
         progress: Optional[Callable[[Progress], Optional[bool]]] = None, level: int = _native.LEVEL_DEFAULT,
         unix_modes: bool = False, store_when_larger: bool = False, store: Sequence[str] = (),
         contents: bool = False, first_file: Optional[str] = None, sorted_names: bool = False,
         store_links: bool = False, follow_links: bool = False, reuse: bool = False,
         checksum: bool = False) -> Report:
    """Packs folder into archive (replacing it only once the new one is complete). exclude: the
    patterns of quillon pack --exclude; fixed_time: seconds since 1970 for every entry;
    require_project=False packs a folder without project.json; empty_folders: an entry for
    each empty folder; threads: files read and compressed side by side (0 and 1: this thread;
    the library bounds large counts), the archive byte for byte the same. level: 0
    (store) to 9; unix_modes: whole Unix modes (POSIX); store_when_larger: store what deflate does
    not shrink; store: patterns of files stored without a try; contents: the folder's contents at
    the root; first_file: a path inside the folder written first and stored; sorted_names: files
    in name order, each folder's own before its sub-folders; store_links: links as link entries
    (POSIX); follow_links: also links leading outside the folder (without it they are left out,
    a LINK_OUTSIDE item each). reuse: over an archive that Quillon packed, each unchanged file's
    data are taken from it (the Report's entries_reused and entries_compressed count both kinds;
    a NOT_REUSED item when the file there is no such archive), and the archive is the one a
    fresh pack writes; checksum: a file is taken as unchanged only when its CRC-32 agrees."""

    lib = _native.lib()
    options = _native.PackOptions()
    lib.quillon_pack_options_init(ctypes.byref(options))
    patterns, count = c_patterns(exclude, "an exclude pattern")
    options.exclude_patterns = patterns
    options.exclude_count = count
    if not require_project:
        options.flags |= _native.PACK_ANY_FOLDER
    if empty_folders:
        options.flags |= _native.PACK_EMPTY_FOLDERS
    if fixed_time is not None:
        options.flags |= _native.PACK_FIXED_TIME
        options.fixed_time = fixed_time
    options.threads = thread_count(threads)
    options.level = level
    stored, stored_count = c_patterns(store, "a stored pattern")
    options.stored_patterns = stored
    options.stored_count = stored_count
    first = c_text(first_file, "the first file") if first_file is not None else None
    options.first_file = first
    for wanted, flag in ((unix_modes, _native.PACK_UNIX_MODES), (store_when_larger, _native.PACK_STORE_LARGER),
                         (contents, _native.PACK_CONTENTS), (sorted_names, _native.PACK_SORTED),
                         (store_links, _native.PACK_STORE_LINKS), (follow_links, _native.PACK_FOLLOW_LINKS),
                         (reuse, _native.PACK_REUSE), (checksum, _native.PACK_CHECKSUM)):
        if wanted:
            options.flags |= flag
    callbacks = Callbacks()
    if progress is not None:
        options.progress = callbacks.progress(progress)
    handle = ctypes.c_void_p()
    result = lib.quillon_pack(c_path(folder), c_path(archive), ctypes.byref(options), ctypes.byref(handle))
    return _finish(result, take_report(handle, result), callbacks)


def delete(archive: PathLike, patterns: Sequence[str]) -> Report:
    """Deletes from archive every entry one of patterns matches (the rules of unpack's include: a
    folder's name removes what is below it), keeping every other entry's bytes, and replaces the
    archive only once the new one is complete. The Report's entries_done counts the entries
    deleted; a pattern that matches nothing raises QuillonError (INCOMPLETE) with a NO_MATCH item,
    after what the others matched was deleted."""
    raw, count = c_patterns(patterns, "a pattern")
    handle = ctypes.c_void_p()
    archive_bytes = c_path(archive)
    result = _native.lib().quillon_delete(archive_bytes, raw, count, ctypes.byref(handle))
    return _finish(result, take_report(handle, result), Callbacks(), archive_bytes.decode("utf-8", "replace"))


def set_comment(archive: PathLike, comment: Union[str, bytes]) -> Report:
    """Sets the archive comment (UTF-8, at most 65,535 bytes; "" removes it), keeping every entry's
    bytes, and replaces the archive only once the new one is complete."""
    handle = ctypes.c_void_p()
    archive_bytes = c_path(archive)
    result = _native.lib().quillon_set_comment(archive_bytes, c_text(comment, "the comment"), ctypes.byref(handle))
    return _finish(result, take_report(handle, result), Callbacks(), archive_bytes.decode("utf-8", "replace"))


_OVERWRITE = {"replace": _native.OVERWRITE_REPLACE, "keep": _native.OVERWRITE_KEEP}
_ANSWERS = {"replace": _native.REPLACE, True: _native.REPLACE, "keep": _native.KEEP, False: _native.KEEP,
            "stop": _native.KEEP_AND_STOP}


def unpack(archive: Union[PathLike, bytes, bytearray, memoryview], destination: PathLike, *,
           password: Optional[str] = None, overwrite: Union[str, Callable[[str, Entry], object]] = "replace",
           include: Sequence[str] = (), select: Optional[Callable[[Entry], bool]] = None, threads: int = 1,
           salvage: bool = False, progress: Optional[Callable[[Progress], Optional[bool]]] = None,
           exact_modes: bool = False, special_modes: bool = False, junk_paths: bool = False,
           links: bool = False) -> Report:
    """Unpacks archive (a path, or the archive's bytes as bytes, bytearray or memoryview) below
    destination. overwrite: "replace", "keep" (the Report's kept lists what was kept; no
    exception for it), or a callable(path, entry) answering "replace" (or True), "keep" (or
    False) or "stop". include: patterns selecting entries; select: a callable(entry) answering
    whether to unpack it. threads: as for pack. salvage: unpack a cut archive (no usable
    central directory) from its local headers. A missing archive raises FileNotFoundError, a
    file that is no archive BadArchiveError. exact_modes, special_modes: Unix permissions past
    the umask, and set-id and sticky bits; junk_paths: every file straight into destination;
    links: link entries as links when they stay inside destination (POSIX)."""
    lib = _native.lib()
    options = _native.UnpackOptions()
    lib.quillon_unpack_options_init(ctypes.byref(options))
    callbacks = Callbacks()
    options.password = c_password(password)
    patterns, count = c_patterns(include, "an include pattern")
    options.include_patterns = patterns
    options.include_count = count
    options.threads = thread_count(threads)
    for wanted, flag in ((salvage, _native.UNPACK_SALVAGE), (exact_modes, _native.UNPACK_EXACT_MODES),
                         (special_modes, _native.UNPACK_SPECIAL_MODES), (junk_paths, _native.UNPACK_JUNK_PATHS),
                         (links, _native.UNPACK_LINKS)):
        if wanted:
            options.flags |= flag
    if callable(overwrite):
        options.overwrite = _native.OVERWRITE_ASK

        def ask(_context, path, raw):
            return _ANSWERS[overwrite(text_of(path), entry_of(raw.contents))]
        callbacks.ask_function = _native.OVERWRITE_CALLBACK(callbacks.guard(ask, _native.KEEP_AND_STOP))
        options.ask_overwrite = callbacks.ask_function
    else:
        options.overwrite = _OVERWRITE[overwrite]
    if select is not None:
        def chosen(_context, raw):
            return 1 if select(entry_of(raw.contents)) else 0
        callbacks.select_function = _native.SELECT_CALLBACK(callbacks.guard(chosen, 0))
        options.select = callbacks.select_function
    if progress is not None:
        options.progress = callbacks.progress(progress)
    handle = ctypes.c_void_p()
    if isinstance(archive, ArchiveBytes):
        data = bytes(archive)
        result = lib.quillon_unpack_memory(data, len(data), c_path(destination), ctypes.byref(options),
                                           ctypes.byref(handle))
        archive_path = ""
    else:
        archive_bytes = c_path(archive)
        result = lib.quillon_unpack(archive_bytes, c_path(destination), ctypes.byref(options), ctypes.byref(handle))
        archive_path = archive_bytes.decode("utf-8", "replace")
    return _finish(result, take_report(handle, result), callbacks, archive_path)


def open(source: Union[PathLike, bytes, bytearray, memoryview], password: Optional[str] = None,  # noqa: A001
         salvage: bool = False) -> Archive:
    """Opens an archive from a path (str or pathlib.Path) or from its bytes; salvage: a
    cut archive (no usable central directory) is read from its local headers. Raises
    FileNotFoundError or PermissionError (as ArchiveNotFoundError, ArchivePermissionError: also
    QuillonErrors) when the system refuses, BadArchiveError for a file that is no archive."""
    return Archive(source, password, salvage)

"""Quillon for Python: pack a project folder into a ZIP archive, unpack archives, and look
inside them, through the Quillon C library (see quillon._native for where it is looked up).

    import quillon
    quillon.pack("site", "site.zip", exclude=[".git", "*.log"])
    with quillon.open("site.zip") as archive:
        for entry in archive:
            print(entry.name, entry.uncompressed_size)
        project = archive.read("site/project.json")
    quillon.unpack("site.zip", "dest", overwrite="keep")

pack, unpack and Archive.test_all return a Report when everything went well and raise
QuillonError (Cancelled when a callback stopped the work) carrying the Report otherwise.
Callbacks are plain callables; a progress callback that returns False cancels, and an
exception raised in a callback cancels the call and is raised again from it."""
import ctypes
import dataclasses
import os
from typing import Callable, Iterator, List, Optional, Sequence, Union

from . import _native
from ._native import (BAD_ENTRY, BAD_PASSWORD, BUFFER_TOO_SMALL, CANCELLED, CANNOT_OPEN, DATA_FAILED,
                      INCOMPLETE, INVALID_ARGUMENT, KEPT, NO_MATCH, NOT_A_FOLDER, NOT_A_PROJECT, OK, SALVAGED,
                      UNSUPPORTED, WRITE_FAILED)

__all__ = ["pack", "unpack", "open", "result_text", "method_name", "path_matches", "Archive", "Entry", "Progress", "Report",
           "ReportItem", "QuillonError", "Cancelled", "OK", "CANNOT_OPEN", "WRITE_FAILED", "BAD_ENTRY",
           "BAD_PASSWORD", "INVALID_ARGUMENT", "DATA_FAILED", "NOT_A_PROJECT", "CANCELLED", "INCOMPLETE", "KEPT",
           "BUFFER_TOO_SMALL", "NOT_A_FOLDER", "UNSUPPORTED", "SALVAGED", "NO_MATCH"]

PathLike = Union[str, bytes, os.PathLike]


def result_text(result: int) -> str:
    """The words for a result code, as the quillon tool prints them."""
    return _native.lib().quillon_result_text(result).decode("utf-8")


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
    _native.lib().quillon_path_matches(pattern.encode("utf-8"), name.encode("utf-8"), ctypes.byref(matches))
    return bool(matches.value)


@dataclasses.dataclass(frozen=True)
class ReportItem:
    result: int
    system_error: int
    path: str
    entry_name: str
    message: str
    encrypted: bool = False  # the entry is encrypted (a damaged one may have met a wrong password)


@dataclasses.dataclass(frozen=True)
class Report:
    result: int
    message: str
    entries_done: int
    left_out: int  # excluded files (pack), entries not selected (unpack)
    top_level_name: str
    items: List[ReportItem]

    @property
    def ok(self) -> bool:
        return self.result == OK


class QuillonError(Exception):
    """A call that did not fully succeed; .result is its code, .report (may be None) says what
    failed, file by file."""

    def __init__(self, result: int, report: Optional[Report] = None):
        self.result = result
        self.report = report
        text = result_text(result)
        if report and report.items:
            first = report.items[0]
            text += ": " + (first.path or first.entry_name) + ": " + first.message
            if len(report.items) > 1:
                text += " (and %d more)" % (len(report.items) - 1)
        super().__init__(text)


class Cancelled(QuillonError):
    """A callback stopped the call."""


@dataclasses.dataclass(frozen=True)
class Progress:
    entries_done: int
    entries_total: int
    bytes_done: int
    bytes_total: int
    entry_bytes_done: int
    entry_bytes_total: int
    current_name: str


@dataclasses.dataclass(frozen=True)
class Entry:
    index: int
    name: str
    compressed_size: int
    uncompressed_size: int
    method: int
    crc32: int
    attributes: int
    folder: bool
    encrypted: bool
    executable: bool
    readable: bool
    modified_time: Optional[int]  # seconds since 1970 (UTC), None when the entry has no time
    accessed_time: Optional[int]
    created_time: Optional[int]


def _text(value: Optional[bytes]) -> str:
    return value.decode("utf-8", "replace") if value else ""


def _path(value: PathLike) -> bytes:
    return os.fsencode(value) if not isinstance(value, bytes) else value


def _entry(raw: _native.Entry) -> Entry:
    has_times = bool(raw.flags & _native.ENTRY_HAS_TIMES)
    return Entry(raw.index, _text(raw.name), raw.compressed_size, raw.uncompressed_size, raw.method, raw.crc32,
                 raw.attributes, bool(raw.flags & _native.ENTRY_FOLDER), bool(raw.flags & _native.ENTRY_ENCRYPTED),
                 bool(raw.flags & _native.ENTRY_EXECUTABLE), bool(raw.flags & _native.ENTRY_READABLE),
                 raw.modified_time if has_times else None, raw.accessed_time if has_times else None,
                 raw.created_time if has_times else None)


def _take_report(handle: ctypes.c_void_p, result: int) -> Report:
    lib = _native.lib()
    if not handle:
        return Report(result, result_text(result), 0, 0, "", [])
    try:
        summary = _native.ReportSummary(size=ctypes.sizeof(_native.ReportSummary))
        lib.quillon_report_get_summary(handle, ctypes.byref(summary))
        items = []
        for i in range(summary.item_count):
            item = _native.ReportItem(size=ctypes.sizeof(_native.ReportItem))
            lib.quillon_report_get_item(handle, i, ctypes.byref(item))
            items.append(ReportItem(item.result, item.system_error, _text(item.path), _text(item.entry_name),
                                    _text(item.message), bool(item.entry_flags & _native.ENTRY_ENCRYPTED)))
        return Report(result, _text(summary.message), summary.entries_done, summary.left_out,
                      _text(summary.top_level_name), items)
    finally:
        lib.quillon_report_free(handle)


class _Callbacks:
    """The ctypes callbacks of one call, kept alive for it, and the first exception one raised."""

    def __init__(self):
        self.error = None

    def guard(self, function, failed_answer):
        def call(*args):
            if self.error is not None:
                return failed_answer
            try:
                return function(*args)
            except BaseException as error:  # carried out of the C call, raised again after it
                self.error = error
                return failed_answer
        return call

    def progress(self, callback):
        def on_progress(_context, raw):
            p = raw.contents
            answer = callback(Progress(p.entries_done, p.entries_total, p.bytes_done, p.bytes_total,
                                       p.entry_bytes_done, p.entry_bytes_total, _text(p.current_name)))
            return _native.STOP if answer is False else _native.CONTINUE
        self.progress_function = _native.PROGRESS_CALLBACK(self.guard(on_progress, _native.STOP))
        return self.progress_function

    def raise_pending(self):
        if self.error is not None:
            raise self.error


def _finish(result: int, report: Report, callbacks: _Callbacks) -> Report:
    callbacks.raise_pending()
    if result == OK:
        return report
    if result == CANCELLED:
        raise Cancelled(result, report)
    raise QuillonError(result, report)


def _patterns(patterns: Sequence[str]):
    encoded = [p.encode("utf-8") for p in patterns]
    return (ctypes.c_char_p * max(len(encoded), 1))(*encoded), len(encoded)


def pack(folder: PathLike, archive: PathLike, *, exclude: Sequence[str] = (), fixed_time: Optional[int] = None,
         require_project: bool = True, empty_folders: bool = False, threads: int = 1,
         progress: Optional[Callable[[Progress], Optional[bool]]] = None) -> Report:
    """Packs folder into archive (replacing it only once the new one is complete). exclude: the
    patterns of quillon pack --exclude; fixed_time: seconds since 1970 for every entry."""
    lib = _native.lib()
    options = _native.PackOptions()
    lib.quillon_pack_options_init(ctypes.byref(options))
    patterns, count = _patterns(exclude)
    options.exclude_patterns = patterns
    options.exclude_count = count
    if not require_project:
        options.flags |= _native.PACK_ANY_FOLDER
    if empty_folders:
        options.flags |= _native.PACK_EMPTY_FOLDERS
    if fixed_time is not None:
        options.flags |= _native.PACK_FIXED_TIME
        options.fixed_time = fixed_time
    options.threads = threads
    callbacks = _Callbacks()
    if progress is not None:
        options.progress = callbacks.progress(progress)
    handle = ctypes.c_void_p()
    result = lib.quillon_pack(_path(folder), _path(archive), ctypes.byref(options), ctypes.byref(handle))
    return _finish(result, _take_report(handle, result), callbacks)


_OVERWRITE = {"replace": _native.OVERWRITE_REPLACE, "keep": _native.OVERWRITE_KEEP}
_ANSWERS = {"replace": _native.REPLACE, True: _native.REPLACE, "keep": _native.KEEP, False: _native.KEEP,
            "stop": _native.KEEP_AND_STOP}


def unpack(archive: Union[PathLike, bytes, bytearray, memoryview], destination: PathLike, *,
           password: Optional[str] = None, overwrite: Union[str, Callable[[str, Entry], object]] = "replace",
           include: Sequence[str] = (), select: Optional[Callable[[Entry], bool]] = None, threads: int = 1,
           salvage: bool = False, progress: Optional[Callable[[Progress], Optional[bool]]] = None) -> Report:
    """Unpacks archive (a path, or the archive's bytes as bytes, bytearray or memoryview) below
    destination. overwrite: "replace", "keep", or a callable(path, entry) answering "replace"
    (or True), "keep" (or False) or "stop". include: patterns selecting entries; select: a
    callable(entry) answering whether to unpack it. salvage: unpack a cut archive (no usable
    central directory) from its local headers."""
    lib = _native.lib()
    options = _native.UnpackOptions()
    lib.quillon_unpack_options_init(ctypes.byref(options))
    callbacks = _Callbacks()
    password_bytes = password.encode("utf-8") if password is not None else None
    options.password = password_bytes
    patterns, count = _patterns(include)
    options.include_patterns = patterns
    options.include_count = count
    options.threads = threads
    if salvage:
        options.flags |= _native.UNPACK_SALVAGE
    if callable(overwrite):
        options.overwrite = _native.OVERWRITE_ASK

        def ask(_context, path, raw):
            return _ANSWERS[overwrite(_text(path), _entry(raw.contents))]
        callbacks.ask_function = _native.OVERWRITE_CALLBACK(callbacks.guard(ask, _native.KEEP_AND_STOP))
        options.ask_overwrite = callbacks.ask_function
    else:
        options.overwrite = _OVERWRITE[overwrite]
    if select is not None:
        def chosen(_context, raw):
            return 1 if select(_entry(raw.contents)) else 0
        callbacks.select_function = _native.SELECT_CALLBACK(callbacks.guard(chosen, 0))
        options.select = callbacks.select_function
    if progress is not None:
        options.progress = callbacks.progress(progress)
    handle = ctypes.c_void_p()
    if isinstance(archive, (bytes, bytearray, memoryview)):
        data = bytes(archive)
        result = lib.quillon_unpack_memory(data, len(data), _path(destination), ctypes.byref(options),
                                           ctypes.byref(handle))
    else:
        result = lib.quillon_unpack(_path(archive), _path(destination), ctypes.byref(options), ctypes.byref(handle))
    return _finish(result, _take_report(handle, result), callbacks)


class Archive:
    """An open archive: iterate it for its entries, read them, test them. Close it (or use
    it in a with statement) to release the file."""

    def __init__(self, source: Union[PathLike, bytes, bytearray, memoryview], password: Optional[str] = None,
                 salvage: bool = False):
        lib = _native.lib()
        self._handle = ctypes.c_void_p()
        options = _native.OpenOptions()
        lib.quillon_open_options_init(ctypes.byref(options))
        options.password = password.encode("utf-8") if password is not None else None
        if salvage:
            options.flags |= _native.OPEN_SALVAGE
        if isinstance(source, (bytes, bytearray, memoryview)):
            # The library reads the bytes in place: keep them for as long as the archive is open.
            self._data = ctypes.create_string_buffer(bytes(source), len(source))
            result = lib.quillon_archive_open_memory_with(self._data, len(source), ctypes.byref(options),
                                                          ctypes.byref(self._handle))
        else:
            result = lib.quillon_archive_open_with(_path(source), ctypes.byref(options), ctypes.byref(self._handle),
                                                   None)
        if result != OK:
            raise QuillonError(result)

    @property
    def salvaged(self) -> bool:
        """Whether the entries were found from their local headers (open(..., salvage=True))."""
        info = _native.ArchiveInfo(size=ctypes.sizeof(_native.ArchiveInfo))
        self._check(_native.lib().quillon_archive_get_info(self._live(), ctypes.byref(info)))
        return bool(info.flags & _native.ARCHIVE_SALVAGED)

    def close(self) -> None:
        if self._handle:
            _native.lib().quillon_archive_close(self._handle)
            self._handle = ctypes.c_void_p()

    def __enter__(self) -> "Archive":
        return self

    def __exit__(self, *exception) -> None:
        self.close()

    def __del__(self):
        self.close()

    def __len__(self) -> int:
        count = ctypes.c_uint32()
        self._check(_native.lib().quillon_archive_entry_count(self._live(), ctypes.byref(count)))
        return count.value

    def __iter__(self) -> Iterator[Entry]:
        for index in range(len(self)):
            yield self.entry(index)

    def entry(self, index: int) -> Entry:
        raw = _native.Entry(size=ctypes.sizeof(_native.Entry))
        self._check(_native.lib().quillon_archive_get_entry(self._live(), index, ctypes.byref(raw)))
        return _entry(raw)

    def read(self, which: Union[int, str, Entry]) -> bytes:
        """The entry's bytes (CRC-checked), by index, name or Entry."""
        index = self._index_of(which)
        size = self.entry(index).uncompressed_size
        buffer = ctypes.create_string_buffer(max(size, 1))
        length = ctypes.c_uint64()
        self._check(_native.lib().quillon_archive_read_entry_to_memory(self._live(), index, buffer, size,
                                                                       ctypes.byref(length)))
        return buffer.raw[:length.value]

    def read_to(self, which: Union[int, str, Entry], write: Callable[[bytes], Optional[bool]]) -> None:
        """Hands the entry's bytes to write in pieces; write returning False stops (Cancelled)."""
        callbacks = _Callbacks()

        def on_write(_context, data, length):
            return _native.STOP if write(ctypes.string_at(data, length)) is False else _native.CONTINUE
        function = _native.WRITE_CALLBACK(callbacks.guard(on_write, _native.STOP))
        result = _native.lib().quillon_archive_read_entry(self._live(), self._index_of(which), function, None)
        callbacks.raise_pending()
        self._check(result)

    def test(self, which: Union[int, str, Entry]) -> int:
        """What unpacking the entry would answer: OK for a sound entry (never raises for it)."""
        return _native.lib().quillon_archive_test_entry(self._live(), self._index_of(which))

    def test_all(self, progress: Optional[Callable[[Progress], Optional[bool]]] = None) -> Report:
        callbacks = _Callbacks()
        function = callbacks.progress(progress) if progress is not None else _native.PROGRESS_CALLBACK()
        handle = ctypes.c_void_p()
        result = _native.lib().quillon_archive_test_all(self._live(), function, None, ctypes.byref(handle))
        return _finish(result, _take_report(handle, result), callbacks)

    def _index_of(self, which: Union[int, str, Entry]) -> int:
        if isinstance(which, Entry):
            return which.index
        if isinstance(which, str):
            for entry in self:
                if entry.name == which:
                    return entry.index
            raise KeyError(which)
        return which

    def _live(self) -> ctypes.c_void_p:
        if not self._handle:
            raise ValueError("the archive is closed")
        return self._handle

    @staticmethod
    def _check(result: int) -> None:
        if result == CANCELLED:
            raise Cancelled(result)
        if result != OK:
            raise QuillonError(result)


def open(source: Union[PathLike, bytes, bytearray, memoryview], password: Optional[str] = None,  # noqa: A001
         salvage: bool = False) -> Archive:
    """Opens an archive from a path or from its bytes; salvage: a cut archive (no usable central
    directory) is read from its local headers."""
    return Archive(source, password, salvage)

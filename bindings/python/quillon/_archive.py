"""An open archive (quillon.open): its entries as zipfile users know them (namelist, getinfo,
read, open, extract, testzip, comment), and the file object that streams one entry.

One C handle may be used by one thread at a time, and a callback may not call back into the
handle it runs on: every call on an Archive takes its lock, and marks the archive busy with
the calling thread, so that threads take turns and a callback that uses or closes its own
archive gets an exception instead of freeing what the running call still reads."""
import contextlib
import ctypes
import dataclasses
import io
import os
import queue
import threading
import time
from typing import Callable, Iterable, Iterator, List, Optional, Tuple, Union

from . import _native
from ._arguments import ArchiveBytes, PathLike, c_password, c_path
from ._errors import BadArchiveError, QuillonError, archive_refused, error_for
from ._reports import Callbacks, Progress, Report, take_report, text_of

DOS_EPOCH = (1980, 1, 1, 0, 0, 0)  # what zipfile gives an entry without a time
STREAM_QUEUE_DEPTH = 4  # pieces an open() stream reads ahead of its reader


@dataclasses.dataclass(frozen=True)
class Entry:
    """One entry as the central directory records it (the attributes zipfile.ZipInfo has are
    properties: filename, file_size, compress_size, CRC, date_time, compress_type, is_dir())."""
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

    @property
    def filename(self) -> str:
        return self.name

    @property
    def file_size(self) -> int:
        return self.uncompressed_size

    @property
    def compress_size(self) -> int:
        return self.compressed_size

    @property
    def CRC(self) -> int:  # noqa: N802 (zipfile's name)
        return self.crc32

    @property
    def compress_type(self) -> int:
        return self.method

    @property
    def date_time(self) -> Tuple[int, int, int, int, int, int]:
        """The modification time in local time, as zipfile gives it."""
        if self.modified_time is None:
            return DOS_EPOCH
        return tuple(time.localtime(self.modified_time)[:6])  # type: ignore[return-value]

    def is_dir(self) -> bool:
        return self.folder


def entry_of(raw: _native.Entry) -> Entry:
    has_times = bool(raw.flags & _native.ENTRY_HAS_TIMES)
    return Entry(raw.index, text_of(raw.name), raw.compressed_size, raw.uncompressed_size, raw.method, raw.crc32,
                 raw.attributes, bool(raw.flags & _native.ENTRY_FOLDER), bool(raw.flags & _native.ENTRY_ENCRYPTED),
                 bool(raw.flags & _native.ENTRY_EXECUTABLE), bool(raw.flags & _native.ENTRY_READABLE),
                 raw.modified_time if has_times else None, raw.accessed_time if has_times else None,
                 raw.created_time if has_times else None)


Member = Union[int, str, Entry]


class Archive:
    """An open archive: iterate it for its entries, read them, test them, unpack them. Close
    it (or use it in a with statement) to release the file. Several threads may share one
    Archive: their calls take turns."""

    def __init__(self, source: Union[PathLike, bytes, bytearray, memoryview], password: Optional[str] = None,
                 salvage: bool = False):
        self._handle = ctypes.c_void_p()
        self._lock = threading.Lock()
        self._busy: Optional[int] = None  # the thread inside a call on the handle
        self._entries: Optional[List[Entry]] = None
        self._password = c_password(password)
        self._salvage = salvage
        if isinstance(source, ArchiveBytes):
            # The library reads the bytes in place: keep them for as long as the archive is open.
            data = bytes(source)
            self._data: Optional[ctypes.Array] = ctypes.create_string_buffer(data, len(data))
            self._path: Optional[bytes] = None
        else:
            self._data = None
            self._path = c_path(source)
        self._handle = self._open_handle()

    def _open_handle(self) -> ctypes.c_void_p:
        """A new C handle on this archive's file or bytes (each open() stream reads through its own)."""
        lib = _native.lib()
        handle = ctypes.c_void_p()
        options = _native.OpenOptions()
        lib.quillon_open_options_init(ctypes.byref(options))
        options.password = self._password
        if self._salvage:
            options.flags |= _native.OPEN_SALVAGE
        system_error = ctypes.c_uint32()
        if self._data is not None:
            result = lib.quillon_archive_open_memory_with(self._data, len(self._data), ctypes.byref(options),
                                                          ctypes.byref(handle))
        else:
            result = lib.quillon_archive_open_with(self._path, ctypes.byref(options), ctypes.byref(handle),
                                                   ctypes.byref(system_error))
        if result != _native.OK:
            raise archive_refused(result, None, system_error.value,
                                  os.fsdecode(self._path) if self._path is not None else "")
        return handle

    @contextlib.contextmanager
    def _using(self) -> Iterator[ctypes.c_void_p]:
        """The handle, for one call at a time; refused to a callback of a call on this thread."""
        me = threading.get_ident()
        if self._busy == me:
            raise RuntimeError("the archive is in use by the call whose callback this is: a callback may not "
                               "use or close the archive it runs on")
        with self._lock:
            if not self._handle:
                raise ValueError("the archive is closed")
            self._busy = me
            try:
                yield self._handle
            finally:
                self._busy = None

    def close(self) -> None:
        """Releases the file. Waits for a call of another thread to end; raises RuntimeError
        inside a callback of a call on this archive."""
        if self._busy == threading.get_ident():
            raise RuntimeError("close() inside a callback of a call on this archive: close it once the call returns")
        with self._lock:
            if self._handle:
                _native.lib().quillon_archive_close(self._handle)
                self._handle = ctypes.c_void_p()

    def __enter__(self) -> "Archive":
        return self

    def __exit__(self, *exception) -> None:
        self.close()

    def __del__(self):
        if getattr(self, "_handle", None) and self._busy is None:
            self.close()

    @property
    def salvaged(self) -> bool:
        """Whether the entries were found from their local headers (open(..., salvage=True))."""
        return bool(self._flags() & _native.ARCHIVE_SALVAGED)

    @property
    def comment_cut(self) -> bool:
        """Whether the archive comment runs past the end of the file, which may have been cut short."""
        return bool(self._flags() & _native.ARCHIVE_COMMENT_CUT)

    def _flags(self) -> int:
        info = _native.ArchiveInfo(size=ctypes.sizeof(_native.ArchiveInfo))
        with self._using() as handle:
            self._check(_native.lib().quillon_archive_get_info(handle, ctypes.byref(info)))
        return info.flags

    @property
    def comment(self) -> bytes:
        """The archive comment as stored (b"" for none, and for a salvaged archive), as
        zipfile's ZipFile.comment."""
        text = ctypes.c_void_p()
        length = ctypes.c_uint64()
        with self._using() as handle:
            self._check(_native.lib().quillon_archive_get_comment(handle, ctypes.byref(text), ctypes.byref(length)))
            return ctypes.string_at(text.value, length.value) if length.value else b""

    # ---- the entries ----

    def _all_entries(self) -> List[Entry]:
        if self._entries is None:
            lib = _native.lib()
            with self._using() as handle:
                count = ctypes.c_uint32()
                self._check(lib.quillon_archive_entry_count(handle, ctypes.byref(count)))
                entries = []
                for index in range(count.value):
                    raw = _native.Entry(size=ctypes.sizeof(_native.Entry))
                    self._check(lib.quillon_archive_get_entry(handle, index, ctypes.byref(raw)))
                    entries.append(entry_of(raw))
            self._entries = entries
        return self._entries

    def __len__(self) -> int:
        return len(self._all_entries())

    def __iter__(self) -> Iterator[Entry]:
        return iter(list(self._all_entries()))

    def __contains__(self, member: object) -> bool:
        """Whether an entry has this name (or is this Entry)."""
        if isinstance(member, Entry):
            entries = self._all_entries()
            return 0 <= member.index < len(entries) and entries[member.index] == member
        return isinstance(member, str) and any(entry.name == member for entry in self._all_entries())

    def entry(self, index: int) -> Entry:
        """The entry at index (central directory order, from 0); IndexError outside them."""
        entries = self._all_entries()
        if not isinstance(index, int) or isinstance(index, bool):
            raise TypeError("an entry index is an int, not %s" % type(index).__name__)
        if not 0 <= index < len(entries):
            raise IndexError("entry index %d: the archive has %d entries" % (index, len(entries)))
        return entries[index]

    def namelist(self) -> List[str]:
        """The entries' names, in central directory order."""
        return [entry.name for entry in self._all_entries()]

    def infolist(self) -> List[Entry]:
        """The entries, in central directory order."""
        return list(self._all_entries())

    def getinfo(self, name: str) -> Entry:
        """The entry of that name; KeyError when there is none."""
        for entry in self._all_entries():
            if entry.name == name:
                return entry
        raise KeyError("there is no entry named %r in the archive" % (name,))

    def _member(self, which: Member) -> Entry:
        if isinstance(which, Entry):
            return self.entry(which.index)
        if isinstance(which, str):
            return self.getinfo(which)
        return self.entry(which)

    # ---- reading ----

    def read(self, which: Member) -> bytes:
        """The entry's bytes (CRC-checked), by name, index or Entry. The buffer grows as the
        data come; data running past the size the entry's record gives fail as damaged."""
        entry = self._member(which)
        data = bytearray()
        overran = []

        def collect(piece: bytes) -> bool:
            if len(data) + len(piece) > entry.uncompressed_size:
                overran.append(True)
                return False
            data.extend(piece)
            return True
        result, error = self._read_entry(entry, collect)
        if overran:
            raise _overrun(entry)
        if error is not None:
            raise error
        if result != _native.OK:
            raise self._entry_error(entry, result)
        return bytes(data)

    def read_to(self, which: Member, write: Callable[[bytes], Optional[bool]]) -> None:
        """Hands the entry's bytes to write in pieces; write returning False stops (Cancelled)."""
        entry = self._member(which)
        result, error = self._read_entry(entry, write)
        if error is not None:
            raise error
        if result != _native.OK:
            raise self._entry_error(entry, result)

    def _read_entry(self, entry: Entry, write: Callable[[bytes], Optional[bool]]):
        callbacks = Callbacks()

        def on_write(_context, data, length):
            return _native.STOP if write(ctypes.string_at(data, length)) is False else _native.CONTINUE
        function = _native.WRITE_CALLBACK(callbacks.guard(on_write, _native.STOP))
        with self._using() as handle:
            result = _native.lib().quillon_archive_read_entry(handle, entry.index, function, None)
        return result, callbacks.error

    def open(self, which: Member, mode: str = "r") -> io.BufferedReader:
        """A binary file object that streams the entry's bytes (checked against their CRC-32 at
        the end: a damaged entry raises from read). It reads through a handle of its own, so
        the archive stays free for other calls while it is open."""
        if mode != "r":
            raise ValueError("entries open for reading only (mode 'r'), not %r" % (mode,))
        if not self._handle:
            raise ValueError("the archive is closed")
        return io.BufferedReader(EntryStream(self, self._member(which)))

    def test(self, which: Member) -> int:
        """What unpacking the entry would answer: OK for a sound entry (never raises for it)."""
        entry = self._member(which)
        with self._using() as handle:
            return _native.lib().quillon_archive_test_entry(handle, entry.index)

    def _test_all(self, progress) -> Tuple[int, Report, Callbacks]:
        callbacks = Callbacks()
        function = callbacks.progress(progress) if progress is not None else _native.PROGRESS_CALLBACK()
        report_handle = ctypes.c_void_p()
        with self._using() as handle:
            result = _native.lib().quillon_archive_test_all(handle, function, None, ctypes.byref(report_handle))
        return result, take_report(report_handle, result), callbacks

    def test_all(self, progress: Optional[Callable[[Progress], Optional[bool]]] = None) -> Report:
        """Tests every entry: the Report when all are sound, else QuillonError carrying it."""
        result, report, callbacks = self._test_all(progress)
        callbacks.raise_pending()
        if result != _native.OK:
            raise error_for(result, report)
        return report

    def testzip(self) -> Optional[str]:
        """The name of the first entry that does not read back sound, or None (as zipfile)."""
        result, report, callbacks = self._test_all(None)
        callbacks.raise_pending()
        for item in report.items:
            if item.entry_name:
                return item.entry_name
        if result not in (_native.OK, _native.INCOMPLETE):
            raise error_for(result, report)
        return None

    # ---- unpacking ----

    def extract(self, member: Member, path: Optional[PathLike] = None) -> str:
        """Unpacks one entry below path (default: the current folder), with the folders its
        name holds; answers the path of the file or folder made."""
        entry = self._member(member)
        destination = os.fspath(path) if path is not None else os.getcwd()
        report = self._unpack(destination, {entry.index})
        failed = [item for item in report.items if item.result != _native.KEPT]
        if failed:
            raise error_for(failed[0].result, report, encrypted=failed[0].encrypted, detail=entry.name)
        destination = os.fsdecode(destination)
        return os.path.normpath(os.path.join(destination, *entry.name.split("/")))

    def extractall(self, path: Optional[PathLike] = None, members: Optional[Iterable[Member]] = None) -> Report:
        """Unpacks every entry (or the members named) below path (default: the current folder)."""
        destination = os.fspath(path) if path is not None else os.getcwd()
        chosen = None if members is None else {self._member(member).index for member in members}
        return self._unpack(destination, chosen)

    def _unpack(self, destination, indexes) -> Report:
        from . import unpack  # the module's function, which unpacks from this archive's source
        source = bytes(self._data.raw) if self._data is not None else os.fsdecode(self._path)
        select = None if indexes is None else (lambda entry: entry.index in indexes)
        password = self._password.decode("utf-8") if self._password is not None else None
        return unpack(source, destination, password=password, select=select, salvage=self._salvage)

    def _entry_error(self, entry: Entry, result: int) -> QuillonError:
        with self._using() as handle:
            sentence = _damage_sentence(handle, entry, result)
        return error_for(result, encrypted=entry.encrypted, detail=entry.name, sentence=sentence)

    @staticmethod
    def _check(result: int) -> None:
        if result != _native.OK:
            raise error_for(result)


def _damage_sentence(handle, entry: Entry, result: int) -> str:
    """For damaged data, the words the library gives for the entry just read through handle
    (a decoder's reason, as a report gives it); "" otherwise."""
    if result != _native.DATA_FAILED:
        return ""
    text = ctypes.c_char_p()
    if _native.lib().quillon_archive_result_text(handle, entry.index, result, ctypes.byref(text)) != _native.OK:
        return ""
    return (text.value or b"").decode("utf-8")


def _overrun(entry: Entry) -> BadArchiveError:
    return BadArchiveError(_native.DATA_FAILED, detail="%s: the data run past the %d bytes its record gives"
                           % (entry.name, entry.uncompressed_size))


class _End:
    """What the reading thread puts last: the read's result and a Python exception, if any."""

    def __init__(self, result: int, overran: bool, sentence: str):
        self.result = result
        self.overran = overran
        self.sentence = sentence


class EntryStream(io.RawIOBase):
    """One entry's bytes as a raw binary file: a thread reads the entry through a C handle of
    its own and hands the pieces over a short queue, so memory stays bounded."""

    def __init__(self, archive: Archive, entry: Entry):
        super().__init__()
        self.name = entry.name
        self._entry = entry
        self._data_owner = archive._data  # memory archives: the bytes the handle reads
        self._handle = archive._open_handle()
        self._queue: "queue.Queue[Union[bytes, _End]]" = queue.Queue(maxsize=STREAM_QUEUE_DEPTH)
        self._stopping = False
        self._piece = b""
        self._at = 0
        self._end: Optional[_End] = None
        self._thread = threading.Thread(target=self._produce, name="quillon entry stream", daemon=True)
        self._thread.start()

    def _produce(self) -> None:
        given = [0]
        overran = []

        def on_write(_context, data, length):
            if self._stopping:
                return _native.STOP
            given[0] += length
            if given[0] > self._entry.uncompressed_size:
                overran.append(True)
                return _native.STOP
            self._queue.put(ctypes.string_at(data, length))
            return _native.CONTINUE
        function = _native.WRITE_CALLBACK(on_write)
        result = _native.lib().quillon_archive_read_entry(self._handle, self._entry.index, function, None)
        self._queue.put(_End(result, bool(overran), _damage_sentence(self._handle, self._entry, result)))

    def readable(self) -> bool:
        return True

    def readinto(self, buffer) -> int:
        if self.closed:
            raise ValueError("read from a closed entry stream")
        while self._at == len(self._piece):
            if self._end is not None:
                return 0
            got = self._queue.get()
            if isinstance(got, _End):
                self._end = got
                self._raise_failure()
                return 0
            self._piece, self._at = got, 0
        length = min(len(buffer), len(self._piece) - self._at)
        buffer[:length] = self._piece[self._at:self._at + length]
        self._at += length
        return length

    def _raise_failure(self) -> None:
        assert self._end is not None
        if self._end.overran:
            raise _overrun(self._entry)
        if self._end.result != _native.OK:
            raise error_for(self._end.result, encrypted=self._entry.encrypted, detail=self._entry.name,
                            sentence=self._end.sentence)

    def close(self) -> None:
        if not self.closed:
            self._stopping = True
            while self._thread.is_alive():  # let a reader waiting on a full queue see the stop
                try:
                    self._queue.get(timeout=0.05)
                except queue.Empty:
                    pass
            self._thread.join()
            _native.lib().quillon_archive_close(self._handle)
            self._handle = ctypes.c_void_p()
        super().close()

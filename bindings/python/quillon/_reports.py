"""What a pack, unpack or test reports (Report, ReportItem), where it stands (Progress), and the
ctypes callbacks of one call, which carry a callable's exception out of the C library."""
import ctypes
import dataclasses
from typing import Callable, List, Optional

from . import _native
from ._errors import result_text


@dataclasses.dataclass(frozen=True)
class ReportItem:
    """One file or entry that failed or was passed over, or a note on the archive."""
    result: int
    system_error: int
    path: str
    entry_name: str
    message: str
    encrypted: bool = False  # the entry is encrypted (a damaged one may have met a wrong password)


@dataclasses.dataclass(frozen=True)
class Report:
    """What a call did: counts, and an item for every file or entry that failed or was kept."""
    result: int
    message: str
    entries_done: int
    left_out: int  # excluded files (pack), entries not selected (unpack)
    top_level_name: str
    items: List[ReportItem]
    entries_reused: int = 0  # pack with reuse: files whose data came from the earlier archive
    entries_compressed: int = 0  # pack with reuse: files read and compressed afresh

    @property
    def ok(self) -> bool:
        """Whether everything was done (no item at all)."""
        return self.result == _native.OK

    @property
    def kept(self) -> List[str]:
        """The existing files that unpacking kept (overwrite="keep", or a callable's answer)."""
        return [item.path for item in self.items if item.result == _native.KEPT]


@dataclasses.dataclass(frozen=True)
class Progress:
    """Where a call stands; sizes are uncompressed bytes."""
    entries_done: int
    entries_total: int
    bytes_done: int
    bytes_total: int
    entry_bytes_done: int
    entry_bytes_total: int
    current_name: str


def text_of(value: Optional[bytes]) -> str:
    return value.decode("utf-8", "replace") if value else ""


def take_report(handle: ctypes.c_void_p, result: int) -> Report:
    """The report behind handle as Python objects; frees the C report."""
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
            items.append(ReportItem(item.result, item.system_error, text_of(item.path), text_of(item.entry_name),
                                    text_of(item.message), bool(item.entry_flags & _native.ENTRY_ENCRYPTED)))
        return Report(result, text_of(summary.message), summary.entries_done, summary.left_out,
                      text_of(summary.top_level_name), items, summary.entries_reused, summary.entries_compressed)
    finally:
        lib.quillon_report_free(handle)


class Callbacks:
    """The ctypes callbacks of one call, kept alive for it, and the first exception one raised
    (the call is cancelled, and the exception raised again once it returns)."""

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

    def progress(self, callback: Callable[[Progress], Optional[bool]]):
        def on_progress(_context, raw):
            p = raw.contents
            answer = callback(Progress(p.entries_done, p.entries_total, p.bytes_done, p.bytes_total,
                                       p.entry_bytes_done, p.entry_bytes_total, text_of(p.current_name)))
            return _native.STOP if answer is False else _native.CONTINUE
        self.progress_function = _native.PROGRESS_CALLBACK(self.guard(on_progress, _native.STOP))
        return self.progress_function

    def raise_pending(self) -> None:
        if self.error is not None:
            raise self.error

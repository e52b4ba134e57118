"""The exceptions of the quillon module, and which one a result code of the C library becomes."""
import ctypes
import errno
import os
from typing import TYPE_CHECKING, Optional

from . import _native

if TYPE_CHECKING:
    from ._reports import Report

# Windows error codes, which the C library reports on every system (it maps errno to them).
ERROR_FILE_NOT_FOUND = 2
ERROR_PATH_NOT_FOUND = 3
ERROR_ACCESS_DENIED = 5


def result_text(result: int) -> str:
    """The words for a result code, as the quillon tool prints them."""
    return _native.lib().quillon_result_text(result).decode("utf-8")


def system_error_text(system_error: int) -> str:
    """The library's words for a system error code ("permission denied" for 5)."""
    text = ctypes.c_char_p()
    _native.lib().quillon_system_error_text(system_error, ctypes.byref(text))
    return (text.value or b"").decode("utf-8")


class QuillonError(Exception):
    """A call that did not fully succeed; .result is its code, .report (may be None) says what
    failed, file by file."""

    def __init__(self, result: int, report: "Optional[Report]" = None, detail: str = "", sentence: str = ""):
        self.result = result
        self.report = report
        text = sentence or result_text(result)
        if detail:
            text += ": " + detail
        elif report and report.items:
            first = report.items[0]
            text += ": " + (first.path or first.entry_name) + ": " + first.message
            if len(report.items) > 1:
                text += " (and %d more)" % (len(report.items) - 1)
        super().__init__(text)


class Cancelled(QuillonError):
    """A callback stopped the call."""


class BadArchiveError(QuillonError):
    """The file is no ZIP archive, or the archive or an entry is damaged (as zipfile.BadZipFile)."""


class PasswordError(QuillonError):
    """An encrypted entry and a wrong or missing password."""


class UnsupportedError(QuillonError):
    """An entry's compression method or encryption is one Quillon does not read."""


class _SystemRefusal(QuillonError):
    """The system refused to open a file: both a QuillonError and the matching OSError."""

    def __init__(self, result: int, report: "Optional[Report]", system_error: int, path: str):
        self.result = result
        self.report = report
        self.system_error = system_error
        OSError.__init__(self, _ERRNO.get(type(self), errno.EIO), system_error_text(system_error) or result_text(result),
                         path)


class ArchiveNotFoundError(_SystemRefusal, FileNotFoundError):
    """The archive (or a folder on its path) does not exist."""


class ArchivePermissionError(_SystemRefusal, PermissionError):
    """The system does not let this process read the archive."""


class ArchiveIsAFolderError(_SystemRefusal, IsADirectoryError):
    """The path names a folder, not an archive."""


class ArchiveSystemError(_SystemRefusal, OSError):
    """The archive could not be opened for another reason of the system's."""


_ERRNO = {ArchiveNotFoundError: errno.ENOENT, ArchivePermissionError: errno.EACCES,
          ArchiveIsAFolderError: errno.EISDIR}
_DAMAGED = (_native.CANNOT_OPEN, _native.BAD_ENTRY, _native.READ_FAILED, _native.DATA_FAILED, _native.SIZE_MISMATCH)


def error_for(result: int, report: "Optional[Report]" = None, *, system_error: int = 0, path: str = "",
              encrypted: bool = False, detail: str = "", sentence: str = "") -> QuillonError:
    """The exception for a failed result. system_error and path: why and where an archive could
    not be opened; encrypted: the entry that failed is encrypted (damaged data then most likely
    mean a wrong password); sentence: the entry's own words for the result (a decoder's reason),
    in the place of the result's."""
    if result == _native.CANCELLED:
        return Cancelled(result, report, detail)
    if result == _native.CANNOT_OPEN and system_error != 0:
        if system_error in (ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND):
            return ArchiveNotFoundError(result, report, system_error, path)
        if system_error == ERROR_ACCESS_DENIED:
            kind = ArchiveIsAFolderError if path and os.path.isdir(path) else ArchivePermissionError
            return kind(result, report, system_error, path)
        return ArchiveSystemError(result, report, system_error, path)
    if result == _native.BAD_PASSWORD or (result == _native.DATA_FAILED and encrypted):
        return PasswordError(result, report, detail, sentence)
    if result == _native.UNSUPPORTED:
        return UnsupportedError(result, report, detail, sentence)
    if result in _DAMAGED:
        return BadArchiveError(result, report, detail, sentence)
    return QuillonError(result, report, detail, sentence)


def archive_refused(result: int, report: "Optional[Report]", system_error: int, path: str) -> QuillonError:
    """The exception for an archive (at path, or bytes when path is "") that cannot be opened."""
    detail = (path or "the bytes") + (": no ZIP archive that can be used (no sound end of central directory record)"
                                      if result == _native.CANNOT_OPEN and system_error == 0 else "")
    return error_for(result, report, system_error=system_error, path=path, detail=detail)

"""What callers hand the module, checked and turned into what the C library takes: paths and
text without NUL characters (C strings end at the first), paths in UTF-8, thread counts
within the library's bound."""
import ctypes
import os
from typing import Optional, Sequence, Union

PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
ArchiveBytes = (bytes, bytearray, memoryview)
MAX_THREADS = 256  # the library's own bound on workers (it takes at most processors x 2 of them)


def c_text(value: Union[str, bytes], what: str) -> bytes:
    encoded = value if isinstance(value, bytes) else value.encode("utf-8")
    if b"\0" in encoded:
        raise ValueError("%s holds a NUL character: %r" % (what, value))
    return encoded


def c_path(value: PathLike) -> bytes:
    path = os.fspath(value)
    encoded = c_text(path if isinstance(path, bytes) else os.fsencode(path), "the path")
    try:
        encoded.decode("utf-8")
    except UnicodeDecodeError:
        raise ValueError("the library takes UTF-8 paths, and this one is not: %r" % (value,)) from None
    return encoded


def c_password(password: Optional[Union[str, bytes]]) -> Optional[bytes]:
    return None if password is None else c_text(password, "the password")


def c_patterns(patterns: Sequence[str], what: str):
    encoded = [c_text(pattern, what) for pattern in patterns]
    return (ctypes.c_char_p * max(len(encoded), 1))(*encoded), len(encoded)


def thread_count(threads: int) -> int:
    """threads for the options' field: 0 and 1 mean the calling thread only; larger counts
    are clamped to the library's bound, negative ones refused."""
    if not isinstance(threads, int):
        raise TypeError("threads must be an int, not %s" % type(threads).__name__)
    if threads < 0:
        raise ValueError("threads must be 0 or more, not %d" % threads)
    return min(threads, MAX_THREADS)

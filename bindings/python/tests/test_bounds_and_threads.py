"""What callers hand the module is bounded before it reaches the C library (NUL characters,
entry indexes, thread counts), one archive shared by threads or touched from its own callbacks
never crashes the interpreter, and read() takes memory as the data come, not as a record claims."""
import io
import os
import pathlib
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import unittest
import zipfile

import quillon

PAGES = {"site/project.json": b"{}\n", **{"site/page%02d.html" % i: (b"<p>%d</p>\n" % i) * (200 + i)
                                          for i in range(12)}}


FIXED_TIME = 1700000000


class Fixture(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.site = os.path.join(self.tmp, "site")
        os.mkdir(self.site)
        for name, data in PAGES.items():
            with open(os.path.join(self.tmp, name), "wb") as out:
                out.write(data)
        self.archive = os.path.join(self.tmp, "site.zip")
        quillon.pack(self.site, self.archive)


class ArgumentsAreBounded(Fixture):
    def test_nul_characters_and_paths_that_are_not_utf8_raise_value_error(self):
        with_nul = os.path.join(self.tmp, "site\0.zip")
        calls = {
            "pack folder": lambda: quillon.pack(self.site + "\0x", self.archive),
            "pack archive": lambda: quillon.pack(self.site, with_nul),
            "pack exclude": lambda: quillon.pack(self.site, self.archive, exclude=["*.log\0"]),
            "unpack archive": lambda: quillon.unpack(with_nul, self.tmp),
            "unpack destination": lambda: quillon.unpack(self.archive, self.tmp + "\0out"),
            "unpack include": lambda: quillon.unpack(self.archive, self.tmp, include=["site\0"]),
            "unpack password": lambda: quillon.unpack(self.archive, self.tmp, password="a\0b"),
            "open path": lambda: quillon.open(with_nul),
            "open pathlib path": lambda: quillon.open(pathlib.Path(with_nul)),
            "open password": lambda: quillon.open(self.archive, password="\0"),
            "path_matches": lambda: quillon.path_matches("site\0", "site"),
            # A file name that is no UTF-8 (on POSIX), which the library refuses.
            "pack archive not UTF-8": lambda: quillon.pack(self.site, os.path.join(self.tmp.encode(), b"\xff.zip")),
            "open path not UTF-8": lambda: quillon.open(os.fsdecode(os.path.join(self.tmp.encode(), b"\xff.zip"))),
        }
        for what, call in calls.items():
            with self.subTest(call=what), self.assertRaises(ValueError):
                call()
        self.assertEqual(sorted(os.listdir(self.tmp)), ["site", "site.zip"])  # nothing written anywhere

    def test_indexes_outside_the_entries_raise_index_error(self):
        with quillon.open(self.archive) as archive:
            count = len(archive)
            for index in (count, -1, 2 ** 32, 2 ** 40):
                with self.subTest(index=index):
                    for call in (archive.read, archive.entry, archive.test, archive.open):
                        with self.assertRaises(IndexError):
                            call(index)
            self.assertEqual(archive.read(count - 1), archive.read(archive.namelist()[-1]))

    def test_thread_counts(self):
        for threads in (-1, -2 ** 40):
            with self.subTest(threads=threads):
                with self.assertRaises(ValueError):
                    quillon.pack(self.site, self.archive, threads=threads)
                with self.assertRaises(ValueError):
                    quillon.unpack(self.archive, os.path.join(self.tmp, "out"), threads=threads)
        with self.assertRaises(TypeError):
            quillon.pack(self.site, self.archive, threads=2.5)
        # Counts past what the field holds are clamped, and the library bounds the rest. A fixed
        # time, since the folder entry takes the current second otherwise.
        self.assertTrue(quillon.pack(self.site, self.archive, fixed_time=FIXED_TIME).ok)
        with open(self.archive, "rb") as one:
            expected = one.read()
        for threads in (0, 3, 2 ** 40):
            with self.subTest(threads=threads):
                self.assertTrue(quillon.pack(self.site, self.archive, threads=threads, fixed_time=FIXED_TIME).ok)
                with open(self.archive, "rb") as again:
                    self.assertEqual(again.read(), expected)
                out = os.path.join(self.tmp, "out%d" % threads)
                self.assertEqual(quillon.unpack(self.archive, out, threads=threads).entries_done, len(PAGES) + 1)


class OneArchiveManyCallers(Fixture):
    def test_threads_sharing_one_archive_take_turns(self):
        failures = []
        with quillon.open(self.archive) as archive:
            def read_all():
                try:
                    for _ in range(20):
                        for name, data in PAGES.items():
                            if archive.read(name) != data:
                                failures.append(name)
                        archive.test_all()
                except Exception as error:  # reported below, not lost in the thread
                    failures.append(repr(error))
            workers = [threading.Thread(target=read_all) for _ in range(6)]
            for worker in workers:
                worker.start()
            for worker in workers:
                worker.join()
        self.assertEqual(failures, [])

    def test_callbacks_may_not_close_or_use_their_archive(self):
        with quillon.open(self.archive) as archive:
            for what, inside in (("close", archive.close), ("read", lambda: archive.read(0)),
                                 ("test", lambda: archive.test(1))):
                with self.subTest(inside=what):
                    with self.assertRaises(RuntimeError):
                        archive.test_all(progress=lambda _progress, call=inside: call())
                    with self.assertRaises(RuntimeError):
                        archive.read_to("site/page01.html", lambda _piece, call=inside: call())
            # The archive is whole afterwards.
            self.assertEqual(archive.read("site/page03.html"), PAGES["site/page03.html"])
        for call in (archive.read, archive.open, archive.test):
            with self.assertRaises(ValueError):
                call(0)
        archive.close()  # twice is fine


def claiming(size: int) -> bytes:
    """A small archive whose one entry, b"hello", is said by its central record to be size bytes."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as out:
        out.writestr("a.txt", b"hello")
    data = bytearray(buffer.getvalue())
    record = data.find(b"PK\x01\x02")
    struct.pack_into("<I", data, record + 24, size)
    return bytes(data)


class ReadTakesMemoryAsDataCome(unittest.TestCase):
    def test_a_claimed_size_larger_or_smaller_than_the_data_fails_as_damaged(self):
        for size in (2 ** 32 - 1, 2, 0):
            with self.subTest(size=size), quillon.open(claiming(size)) as archive:
                with self.assertRaises(quillon.BadArchiveError):
                    archive.read("a.txt")
                with self.assertRaises(quillon.BadArchiveError), archive.open("a.txt") as stream:
                    stream.read()
        with quillon.open(claiming(5)) as archive:
            self.assertEqual(archive.read("a.txt"), b"hello")

    @unittest.skipUnless(sys.platform.startswith("linux"), "address-space limits as Linux sets them")
    def test_a_4_gib_claim_reads_within_a_small_address_space(self):
        # Allocating the claimed size first would fail under this limit with MemoryError.
        program = ("import resource, sys, quillon\n"
                   "resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))\n"
                   "try:\n"
                   "    quillon.open(sys.stdin.buffer.read()).read('a.txt')\n"
                   "except quillon.BadArchiveError:\n"
                   "    print('damaged')\n")
        result = subprocess.run([sys.executable, "-c", program], input=claiming(2 ** 32 - 1), capture_output=True,
                                timeout=120)
        self.assertEqual(result.stdout.strip(), b"damaged", result.stderr.decode(errors="replace"))


if __name__ == "__main__":
    unittest.main()

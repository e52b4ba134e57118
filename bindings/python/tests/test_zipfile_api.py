"""The zipfile-like face of quillon.open: names, ZipInfo fields, reading and streaming entries,
extracting, testing, and exceptions that say why an archive cannot be read, each checked
against what Python's zipfile reads from the same archive."""
import io
import os
import pathlib
import shutil
import struct
import subprocess
import tempfile
import unittest
import zipfile

import quillon

FILES = {"site/": b"", "site/project.json": b'{"name": "site"}\n', "site/index.html": b"<html>hello</html>\n",
         "site/css/main.css": b"body { margin: 0 }\n" * 50}
LARGE = bytes(range(256)) * 4096  # 1 MiB that deflates, read in several pieces


def peer_archive(path, files=FILES, method=zipfile.ZIP_DEFLATED):
    with zipfile.ZipFile(path, "w", method) as out:
        for name, data in files.items():
            out.writestr(zipfile.ZipInfo(name, date_time=(2024, 5, 17, 13, 45, 30)), data, compress_type=method)
    return path


def with_method(data: bytes, name: bytes, method: int) -> bytes:
    """The archive with the entry's method changed in both its headers."""
    changed = bytearray(data)
    for signature, offset in ((b"PK\x03\x04", 8), (b"PK\x01\x02", 10)):
        at = changed.find(signature)
        while at != -1:
            name_at = at + (30 if signature == b"PK\x03\x04" else 46)
            if changed[name_at:name_at + len(name)] == name:
                struct.pack_into("<H", changed, at + offset, method)
            at = changed.find(signature, at + 1)
    return bytes(changed)


class TempDirTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def path(self, *parts):
        return os.path.join(self.tmp, *parts)


class ZipfileLikeReading(TempDirTest):
    def setUp(self):
        super().setUp()
        self.archive = peer_archive(self.path("peer.zip"), dict(FILES, **{"site/large.bin": LARGE}))

    def test_names_and_infos_match_zipfile(self):
        with zipfile.ZipFile(self.archive) as peer, quillon.open(pathlib.Path(self.archive)) as archive:
            self.assertEqual(archive.namelist(), peer.namelist())
            for ours, theirs in zip(archive.infolist(), peer.infolist()):
                with self.subTest(name=theirs.filename):
                    self.assertEqual((ours.filename, ours.file_size, ours.compress_size, ours.CRC, ours.is_dir(),
                                      ours.compress_type),
                                     (theirs.filename, theirs.file_size, theirs.compress_size, theirs.CRC,
                                      theirs.is_dir(), theirs.compress_type))
            self.assertEqual(archive.getinfo("site/index.html").date_time, (2024, 5, 17, 13, 45, 30))
            self.assertIn("site/css/main.css", archive)
            self.assertIn(archive.getinfo("site/"), archive)
            self.assertNotIn("site/css", archive)
            self.assertNotIn(3, archive)
            with self.assertRaises(KeyError):
                archive.getinfo("site/missing.txt")

    def test_comment_as_zipfile_reads_it(self):
        for comment in (b"", b"built by the release job\n", "caf\u00e9 \u2713".encode("utf-8"), b"\x00\xff" * 300):
            with self.subTest(comment=comment[:20]):
                with zipfile.ZipFile(self.archive, "a") as peer:
                    peer.comment = comment
                with zipfile.ZipFile(self.archive) as peer, quillon.open(self.archive) as archive:
                    self.assertEqual(archive.comment, peer.comment)
                    self.assertEqual(archive.comment, comment)

    def test_read_by_name_index_and_entry(self):
        with quillon.open(self.archive) as archive:
            for name, data in dict(FILES, **{"site/large.bin": LARGE}).items():
                with self.subTest(name=name):
                    self.assertEqual(archive.read(name), data)
                    entry = archive.getinfo(name)
                    self.assertEqual(archive.read(entry), data)
                    self.assertEqual(archive.read(entry.index), data)

    def test_open_streams_an_entry(self):
        with quillon.open(self.archive) as archive:
            with archive.open("site/large.bin") as stream:
                self.assertIsInstance(stream, io.BufferedReader)
                pieces = []
                while True:
                    piece = stream.read(100_000)
                    if not piece:
                        break
                    pieces.append(piece)
            self.assertEqual(b"".join(pieces), LARGE)
            self.assertGreater(len(pieces), 2)
            with archive.open("site/index.html") as page:
                self.assertEqual(page.readline(), b"<html>hello</html>\n")
                self.assertEqual(page.read(), b"")
            with archive.open("site/") as folder:
                self.assertEqual(folder.read(), b"")
            with self.assertRaises(ValueError):
                archive.open("site/index.html", "w")

    def test_streams_side_by_side_and_closed_early(self):
        with quillon.open(self.archive) as archive:
            first = archive.open("site/large.bin")
            second = archive.open("site/large.bin")
            self.assertEqual(first.read(10), LARGE[:10])
            self.assertEqual(second.read(20), LARGE[:20])
            # The archive answers other calls while streams are open.
            self.assertEqual(archive.read("site/project.json"), FILES["site/project.json"])
            second.close()  # before its end: its reading thread stops
            self.assertEqual(first.read(), LARGE[10:])
            first.close()
            with self.assertRaises(ValueError):
                first.read()

    def test_extract_and_extractall(self):
        with quillon.open(self.archive) as archive:
            made = archive.extract("site/css/main.css", pathlib.Path(self.path("one")))
            self.assertEqual(made, self.path("one", "site", "css", "main.css"))
            with open(made, "rb") as extracted:
                self.assertEqual(extracted.read(), FILES["site/css/main.css"])
            self.assertEqual(sorted(os.listdir(self.path("one", "site"))), ["css"])
            report = archive.extractall(self.path("some"), members=["site/index.html", archive.getinfo("site/")])
            self.assertEqual(report.entries_done, 2)
            self.assertEqual(sorted(os.listdir(self.path("some", "site"))), ["index.html"])
            archive.extractall(self.path("all"))
            with zipfile.ZipFile(self.archive) as peer:
                for name in peer.namelist():
                    if not name.endswith("/"):
                        with open(self.path("all", *name.split("/")), "rb") as extracted:
                            self.assertEqual(extracted.read(), peer.read(name), name)

    def test_testzip_names_the_first_damaged_entry(self):
        with quillon.open(self.archive) as archive:
            self.assertIsNone(archive.testzip())
        with open(self.archive, "rb") as raw:
            data = bytearray(raw.read())
        at = data.find(b"site/large.bin") + len(b"site/large.bin") + 40  # inside the deflated data
        data[at] ^= 0xFF
        with zipfile.ZipFile(io.BytesIO(bytes(data))) as peer:
            self.assertEqual(peer.testzip(), "site/large.bin")
        with quillon.open(bytes(data)) as archive:
            self.assertEqual(archive.testzip(), "site/large.bin")
            with self.assertRaises(quillon.BadArchiveError):
                archive.read("site/large.bin")
            with self.assertRaises(quillon.BadArchiveError), archive.open("site/large.bin") as stream:
                stream.read()


class WhyAnArchiveCannotBeRead(TempDirTest):
    def test_opening(self):
        good = peer_archive(self.path("good.zip"))
        with open(good, "rb") as raw:
            data = raw.read()
        with open(self.path("cut.zip"), "wb") as out:
            out.write(data[:-40])
        with open(self.path("text.zip"), "wb") as out:
            out.write(b"no archive here\n" * 10)
        os.mkdir(self.path("folder.zip"))
        cases = [("missing.zip", FileNotFoundError), ("no-folder/a.zip", FileNotFoundError),
                 ("folder.zip", IsADirectoryError), ("text.zip", quillon.BadArchiveError),
                 ("cut.zip", quillon.BadArchiveError)]
        for name, expected in cases:
            with self.subTest(name=name):
                with self.assertRaises(expected) as caught:
                    quillon.open(self.path(name))
                self.assertIsInstance(caught.exception, quillon.QuillonError)
                self.assertEqual(caught.exception.result, quillon.CANNOT_OPEN)
                self.assertIn(name, str(caught.exception))
        with self.assertRaises(quillon.BadArchiveError):
            quillon.open(b"PK\x05\x06 not really")
        # unpack says the same
        with self.assertRaises(FileNotFoundError):
            quillon.unpack(self.path("missing.zip"), self.path("out"))
        with self.assertRaises(quillon.BadArchiveError):
            quillon.unpack(self.path("text.zip"), self.path("out"))

    @unittest.skipIf(os.name == "nt" or os.geteuid() == 0, "permissions do not keep this user out")
    def test_unreadable_archive_is_permission_error(self):
        locked = peer_archive(self.path("locked.zip"))
        os.chmod(locked, 0)
        with self.assertRaises(PermissionError):
            quillon.open(locked)

    def test_reading_entries(self):
        data = with_method(open(peer_archive(self.path("m.zip")), "rb").read(), b"site/index.html", 97)
        with quillon.open(data) as archive:
            self.assertFalse(archive.getinfo("site/index.html").readable)
            with self.assertRaises(quillon.UnsupportedError) as caught:
                archive.read("site/index.html")
            self.assertEqual(caught.exception.result, quillon.UNSUPPORTED)
            self.assertIn("site/index.html", str(caught.exception))
            self.assertEqual(archive.read("site/project.json"), FILES["site/project.json"])

    @unittest.skipUnless(shutil.which("zip"), "Info-ZIP zip is not installed")
    def test_wrong_or_missing_password(self):
        folder = self.path("src")
        os.mkdir(folder)
        with open(os.path.join(folder, "secret.txt"), "wb") as out:
            out.write(b"the secret\n" * 20)
        locked = self.path("locked.zip")
        subprocess.run(["zip", "-q", "-P", "right", locked, "secret.txt"], cwd=folder, check=True)
        for password in (None, "wrong"):
            with self.subTest(password=password), quillon.open(locked, password=password) as archive:
                with self.assertRaises(quillon.PasswordError):
                    archive.read("secret.txt")
        with quillon.open(locked, password="right") as archive:
            self.assertEqual(archive.read("secret.txt"), b"the secret\n" * 20)
            with archive.open("secret.txt") as stream:
                self.assertEqual(stream.read(), b"the secret\n" * 20)


class OurArchivesThroughBothApis(TempDirTest):
    def test_pack_then_read_with_zipfile_and_quillon(self):
        site = self.path("site")
        os.makedirs(os.path.join(site, "css"))
        for name, data in FILES.items():
            if not name.endswith("/"):
                with open(self.path(*name.split("/")), "wb") as out:
                    out.write(data)
        archive = pathlib.Path(self.path("ours.zip"))
        quillon.pack(pathlib.Path(site), archive, fixed_time=1700000000)  # even: DOS times hold 2 s steps
        with zipfile.ZipFile(archive) as peer, quillon.open(archive) as ours:
            self.assertIsNone(peer.testzip())
            self.assertEqual(sorted(ours.namelist()), sorted(peer.namelist()))
            for name in peer.namelist():
                self.assertEqual(ours.read(name), peer.read(name), name)
                self.assertEqual(ours.getinfo(name).date_time, peer.getinfo(name).date_time, name)


if __name__ == "__main__":
    unittest.main()

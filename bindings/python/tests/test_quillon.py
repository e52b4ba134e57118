"""The Python module over the C library: pack, unpack and open with their options, progress
and cancel as callables, errors as exceptions that carry the report. Runs under pytest (and
unittest); QUILLON_C_LIBRARY names the library to test."""
import os
import shutil
import struct
import subprocess
import tempfile
import unittest
import zipfile

import quillon


def make_project(parent, large=False):
    site = os.path.join(parent, "site")
    os.makedirs(os.path.join(site, "css"))
    files = {"project.json": b'{"name": "site"}\n', "index.html": b"<html>hello</html>\n",
             "css/main.css": b"body { margin: 0 }\n"}
    if large:
        files["big.bin"] = os.urandom(4 << 20)
    for name, data in files.items():
        with open(os.path.join(site, name), "wb") as out:
            out.write(data)
    return site


class QuillonTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.addCleanup(self._remove_tmp)
        self.site = make_project(self.tmp)
        self.archive = os.path.join(self.tmp, "site.zip")
        self.destination = os.path.join(self.tmp, "out")

    def _remove_tmp(self):
        for root, folders, files in os.walk(self.tmp):
            for name in folders + files:
                os.chmod(os.path.join(root, name), 0o700)
        shutil.rmtree(self.tmp)

    def test_pack_list_read_unpack(self):
        os.makedirs(os.path.join(self.site, "assets"))
        report = quillon.pack(self.site, self.archive, exclude=["*.css"], fixed_time=1700000000)
        self.assertTrue(report.ok)
        self.assertEqual(report.left_out, 1)
        self.assertEqual(report.entries_done, 2)
        with zipfile.ZipFile(self.archive) as peer:
            self.assertEqual(peer.namelist(), ["site/", "site/index.html", "site/project.json"])
        with quillon.open(self.archive) as archive:
            entries = list(archive)
            self.assertEqual([e.name for e in entries], ["site/", "site/index.html", "site/project.json"])
            self.assertTrue(entries[0].folder)
            self.assertEqual(entries[1].modified_time, 1700000000)
            self.assertTrue(entries[1].readable)
            self.assertEqual(archive.read("site/project.json"), b'{"name": "site"}\n')
            pieces = []
            archive.read_to(1, pieces.append)
            self.assertEqual(b"".join(pieces), b"<html>hello</html>\n")
            self.assertEqual(archive.test(1), quillon.OK)
            self.assertTrue(archive.test_all().ok)
        report = quillon.unpack(self.archive, self.destination)
        self.assertEqual(report.top_level_name, "site")
        self.assertFalse(os.path.exists(os.path.join(self.destination, "site", "assets")))
        quillon.pack(self.site, self.archive, empty_folders=True)
        quillon.unpack(self.archive, self.destination)
        self.assertTrue(os.path.isdir(os.path.join(self.destination, "site", "assets")))
        with open(os.path.join(self.destination, "site", "index.html"), "rb") as page:
            self.assertEqual(page.read(), b"<html>hello</html>\n")

    def test_errors_are_exceptions_with_the_report(self):
        os.remove(os.path.join(self.site, "project.json"))
        with self.assertRaises(quillon.QuillonError) as caught:
            quillon.pack(self.site, self.archive)
        self.assertEqual(caught.exception.result, quillon.NOT_A_PROJECT)
        self.assertIn("project.json", str(caught.exception))
        self.assertTrue(quillon.pack(self.site, self.archive, require_project=False).ok)
        with self.assertRaises(quillon.QuillonError) as caught:
            quillon.open(os.path.join(self.tmp, "missing.zip"))
        self.assertEqual(caught.exception.result, quillon.CANNOT_OPEN)

    @unittest.skipIf(os.name == "nt" or (hasattr(os, "geteuid") and os.geteuid() == 0),
                     "permissions do not keep this user out")
    def test_report_names_an_unreadable_file(self):
        secret = os.path.join(self.site, "secret.txt")
        with open(secret, "w") as out:
            out.write("secret")
        os.chmod(secret, 0)
        with self.assertRaises(quillon.QuillonError) as caught:
            quillon.pack(self.site, self.archive)
        error = caught.exception
        self.assertEqual(error.result, quillon.INCOMPLETE)
        [item] = error.report.items
        self.assertEqual(item.entry_name, "site/secret.txt")
        self.assertEqual(item.message, "cannot open or create the file: permission denied")
        self.assertEqual(error.report.entries_done, 3)

    def test_progress_within_a_large_file_and_cancel(self):
        site = make_project(os.path.join(self.tmp, "large"), large=True)
        seen = []
        quillon.pack(site, self.archive, progress=lambda p: seen.append((p.current_name, p.entry_bytes_done)))
        within = {done for name, done in seen if name == "site/big.bin" and 0 < done < 4 << 20}
        self.assertGreaterEqual(len(within), 2)

        with open(self.archive, "rb") as packed:
            earlier = packed.read()
        with self.assertRaises(quillon.Cancelled):
            quillon.pack(site, self.archive, progress=lambda p: p.entry_bytes_done == 0)
        with open(self.archive, "rb") as kept:
            self.assertEqual(kept.read(), earlier)
        self.assertEqual(sorted(os.listdir(self.tmp)), ["large", "site", "site.zip"])

        with self.assertRaises(quillon.Cancelled):
            quillon.unpack(self.archive, self.destination,
                           progress=lambda p: p.current_name != "site/index.html")
        self.assertTrue(os.path.exists(os.path.join(self.destination, "site", "index.html")))
        self.assertFalse(os.path.exists(os.path.join(self.destination, "site", "project.json")))

        def fail(progress):
            raise RuntimeError("host gave up")
        with self.assertRaises(RuntimeError):
            quillon.pack(site, self.archive, progress=fail)

    def test_memory_selection_and_overwrite(self):
        quillon.pack(self.site, self.archive)
        with open(self.archive, "rb") as packed:
            data = packed.read()
        with quillon.open(data) as archive:
            self.assertEqual(len(archive), 4)
            self.assertEqual(archive.read(3), b"body { margin: 0 }\n")
        report = quillon.unpack(data, self.destination, include=["css/"])
        self.assertEqual(report.entries_done, 1)
        self.assertFalse(os.path.exists(os.path.join(self.destination, "site", "index.html")))

        quillon.unpack(data, self.destination, select=lambda entry: entry.name.endswith(".html"))
        page = os.path.join(self.destination, "site", "index.html")
        with open(page, "w") as out:
            out.write("edited")
        # Keeping what is there is what was asked: no exception, and the report lists it.
        report = quillon.unpack(data, self.destination, overwrite="keep")
        self.assertEqual(report.result, quillon.INCOMPLETE)
        self.assertIn(page, report.kept)
        self.assertEqual(report.entries_done, 2)
        with open(page, "rb") as current:
            self.assertEqual(current.read(), b"edited")
        asked = []

        def ask(path, entry):
            asked.append(entry.name)
            return "replace" if entry.name == "site/index.html" else "keep"
        report = quillon.unpack(data, self.destination, overwrite=ask)
        self.assertIn("site/index.html", asked)
        self.assertNotIn(page, report.kept)
        self.assertIn(os.path.join(self.destination, "site", "css", "main.css"), report.kept)
        with open(page, "rb") as current:
            self.assertEqual(current.read(), b"<html>hello</html>\n")

    def test_damaged_entry(self):
        archive = os.path.join(self.tmp, "bad.zip")
        with zipfile.ZipFile(archive, "w") as out:
            out.writestr("good.txt", b"good\n")
            out.writestr("bad.txt", b"x" * 1000, compress_type=zipfile.ZIP_DEFLATED)
        with open(archive, "r+b") as raw:
            data = bytearray(raw.read())
            at = data.find(b"bad.txt") + len(b"bad.txt")  # the local header's name, then the data
            data[at] = 0x07  # a reserved block type
            raw.seek(0)
            raw.write(data)
        with self.assertRaises(quillon.QuillonError) as caught:
            quillon.unpack(archive, self.destination)
        [item] = caught.exception.report.items
        self.assertEqual(item.entry_name, "bad.txt")
        self.assertEqual(item.result, quillon.DATA_FAILED)
        self.assertEqual(item.message, quillon.result_text(quillon.DATA_FAILED))

    def test_damaged_stream_is_worded_with_the_decoders_reason(self):
        archive = os.path.join(self.tmp, "cut.zip")
        text = b"".join(b"line %d of a text that bzip2 packs\n" % i for i in range(500))
        with zipfile.ZipFile(archive, "w") as out:
            out.writestr("cut.txt", text, compress_type=zipfile.ZIP_BZIP2)
        with zipfile.ZipFile(archive) as made:
            info, directory = made.getinfo("cut.txt"), made.start_dir
        with open(archive, "r+b") as raw:  # the stream ends halfway: both headers say so
            for size_at in (info.header_offset + 18, directory + 20):
                raw.seek(size_at)
                raw.write(struct.pack("<I", info.compress_size // 2))
        with quillon.open(archive) as opened:
            for name, read in (("read", lambda: opened.read("cut.txt")),
                               ("open", lambda: opened.open("cut.txt").read())):
                with self.subTest(name):
                    with self.assertRaises(quillon.BadArchiveError) as caught:
                        read()
                    self.assertIn("bzip2", str(caught.exception))
                    self.assertIn("cut.txt", str(caught.exception))
            with self.assertRaises(quillon.QuillonError) as caught:
                opened.extract("cut.txt", self.destination)
            self.assertIn("bzip2", str(caught.exception))
        with self.assertRaises(quillon.QuillonError) as caught:
            quillon.unpack(archive, self.destination)
        [item] = caught.exception.report.items
        self.assertEqual(item.result, quillon.DATA_FAILED)
        self.assertTrue(item.message.startswith("the data is damaged (bzip2: "), item.message)

    @unittest.skipUnless(shutil.which("zip"), "Info-ZIP zip is not installed")
    def test_wrong_password(self):
        archive = os.path.join(self.tmp, "locked.zip")
        subprocess.run(["zip", "-q", "-P", "right", archive, "index.html"], cwd=self.site, check=True)
        with self.assertRaises(quillon.QuillonError) as caught:
            quillon.unpack(archive, self.destination, password="wrong")
        [item] = caught.exception.report.items
        self.assertEqual(item.entry_name, "index.html")
        self.assertIn(item.result, (quillon.BAD_PASSWORD, quillon.DATA_FAILED))
        self.assertTrue(item.message.startswith("encrypted: the password is wrong or missing"))
        report = quillon.unpack(archive, self.destination, password="right")
        self.assertEqual(report.entries_done, 1)
        self.assertTrue(item.encrypted)
        with quillon.open(archive, password="right") as opened:
            self.assertTrue(next(iter(opened)).encrypted)
            self.assertEqual(opened.read("index.html"), b"<html>hello</html>\n")

    def test_salvage_and_method_names(self):
        quillon.pack(self.site, self.archive)
        with open(self.archive, "r+b") as raw:
            raw.truncate(os.path.getsize(self.archive) - 60)
        with self.assertRaises(quillon.QuillonError):
            quillon.open(self.archive)
        with quillon.open(self.archive, salvage=True) as opened:
            self.assertTrue(opened.salvaged)
            self.assertEqual([quillon.method_name(entry.method) for entry in opened],
                             ["stored", "deflated", "deflated", "deflated"])
            self.assertEqual(opened.read("site/index.html"), b"<html>hello</html>\n")
        with self.assertRaises(quillon.QuillonError) as caught:
            quillon.unpack(self.archive, self.destination, salvage=True, include=["site/index.html", "nothing"])
        items = caught.exception.report.items
        self.assertEqual([item.result for item in items], [quillon.SALVAGED, quillon.NO_MATCH])
        self.assertEqual(items[1].entry_name, "nothing")
        self.assertEqual(quillon.method_name(12), "bzip2")
        self.assertTrue(quillon.path_matches("site/css", "site/css/main.css"))
        self.assertFalse(quillon.path_matches("/css", "site/css/main.css"))
        self.assertEqual(quillon.method_name(77), "")


if __name__ == "__main__":
    unittest.main()

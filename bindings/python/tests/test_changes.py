"""Packing again over an archive with reuse, deleting entries and setting the comment through the
module, each read back with zipfile; the link report codes and follow_links. Runs under pytest
(and unittest); QUILLON_C_LIBRARY names the library to test."""
import os
import shutil
import tempfile
import time
import unittest
import zipfile

import quillon

# Long enough ago that a re-pack trusts the files' times.
OLD = time.time() - 3600
FILES = {"project.json": b'{"name": "site"}\n', "index.html": b"<html>hello</html>\n" * 40,
         "css/main.css": b"body { margin: 0 }\n" * 30, "js/app.js": b"console.log(1);\n"}


def entries_of(path):
    """(name, CRC-32, compressed size, method, time) of each entry but the folder's own, whose
    time is the pack's, and each entry's bytes."""
    with zipfile.ZipFile(path) as archive:
        self_check = archive.testzip()
        infos = [i for i in archive.infolist() if i.filename != "site/"]
        return self_check, [(i.filename, i.CRC, i.compress_size, i.compress_type, i.date_time) for i in infos], \
            {i.filename: archive.read(i) for i in infos}


class ChangesTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.tmp)
        self.site = os.path.join(self.tmp, "site")
        for name, data in FILES.items():
            self.write(name, data)
        self.archive = os.path.join(self.tmp, "site.zip")

    def write(self, name, data, when=OLD):
        path = os.path.join(self.site, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(data)
        os.utime(path, (when, when))

    def test_reuse_takes_unchanged_files_and_writes_what_a_fresh_pack_writes(self):
        first = quillon.pack(self.site, self.archive, reuse=True)
        self.assertEqual((first.entries_reused, first.entries_compressed), (0, len(FILES)))
        self.write("index.html", b"<html>changed</html>\n", OLD + 60)
        again = quillon.pack(self.site, self.archive, reuse=True)
        self.assertEqual((again.entries_reused, again.entries_compressed), (len(FILES) - 1, 1))
        fresh = os.path.join(self.tmp, "fresh.zip")
        quillon.pack(self.site, fresh)
        self.assertEqual(entries_of(self.archive), entries_of(fresh))
        self.assertEqual(entries_of(self.archive)[2]["site/index.html"], b"<html>changed</html>\n")

        # Same size and time, other bytes: only the checksum sees it.
        self.write("js/app.js", b"console.log(2);\n")
        self.assertEqual(quillon.pack(self.site, self.archive, reuse=True).entries_reused, len(FILES))
        checked = quillon.pack(self.site, self.archive, reuse=True, checksum=True)
        self.assertEqual((checked.entries_reused, checked.entries_compressed), (len(FILES) - 1, 1))
        self.assertEqual(entries_of(self.archive)[2]["site/js/app.js"], b"console.log(2);\n")

    def test_no_archive_at_the_path_gives_a_fresh_pack_and_a_note(self):
        with open(self.archive, "wb") as out:
            out.write(b"not an archive")
        report = quillon.pack(self.site, self.archive, reuse=True)
        self.assertTrue(report.ok)
        self.assertEqual([item.result for item in report.items], [quillon.NOT_REUSED])
        self.assertEqual((report.entries_reused, report.entries_compressed), (0, len(FILES)))
        self.assertIsNone(entries_of(self.archive)[0])

    def test_delete_keeps_the_other_entries(self):
        quillon.pack(self.site, self.archive)
        _, before, _ = entries_of(self.archive)
        report = quillon.delete(self.archive, ["site/css", "*.js"])
        self.assertEqual(report.entries_done, 2)
        check, after, data = entries_of(self.archive)
        self.assertIsNone(check)
        self.assertEqual(after, [entry for entry in before if entry[0] not in ("site/css/main.css", "site/js/app.js")])
        self.assertEqual(data["site/index.html"], FILES["index.html"])
        with self.assertRaises(quillon.QuillonError) as caught:
            quillon.delete(self.archive, ["site/none.txt", "site/index.html"])
        self.assertEqual([item.result for item in caught.exception.report.items], [quillon.NO_MATCH])
        self.assertNotIn("site/index.html", [entry[0] for entry in entries_of(self.archive)[1]])

    def test_set_comment_is_read_by_zipfile(self):
        quillon.pack(self.site, self.archive)
        _, before, _ = entries_of(self.archive)
        for comment in ("caf\u00e9 notes", b"bytes", ""):
            quillon.set_comment(self.archive, comment)
            expected = comment if isinstance(comment, bytes) else comment.encode("utf-8")
            with zipfile.ZipFile(self.archive) as archive:
                self.assertEqual(archive.comment, expected)
            with quillon.open(self.archive) as archive:
                self.assertEqual(archive.comment, expected)
            self.assertEqual(entries_of(self.archive)[1], before)
        with self.assertRaises(quillon.QuillonError) as caught:
            quillon.set_comment(self.archive, "x" * 65536)
        self.assertEqual(caught.exception.result, quillon.INVALID_ARGUMENT)

    @unittest.skipUnless(hasattr(os, "symlink") and os.name != "nt", "symbolic links")
    def test_links_leading_out_are_reported_unless_followed(self):
        outside = os.path.join(self.tmp, "outside")
        os.makedirs(outside)
        with open(os.path.join(outside, "shared.txt"), "wb") as out:
            out.write(b"shared\n")
        os.symlink(outside, os.path.join(self.site, "shared"))
        os.symlink(os.path.join(self.tmp, "nothing"), os.path.join(self.site, "dangling"))
        with self.assertRaises(quillon.QuillonError) as caught:
            quillon.pack(self.site, self.archive)
        self.assertEqual(caught.exception.result, quillon.INCOMPLETE)
        self.assertEqual(sorted(item.result for item in caught.exception.report.items),
                         [quillon.LINK_OUTSIDE, quillon.LINK_DANGLING])
        with self.assertRaises(quillon.QuillonError) as caught:
            quillon.pack(self.site, self.archive, follow_links=True)
        self.assertEqual([item.result for item in caught.exception.report.items], [quillon.LINK_DANGLING])
        self.assertEqual(entries_of(self.archive)[2]["site/shared/shared.txt"], b"shared\n")


if __name__ == "__main__":
    unittest.main()

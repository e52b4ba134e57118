"""quillon pack as people reach for it: any folder (or only a project with --project), levels,
storing what does not shrink, the contents of a folder at the root with a first stored entry,
and entries in name order; every archive read whole by the peers."""
import os
import subprocess
import sys
import zipfile

import cli_support as cli

# A folder with text that deflates well, bytes that do not, and a kind that is compressed already.
FILES = {
    "notes.txt": b"the quick brown fox jumps over the lazy dog\n" * 200,
    "noise.bin": os.urandom(5000),
    "photo.jpg": b"not really a photo, but named as one " * 40,
    "b/two.txt": b"two\n" * 50,
    "a/one.txt": b"one\n" * 50,
}


class PackChoicesTest(cli.TempDirTest):
    def setUp(self):
        super().setUp()
        self.folder = cli.make_project(self.tmp, name="doc", files=FILES)
        self.archive = os.path.join(self.tmp, "doc.zip")

    def pack(self, *options, archive=None, code=cli.EXIT_OK):
        archive = archive or self.archive
        # A fixed time, so that the folder entry's time does not differ between two packs.
        result = cli.run("pack", "-q", *options, cli.path_argument(self.folder), cli.path_argument(archive),
                         env={"SOURCE_DATE_EPOCH": "1700000000"})
        self.assertEqual(result.returncode, code, result.stderr)
        return result

    def infos(self, archive=None):
        with zipfile.ZipFile(archive or self.archive) as packed:
            return {info.filename: info for info in packed.infolist()}

    def test_any_folder_packs_and_project_asks_for_project_json(self):
        self.pack()
        self.assertEqual(cli.peers_reject(self.archive), {})
        self.assertIn("doc/notes.txt", self.infos())
        os.remove(self.archive)
        result = self.pack("--project", code=cli.EXIT_CANNOT_READ)
        self.assertIn("project.json", result.stderr)
        self.assertFalse(os.path.exists(self.archive))
        with open(os.path.join(self.folder, "project.json"), "w") as marker:
            marker.write("{}\n")
        self.pack("--project")

    def test_every_level_round_trips_is_deterministic_and_peers_read_it(self):
        sizes = {}
        for level in range(10):
            with self.subTest(level=level):
                archives = [os.path.join(self.tmp, f"l{level}-j{threads}.zip") for threads in (1, 3)]
                self.pack(f"-{level}", "-j", "1", archive=archives[0])
                self.pack("--level", str(level), "-j3", archive=archives[1])
                with open(archives[0], "rb") as one, open(archives[1], "rb") as three:
                    self.assertEqual(one.read(), three.read())
                self.assertEqual(cli.peers_reject(archives[0]), {})
                with zipfile.ZipFile(archives[0]) as packed:
                    self.assertEqual(packed.read("doc/notes.txt"), FILES["notes.txt"])
                    notes = packed.getinfo("doc/notes.txt")
                    self.assertEqual(notes.compress_type, zipfile.ZIP_STORED if level == 0 else zipfile.ZIP_DEFLATED)
                    sizes[level] = notes.compress_size
        self.assertEqual(sizes[0], len(FILES["notes.txt"]))
        self.assertLessEqual(sizes[9], sizes[8])
        with open(os.path.join(self.tmp, "l8-j1.zip"), "rb") as level8:
            self.pack()
            with open(self.archive, "rb") as default:
                self.assertEqual(default.read(), level8.read(), "-8 is the default")

    def test_bad_levels_are_usage_errors(self):
        for arguments in (["--level", "10"], ["--level", "x"], ["--level"]):
            with self.subTest(arguments=arguments):
                self.pack(*arguments, code=cli.EXIT_USAGE)

    def test_what_does_not_shrink_is_stored(self):
        self.pack("--store", "a/", "-j", "2")
        infos = self.infos()
        stored = {name for name, info in infos.items() if info.compress_type == zipfile.ZIP_STORED}
        # noise.bin does not shrink, photo.jpg is on the default list, a/ was asked for.
        self.assertEqual(stored, {"doc/", "doc/noise.bin", "doc/photo.jpg", "doc/a/one.txt"})
        self.assertEqual(infos["doc/noise.bin"].compress_size, len(FILES["noise.bin"]))
        self.assertEqual(cli.peers_reject(self.archive), {})

    def test_entries_come_in_name_order(self):
        self.pack()
        with zipfile.ZipFile(self.archive) as packed:
            self.assertEqual(packed.namelist(), ["doc/", "doc/noise.bin", "doc/notes.txt", "doc/photo.jpg",
                                                 "doc/a/one.txt", "doc/b/two.txt"])

    def test_contents_and_first_make_an_epub_that_zipfile_accepts(self):
        book = cli.make_project(self.tmp, name="book", files={
            "META-INF/container.xml": b'<?xml version="1.0"?><container/>\n',
            "OEBPS/chapter.xhtml": b"<html><body><p>Once upon a time</p></body></html>\n" * 20,
            "mimetype": b"application/epub+zip",
        })
        epub = os.path.join(self.tmp, "book.epub")
        result = cli.run("pack", "-q", "--contents", "--first", "mimetype", cli.path_argument(book),
                         cli.path_argument(epub))
        self.assertEqual(result.returncode, cli.EXIT_OK, result.stderr)
        with zipfile.ZipFile(epub) as packed:
            first = packed.infolist()[0]
            self.assertEqual((first.filename, first.compress_type, first.extra), ("mimetype", zipfile.ZIP_STORED, b""))
            self.assertEqual(packed.read("mimetype"), b"application/epub+zip")
            self.assertIsNone(packed.testzip())
            self.assertEqual(sorted(packed.namelist()), ["META-INF/container.xml", "OEBPS/chapter.xhtml", "mimetype"])
        # The EPUB rule: "mimetype" at byte 30 of the file, no extra field in its local header.
        with open(epub, "rb") as raw:
            header = raw.read(38)
        self.assertEqual((header[30:], header[28:30]), (b"mimetype", b"\0\0"))
        self.assertEqual(cli.peers_reject(epub), {})

    def test_first_must_name_a_file_in_the_folder(self):
        result = self.pack("--first", "missing.txt", code=cli.EXIT_USAGE)
        self.assertIn("missing.txt", result.stderr)
        self.assertFalse(os.path.exists(self.archive))

    def test_docx_unpacked_and_repacked_with_contents_opens(self):
        docx_python = next((python for python in (sys.executable, "/usr/bin/python3")
                            if os.path.exists(python) and
                            subprocess.run([python, "-c", "import docx"], capture_output=True).returncode == 0), None)
        if docx_python is None:
            self.skipTest("python-docx is not installed (Debian: python3-docx)")
        original = os.path.join(self.tmp, "letter.docx")
        subprocess.run([docx_python, "-c", "import sys, docx; d = docx.Document(); d.add_paragraph('Dear reader');"
                        " d.save(sys.argv[1])", original], check=True)
        unpacked = os.path.join(self.tmp, "letter")
        self.assertEqual(cli.run("unpack", "-q", cli.path_argument(original), "-d",
                                 cli.path_argument(unpacked)).returncode, cli.EXIT_OK)
        repacked = os.path.join(self.tmp, "again.docx")
        result = cli.run("pack", "-q", "--contents", cli.path_argument(unpacked), cli.path_argument(repacked))
        self.assertEqual(result.returncode, cli.EXIT_OK, result.stderr)
        opened = subprocess.run([docx_python, "-c", "import sys, docx; print(docx.Document(sys.argv[1]).paragraphs[0].text)",
                                 repacked], capture_output=True, text=True)
        self.assertEqual(opened.stdout, "Dear reader\n", opened.stderr)


if __name__ == "__main__":
    cli.main()

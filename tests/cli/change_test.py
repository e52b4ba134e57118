"""quillon pack over its own archive reuses unchanged entries and says so; quillon delete and
quillon comment change an archive in place, keep every other byte, are read back by the peers,
and leave the archive as it was when they fail."""
import json
import os
import subprocess
import time
import zipfile

import cli_support as cli

# Long enough ago that the files' times can be trusted by a re-pack.
OLD = time.time() - 3600


class ChangeTest(cli.TempDirTest):
    def setUp(self):
        super().setUp()
        self.folder = cli.make_project(self.tmp)
        for base, _, names in os.walk(self.folder):
            for name in names:
                os.utime(os.path.join(base, name), (OLD, OLD))
        self.archive = os.path.join(self.tmp, "site.zip")

    def quillon(self, *arguments, expect=cli.EXIT_OK, stdin=None):
        result = cli.run(*arguments, stdin=stdin)
        self.assertEqual(result.returncode, expect, result.stderr)
        return result

    def pack(self, *options):
        return self.quillon("pack", *options, cli.path_argument(self.folder), cli.path_argument(self.archive))

    def peers_test(self):
        with zipfile.ZipFile(self.archive) as archive:
            self.assertIsNone(archive.testzip())
        if cli.have("unzip"):
            self.assertEqual(subprocess.run(["unzip", "-tq", self.archive], capture_output=True).returncode, 0)
        if cli.have("7zz"):
            self.assertEqual(subprocess.run(["7zz", "t", self.archive], capture_output=True).returncode, 0)

    def test_repack_says_what_it_reused(self):
        files = len(cli.PROJECT_FILES)
        self.assertIn(f"(0 reused, {files} compressed)", self.pack().stderr)
        self.assertIn(f"({files} reused, 0 compressed)", self.pack().stderr)
        with open(os.path.join(self.folder, "index.html"), "ab") as out:
            out.write(b"more")
        os.utime(os.path.join(self.folder, "index.html"), (OLD + 10, OLD + 10))
        self.assertIn(f"({files - 1} reused, 1 compressed)", self.pack().stderr)
        self.assertNotIn("reused", self.pack("--no-reuse").stderr)
        self.assertIn(f"({files} reused, 0 compressed)", self.pack("--checksum").stderr)
        self.quillon("pack", "--no-reuse", "--checksum", self.folder, expect=cli.EXIT_USAGE)
        with open(self.archive, "wb") as out:
            out.write(b"not an archive")
        result = self.pack()
        self.assertIn("cannot be read as an archive, or is damaged; every file was compressed afresh", result.stderr)
        self.peers_test()

    def test_pack_json_gives_the_entries_the_problems_and_the_counts(self):
        with open(os.path.join(self.folder, "photo.png"), "wb") as out:
            out.write(os.urandom(2000))
        os.utime(os.path.join(self.folder, "photo.png"), (OLD, OLD))
        os.symlink(os.path.join(self.tmp, "nothing"), os.path.join(self.folder, "dangling"))
        files = len(cli.PROJECT_FILES) + 1
        for reused in (0, files):
            result = self.quillon("pack", "--json", cli.path_argument(self.folder), cli.path_argument(self.archive),
                                  expect=cli.EXIT_WARNING)
            document = json.loads(result.stdout)
            with zipfile.ZipFile(self.archive) as archive:
                infos = archive.infolist()
            self.assertEqual([entry["name"] for entry in document["entries"]], [info.filename for info in infos])
            for entry, info in zip(document["entries"], infos):
                self.assertEqual((entry["size"], entry["compressed_size"]), (info.file_size, info.compress_size))
                self.assertEqual(entry["method"], "stored" if info.compress_type == zipfile.ZIP_STORED else "deflated")
                self.assertEqual(entry["folder"], info.is_dir())
            stored = sum(1 for info in infos if not info.is_dir() and info.compress_type == zipfile.ZIP_STORED)
            self.assertEqual((document["packed"], document["reused"], document["compressed"], document["stored"]),
                             (files, reused, files - reused, stored))
            self.assertEqual([problem["kind"] for problem in document["problems"]], ["link not followed"])
            self.assertTrue(document["problems"][0]["path"].endswith("/dangling"))
        self.quillon("pack", "--json", self.folder, "-", expect=cli.EXIT_USAGE)

    def test_delete_removes_what_the_patterns_select(self):
        self.pack()
        result = self.quillon("delete", self.archive, "site/css", "*.js", "site/none.txt", expect=cli.EXIT_NO_MATCH)
        self.assertIn("site/none.txt: no entry matches this name or pattern", result.stderr)
        self.assertIn("deleted 3 entries", result.stderr)
        with zipfile.ZipFile(self.archive) as archive:
            names = archive.namelist()
        self.assertEqual(sorted(names), sorted(["site/", "site/project.json", "site/index.html", "site/empty.txt",
                                                 "site/caf\u00e9/cr\u00e8me.txt"]))
        self.peers_test()
        before = open(self.archive, "rb").read()
        self.quillon("delete", self.archive, "nothing", expect=cli.EXIT_NO_MATCH)
        self.assertEqual(open(self.archive, "rb").read(), before)
        self.quillon("delete", os.path.join(self.tmp, "none.zip"), "x", expect=cli.EXIT_NOT_FOUND)

    def test_comment_is_set_shown_and_listed(self):
        self.pack()
        self.assertEqual(self.quillon("comment", self.archive).stdout, "")
        self.quillon("comment", self.archive, "first line\nsecond")
        self.assertEqual(self.quillon("comment", self.archive).stdout, "first line\nsecond\n")
        with zipfile.ZipFile(self.archive) as archive:
            self.assertEqual(archive.comment, b"first line\nsecond")
        self.quillon("comment", self.archive, "-", stdin="from standard input\n")
        listed = json.loads(self.quillon("list", "--json", self.archive).stdout)
        self.assertEqual(listed["comment"], "from standard input")
        self.assertIn("Comment: from standard input", self.quillon("list", self.archive).stdout)
        if cli.have("unzip"):
            shown = subprocess.run(["unzip", "-z", self.archive], capture_output=True, text=True).stdout
            self.assertIn("from standard input", shown)
        self.peers_test()
        self.quillon("comment", self.archive, "")
        with zipfile.ZipFile(self.archive) as archive:
            self.assertEqual(archive.comment, b"")
        self.quillon("comment", self.archive, "x" * 65536, expect=cli.EXIT_USAGE)

    def test_damaged_archive_is_left_as_it_was(self):
        self.pack()
        data = bytearray(open(self.archive, "rb").read())
        data[0:4] = b"XXXX"  # the first local header's signature
        with open(self.archive, "wb") as out:
            out.write(data)
        self.quillon("comment", self.archive, "x", expect=cli.EXIT_BAD_ARCHIVE)
        self.quillon("delete", self.archive, "site/index.html", expect=cli.EXIT_BAD_ARCHIVE)
        self.assertEqual(open(self.archive, "rb").read(), bytes(data))
        self.assertEqual([name for name in os.listdir(self.tmp) if "partial" in name], [])


if __name__ == "__main__":
    cli.main()

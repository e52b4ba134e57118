"""quillon unpack with member names and patterns unpacks only what they select, and names each
one that selects nothing (exit 11); quillon cat writes one entry's bytes, exactly, to standard
output and every word to standard error."""
import os
import shutil
import subprocess
import zipfile

import cli_support as cli

EXIT_UNSUPPORTED = 81
# Bytes a text-mode stream would change: line ends of both kinds, a NUL, Ctrl-Z, high bytes.
BINARY = bytes(range(256)) + b"\r\n\n\r\x1a\x00" * 100


class SelectionTest(cli.TempDirTest):
    def setUp(self):
        super().setUp()
        files = dict(cli.PROJECT_FILES)
        files["assets/logo.bin"] = BINARY
        self.folder = cli.make_project(self.tmp, files=files)
        self.files = files
        self.archive = os.path.join(self.tmp, "site.zip")
        result = cli.run("pack", "-q", self.folder, self.archive)
        self.assertEqual(result.returncode, cli.EXIT_OK, result.stderr)
        self.dest = os.path.join(self.tmp, "dest")

    def unpack(self, *members):
        shutil.rmtree(self.dest, ignore_errors=True)
        return cli.run("unpack", self.archive, *members, "-d", self.dest)

    def test_members_and_patterns_select_entries(self):
        cases = [  # (members and patterns, the files unpacked below site/)
            (["site/index.html"], {"index.html"}),
            (["site/css"], {"css/main.css", "css/print/paper.css"}),
            (["site/css/"], {"css/main.css", "css/print/paper.css"}),
            (["*.css"], {"css/main.css", "css/print/paper.css"}),
            (["site/**/paper.css", "site/js/app.js"], {"css/print/paper.css", "js/app.js"}),
            (["site/caf\u00e9"], {"caf\u00e9/cr\u00e8me.txt"}),
            (["site"], set(self.files)),
        ]
        for members, expected in cases:
            with self.subTest(members=members):
                result = self.unpack(*members)
                self.assertEqual(result.returncode, cli.EXIT_OK, result.stderr)
                self.assertEqual(result.stdout, "site\n")
                self.assertEqual(set(cli.tree_of(os.path.join(self.dest, "site"))), expected)
                self.assertIn(f"unpacked {len(expected) + (1 if members == ['site'] else 0)}", result.stderr)

    def test_a_member_that_selects_nothing_is_named_with_exit_11(self):
        result = self.unpack("site/index.html", "site/missing.txt", "*.pdf")
        self.assertEqual(result.returncode, cli.EXIT_NO_MATCH, result.stderr)
        self.assertIn("site/missing.txt: no entry matches this name or pattern", result.stderr)
        self.assertIn("*.pdf: no entry matches this name or pattern", result.stderr)
        self.assertEqual(cli.tree_of(self.dest), {"site/index.html": self.files["index.html"]})
        result = self.unpack("nothing")
        self.assertEqual(result.returncode, cli.EXIT_NO_MATCH, result.stderr)
        self.assertEqual(result.stdout, "")
        self.assertEqual(cli.tree_of(self.dest), {})

    def cat(self, member, stdin=None, archive=None):
        """Runs quillon cat; returns (exit code, stdout bytes, stderr text)."""
        result = subprocess.run([cli.QUILLON, "cat", archive or self.archive, member, *(
            ["--password-stdin"] if stdin is not None else [])], input=stdin,
            stdin=None if stdin is not None else subprocess.DEVNULL, capture_output=True, timeout=120)
        return result.returncode, result.stdout, result.stderr.decode()

    def test_cat_writes_the_bytes_exactly(self):
        for name, data in (("site/assets/logo.bin", BINARY), ("site/empty.txt", b""),
                           ("site/caf\u00e9/cr\u00e8me.txt", self.files["caf\u00e9/cr\u00e8me.txt"])):
            with self.subTest(name=name):
                code, out, err = self.cat(name)
                self.assertEqual(code, cli.EXIT_OK, err)
                self.assertEqual(out, data)
                self.assertEqual(err, "")

    def test_cat_refuses_folders_and_missing_members_in_words(self):
        cases = [("site/", "is a folder entry"), ("site/nothing.txt", "no entry of that name"),
                 ("index.html", "no entry of that name")]
        for member, words in cases:
            with self.subTest(member=member):
                code, out, err = self.cat(member)
                self.assertEqual(code, cli.EXIT_NO_MATCH, err)
                self.assertEqual(out, b"")
                self.assertIn(member + ": " + words, err)
        code, _, err = self.cat("x", archive=os.path.join(self.tmp, "none.zip"))
        self.assertEqual(code, cli.EXIT_NOT_FOUND, err)

    def test_cat_of_a_damaged_or_unreadable_entry_fails_in_words(self):
        damaged = os.path.join(self.tmp, "damaged.zip")
        with zipfile.ZipFile(damaged, "w") as out:
            out.writestr("bad.txt", b"x" * 5000, compress_type=zipfile.ZIP_DEFLATED)
            out.writestr("other.ppmd", b"y" * 100, compress_type=zipfile.ZIP_STORED)
        with open(damaged, "r+b") as raw:
            data = bytearray(raw.read())
            at = data.find(b"bad.txt") + len(b"bad.txt")
            data[at] = 0x07  # a reserved deflate block type
            for record, method_at in ((b"PK\x03\x04", 8), (b"PK\x01\x02", 10)):  # other.ppmd: PPMd (98)
                at = data.find(record, data.find(record) + 1) + method_at
                data[at:at + 2] = b"\x62\x00"
            raw.seek(0)
            raw.write(data)
        code, _, err = self.cat("bad.txt", archive=damaged)
        self.assertEqual(code, cli.EXIT_DAMAGED, err)
        self.assertIn("bad.txt: the data is damaged", err)
        code, out, err = self.cat("other.ppmd", archive=damaged)
        self.assertEqual(code, EXIT_UNSUPPORTED, err)
        self.assertEqual(out, b"")
        self.assertIn("other.ppmd: compressed with method 98 (PPMd), which Quillon does not read", err)

    def test_cat_reads_an_encrypted_entry_with_the_password(self):
        if not cli.have("zip"):
            self.skipTest("zip is not installed")
        secret = os.path.join(self.tmp, "secret.zip")
        subprocess.run(["zip", "-q", "-P", "pw", secret, "index.html"], cwd=self.folder, check=True)
        code, out, err = self.cat("index.html", stdin=b"pw\n", archive=secret)
        self.assertEqual(code, cli.EXIT_OK, err)
        self.assertEqual(out, self.files["index.html"])
        code, out, err = self.cat("index.html", archive=secret)
        self.assertEqual(code, cli.EXIT_BAD_PASSWORD, err)
        self.assertIn("password", err)


if __name__ == "__main__":
    cli.main()

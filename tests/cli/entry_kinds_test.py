"""Entries other writers make: every one is listed, folders marked only by their name unpack as
folders, legacy names stay apart, a name is never cut, and what Quillon does not read is named
as such (exit 81), not called damaged."""
import json
import os
import subprocess
import zipfile

import cli_support as cli

EXIT_UNSUPPORTED = 81
TEXT = b"".join(b"Line %d of an entry that compresses well.\n" % i for i in range(200))


def write_zip(path, entries):
    """entries: (name, data, method, host, external attributes); names given as bytes are stored
    as they are, without the UTF-8 flag."""
    # zipfile marks every non-ASCII name as UTF-8: it writes an ASCII placeholder of the same
    # length (its high bytes replaced by a letter of its own), then the real bytes replace it.
    placeholders = {}
    with zipfile.ZipFile(path, "w") as archive:
        for number, (name, data, method, host, external) in enumerate(entries):
            if isinstance(name, bytes):
                placeholder = bytes(ord("A") + number if byte >= 0x80 else byte for byte in name)
                placeholders[placeholder] = name
                name = placeholder.decode("ascii")
            info = zipfile.ZipInfo(name, (2020, 6, 15, 12, 34, 56))
            info.create_system, info.external_attr, info.compress_type = host, external, method
            archive.writestr(info, data)
    if placeholders:
        with open(path, "rb") as handle:
            content = handle.read()
        for placeholder, name in placeholders.items():
            content = content.replace(placeholder, name)
        with open(path, "wb") as handle:
            handle.write(content)


UNIX_FILE = 0o100644 << 16
UNIX, DOS = 3, 0


class EntryKindsTest(cli.TempDirTest):
    def setUp(self):
        super().setUp()
        self.archive = os.path.join(self.tmp, "kinds.zip")
        self.dest = os.path.join(self.tmp, "dest")

    def unpack(self):
        return cli.run("unpack", self.archive, "-d", self.dest)

    def test_other_methods_are_listed_and_named_not_damaged(self):
        write_zip(self.archive, [("pkg/bzip2.txt", TEXT, zipfile.ZIP_BZIP2, UNIX, UNIX_FILE),
                                 ("pkg/lzma.txt", TEXT, zipfile.ZIP_LZMA, UNIX, UNIX_FILE),
                                 ("pkg/plain.txt", TEXT, zipfile.ZIP_DEFLATED, UNIX, UNIX_FILE)])
        listed = cli.run("list", self.archive)
        self.assertEqual(listed.returncode, cli.EXIT_OK, listed.stderr)
        self.assertIn("3 entries", listed.stdout)
        listing = json.loads(cli.run("list", "--json", self.archive).stdout)
        self.assertEqual([entry["method"] for entry in listing["entries"]], ["bzip2", "LZMA", "deflated"])

        for command in (["unpack", self.archive, "-d", self.dest], ["test", self.archive]):
            with self.subTest(command=command[0]):
                result = cli.run(*command)
                self.assertEqual(result.returncode, EXIT_UNSUPPORTED, result.stderr)
                self.assertIn("pkg/bzip2.txt: compressed with method 12 (bzip2), which Quillon does not read",
                              result.stderr)
                self.assertIn("pkg/lzma.txt: compressed with method 14 (LZMA), which Quillon does not read",
                              result.stderr)
                self.assertNotIn("damaged", result.stderr)
        self.assertEqual(cli.tree_of(self.dest), {"pkg/plain.txt": TEXT})

    def test_archive_of_one_bzip2_entry_gives_no_top_level_name(self):
        # Nothing was unpacked, so there is no folder for a script to go into.
        write_zip(self.archive, [("only/one.txt", TEXT, zipfile.ZIP_BZIP2, UNIX, UNIX_FILE)])
        self.assertIn("1 entry", cli.run("list", self.archive).stdout)
        result = self.unpack()
        self.assertEqual(result.returncode, EXIT_UNSUPPORTED, result.stderr)
        self.assertEqual(result.stdout, "")

    def test_aes_is_named(self):
        if not cli.have("7zz"):
            self.skipTest("7zz is not installed")
        source = os.path.join(self.tmp, "secret.txt")
        with open(source, "wb") as out:
            out.write(TEXT)
        subprocess.run(["7zz", "a", "-tzip", "-psecret", "-mem=AES256", self.archive, "secret.txt"],
                       cwd=self.tmp, check=True, capture_output=True)
        listing = json.loads(cli.run("list", "--json", self.archive).stdout)
        self.assertEqual(listing["entries"][0]["method"], "AES")
        self.assertTrue(listing["entries"][0]["encrypted"])
        result = cli.run("unpack", self.archive, "-d", self.dest, "--password-stdin", stdin="secret\n")
        self.assertEqual(result.returncode, EXIT_UNSUPPORTED, result.stderr)
        self.assertIn("secret.txt: encrypted with AES, which Quillon does not read", result.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.dest, "secret.txt")))

    def test_folders_marked_only_by_their_name_unpack_cleanly(self):
        # As Go's and Java's writers make them: MS-DOS host, attributes 0; jar deflates META-INF/.
        write_zip(self.archive, [("META-INF/", b"", zipfile.ZIP_DEFLATED, DOS, 0),
                                 ("app/", b"", zipfile.ZIP_STORED, DOS, 0),
                                 ("app/main.txt", TEXT, zipfile.ZIP_DEFLATED, DOS, 0)])
        result = self.unpack()
        self.assertEqual(result.returncode, cli.EXIT_OK, result.stderr)
        self.assertEqual(result.stdout, "META-INF\n")
        self.assertTrue(os.path.isdir(os.path.join(self.dest, "META-INF")))
        self.assertEqual(cli.tree_of(self.dest), {"app/main.txt": TEXT})
        self.assertIn("d------  META-INF/", cli.run("list", self.archive).stdout)

    def test_folder_that_cannot_be_made_is_reported(self):
        write_zip(self.archive, [("taken/", b"", zipfile.ZIP_STORED, UNIX, 0o40755 << 16)])
        os.makedirs(self.dest)
        with open(os.path.join(self.dest, "taken"), "wb") as out:
            out.write(b"a file in the way")
        result = self.unpack()
        self.assertEqual(result.returncode, cli.EXIT_WARNING, result.stderr)
        self.assertIn("taken/: cannot create the folder: a file of that name is in the way", result.stderr)

    def test_legacy_names_stay_apart(self):
        write_zip(self.archive, [(b"caf\x82.txt", b"e acute", zipfile.ZIP_STORED, DOS, 0),
                                 (b"caf\x8a.txt", b"e grave", zipfile.ZIP_STORED, DOS, 0)])
        self.assertEqual([entry["name"] for entry in json.loads(cli.run("list", "--json", self.archive).stdout)["entries"]],
                         ["caf\u00e9.txt", "caf\u00e8.txt"])
        result = self.unpack()
        self.assertEqual(result.returncode, cli.EXIT_OK, result.stderr)
        self.assertEqual(cli.tree_of(self.dest), {"caf\u00e9.txt": b"e acute", "caf\u00e8.txt": b"e grave"})

    def test_names_are_never_cut(self):
        long_name = "d" * 150 + "/" + "n" * 150
        write_zip(self.archive, [("/" * 253 + "run.sh.txt", b"text", zipfile.ZIP_STORED, UNIX, UNIX_FILE),
                                 (long_name, b"long", zipfile.ZIP_STORED, UNIX, UNIX_FILE)])
        listed = cli.run("list", self.archive)
        self.assertEqual(listed.returncode, cli.EXIT_DAMAGED, listed.stderr)
        self.assertIn("run.sh.txt\n", listed.stdout)
        self.assertIn("entry 2: ", listed.stderr)
        self.assertIn("longer than 259 characters", listed.stderr)
        self.assertNotIn("d" * 150 + "/n", listed.stdout + listed.stderr)
        result = self.unpack()
        self.assertEqual(result.returncode, cli.EXIT_DAMAGED, result.stderr)
        self.assertEqual(cli.tree_of(self.dest), {"run.sh.txt": b"text"})


if __name__ == "__main__":
    cli.main()

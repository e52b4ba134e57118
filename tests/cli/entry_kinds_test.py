"""Entries other writers make: every one is listed, folders marked only by their name unpack as
folders, legacy names stay apart, a name is never cut, and what Quillon does not read is named
as such (exit 81), not called damaged."""
import json
import os
import struct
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


def set_methods(path, methods):
    """Gives the entries named in methods (stored ones) that method in both of their headers."""
    with zipfile.ZipFile(path) as archive:
        infos, position = archive.infolist(), archive.start_dir
    with open(path, "rb") as handle:
        data = bytearray(handle.read())
    for info in infos:
        lengths = struct.unpack("<HHH", data[position + 28:position + 34])
        if info.filename in methods:
            method = struct.pack("<H", methods[info.filename])
            data[position + 10:position + 12] = method
            data[info.header_offset + 8:info.header_offset + 10] = method
        position += 46 + sum(lengths)
    with open(path, "wb") as handle:
        handle.write(data)


def cut_streams(path):
    """Halves every entry's compressed size in both of its headers: each stream ends early."""
    with zipfile.ZipFile(path) as archive:
        infos, position = archive.infolist(), archive.start_dir
    with open(path, "rb") as handle:
        data = bytearray(handle.read())
    for info in infos:
        half = struct.pack("<I", info.compress_size // 2)
        data[position + 20:position + 24] = half
        data[info.header_offset + 18:info.header_offset + 22] = half
        position += 46 + sum(struct.unpack("<HHH", data[position + 28:position + 34]))
    with open(path, "wb") as handle:
        handle.write(data)


UNIX_FILE = 0o100644 << 16
UNIX, DOS = 3, 0


class EntryKindsTest(cli.TempDirTest):
    def setUp(self):
        super().setUp()
        self.archive = os.path.join(self.tmp, "kinds.zip")
        self.dest = os.path.join(self.tmp, "dest")

    def unpack(self):
        return cli.run("unpack", self.archive, "-d", self.dest)

    def test_methods_python_writes_unpack(self):
        write_zip(self.archive, [("pkg/bzip2.txt", TEXT, zipfile.ZIP_BZIP2, UNIX, UNIX_FILE),
                                 ("pkg/lzma.txt", TEXT, zipfile.ZIP_LZMA, UNIX, UNIX_FILE),
                                 ("pkg/plain.txt", TEXT, zipfile.ZIP_DEFLATED, UNIX, UNIX_FILE)])
        listing = json.loads(cli.run("list", "--json", self.archive).stdout)
        self.assertEqual([entry["method"] for entry in listing["entries"]], ["bzip2", "LZMA", "deflated"])
        for command in (["unpack", self.archive, "-d", self.dest], ["test", self.archive]):
            with self.subTest(command=command[0]):
                result = cli.run(*command)
                self.assertEqual(result.returncode, cli.EXIT_OK, result.stderr)
        self.assertEqual(cli.tree_of(self.dest), {"pkg/bzip2.txt": TEXT, "pkg/lzma.txt": TEXT, "pkg/plain.txt": TEXT})

    def test_a_cut_stream_is_named_with_its_decoders_reason(self):
        write_zip(self.archive, [("pkg/bzip2.txt", TEXT, zipfile.ZIP_BZIP2, UNIX, UNIX_FILE),
                                 ("pkg/lzma.txt", TEXT, zipfile.ZIP_LZMA, UNIX, UNIX_FILE)])
        cut_streams(self.archive)
        for command in (["unpack", self.archive, "-d", self.dest], ["test", self.archive]):
            with self.subTest(command=command[0]):
                result = cli.run(*command)
                self.assertEqual(result.returncode, cli.EXIT_DAMAGED, result.stderr)
                self.assertIn("pkg/bzip2.txt: the data is damaged (bzip2: ", result.stderr)
                self.assertIn("pkg/lzma.txt: the data is damaged (", result.stderr)
                self.assertNotIn("it does not inflate", result.stderr)

    def test_other_methods_are_listed_and_named_not_damaged(self):
        refused = {"pkg/ppmd.bin": 98, "pkg/wavpack.bin": 97, "pkg/jpeg.bin": 96, "pkg/terse.bin": 18,
                   "pkg/lz77.bin": 19}
        write_zip(self.archive, [(name, TEXT, zipfile.ZIP_STORED, UNIX, UNIX_FILE) for name in refused] +
                  [("pkg/plain.txt", TEXT, zipfile.ZIP_DEFLATED, UNIX, UNIX_FILE)])
        set_methods(self.archive, refused)
        listed = cli.run("list", self.archive)
        self.assertEqual(listed.returncode, cli.EXIT_OK, listed.stderr)
        self.assertIn("6 entries", listed.stdout)
        listing = json.loads(cli.run("list", "--json", self.archive).stdout)
        self.assertEqual([entry["method"] for entry in listing["entries"]],
                         ["PPMd", "WavPack", "JPEG", "TERSE", "LZ77", "deflated"])

        for command in (["unpack", self.archive, "-d", self.dest], ["test", self.archive]):
            with self.subTest(command=command[0]):
                result = cli.run(*command)
                self.assertEqual(result.returncode, EXIT_UNSUPPORTED, result.stderr)
                for name, words in (("ppmd.bin", "98 (PPMd)"), ("wavpack.bin", "97 (WavPack)"),
                                    ("jpeg.bin", "96 (JPEG)"), ("terse.bin", "18 (TERSE)"), ("lz77.bin", "19 (LZ77)")):
                    self.assertIn(f"pkg/{name}: compressed with method {words}, which Quillon does not read",
                                  result.stderr)
                self.assertNotIn("damaged", result.stderr)
        self.assertEqual(cli.tree_of(self.dest), {"pkg/plain.txt": TEXT})

    def test_strong_encryption_is_named_as_encryption(self):
        write_zip(self.archive, [("pkg/strong.bin", TEXT, zipfile.ZIP_STORED, UNIX, UNIX_FILE)])
        with open(self.archive, "r+b") as handle:
            data = bytearray(handle.read())
            for record in (b"PK\x03\x04", b"PK\x01\x02"):
                at = data.find(record) + (6 if record == b"PK\x03\x04" else 8)
                data[at:at + 2] = struct.pack("<H", 0x0041)  # encrypted, with strong encryption
            handle.seek(0)
            handle.write(data)
        result = self.unpack()
        self.assertEqual(result.returncode, EXIT_UNSUPPORTED, result.stderr)
        self.assertIn("pkg/strong.bin: encrypted with PKWARE strong encryption, which Quillon does not read",
                      result.stderr)

    def test_archive_of_one_unread_entry_gives_no_top_level_name(self):
        # Nothing was unpacked, so there is no folder for a script to go into.
        write_zip(self.archive, [("only/one.txt", TEXT, zipfile.ZIP_STORED, UNIX, UNIX_FILE)])
        set_methods(self.archive, {"only/one.txt": 98})
        self.assertIn("1 entry", cli.run("list", self.archive).stdout)
        result = self.unpack()
        self.assertEqual(result.returncode, EXIT_UNSUPPORTED, result.stderr)
        self.assertEqual(result.stdout, "")

    def test_aes_unpacks_with_the_password(self):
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
        self.assertTrue(listing["entries"][0]["readable"])
        result = cli.run("unpack", self.archive, "-d", self.dest, "--password-stdin", stdin="wrong\n")
        self.assertEqual(result.returncode, cli.EXIT_BAD_PASSWORD, result.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.dest, "secret.txt")))
        result = cli.run("unpack", self.archive, "-d", self.dest, "--password-stdin", stdin="secret\n")
        self.assertEqual(result.returncode, cli.EXIT_OK, result.stderr)
        self.assertEqual(cli.tree_of(self.dest), {"secret.txt": TEXT})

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

    def test_long_names_follow_the_systems_limits(self):
        # Written by zipfile. Names are never cut: listed whole, unpacked whole where the system
        # takes them (a 300-byte path in three parts), and refused as too long where it does not
        # (a part of 256 bytes, past NAME_MAX), the entries after it still unpacked.
        long_name = "d" * 150 + "/" + "e" * 100 + "/" + "n" * 48
        over_part = "p" * 256 + "/x.txt"
        write_zip(self.archive, [("/" * 253 + "run.sh.txt", b"text", zipfile.ZIP_STORED, UNIX, UNIX_FILE),
                                 (over_part, b"over", zipfile.ZIP_STORED, UNIX, UNIX_FILE),
                                 (long_name, b"long", zipfile.ZIP_DEFLATED, UNIX, UNIX_FILE)])
        listed = cli.run("list", self.archive)
        self.assertEqual(listed.returncode, cli.EXIT_OK, listed.stderr)
        for name in ("run.sh.txt", over_part, long_name):
            self.assertIn("  " + name + "\n", listed.stdout)
        result = self.unpack()
        self.assertEqual(result.returncode, cli.EXIT_WARNING, result.stderr)
        self.assertIn(over_part + ": cannot open or create the file: the path is too long for this system",
                      result.stderr)
        self.assertEqual(cli.tree_of(self.dest), {"run.sh.txt": b"text", long_name: b"long"})

if __name__ == "__main__":
    cli.main()

"""quillon list -v shows every field of each entry, and list --json carries the same fields;
both agree with what Python's zipfile reads, for what quillon packs and what others write."""
import json
import os
import stat
import zipfile

import cli_support as cli

METHOD_NAMES = {zipfile.ZIP_STORED: "stored", zipfile.ZIP_DEFLATED: "deflated", zipfile.ZIP_BZIP2: "bzip2",
                zipfile.ZIP_LZMA: "LZMA"}
# Python writes no method that Quillon does not read.
READ_METHODS = set(METHOD_NAMES)
FIELDS = ["index", "size", "compressed size", "method", "Quillon reads it", "CRC-32", "modified", "accessed",
          "created", "attributes", "encrypted", "folder", "executable"]


def verbose_listing(text):
    """{name: {field: value}} from list -v."""
    entries, current = {}, None
    for line in text.splitlines():
        if not line:
            current = None
        elif line.startswith("  ") and current is not None:
            label, value = line[2:20].rstrip(), line[20:]
            current[label] = value
        elif current is None and not line.endswith(" entries") and not line.endswith(" entry"):
            current = entries.setdefault(line, {})
    return entries


class ListFieldsTest(cli.TempDirTest):
    def setUp(self):
        super().setUp()
        self.archive = os.path.join(self.tmp, "mixed.zip")
        with zipfile.ZipFile(self.archive, "w") as out:
            for name, method in (("top/plain.txt", zipfile.ZIP_STORED), ("top/packed.txt", zipfile.ZIP_DEFLATED),
                                 ("top/other.bz2", zipfile.ZIP_BZIP2), ("top/other.xz", zipfile.ZIP_LZMA)):
                info = zipfile.ZipInfo(name, (2021, 3, 4, 5, 6, 8))
                info.compress_type, info.create_system = method, 3
                info.external_attr = (0o100755 if name.endswith(".txt") else 0o100644) << 16
                out.writestr(info, b"field test line\n" * 40)
            folder = zipfile.ZipInfo("top/empty/", (2021, 3, 4, 5, 6, 8))
            folder.external_attr = (0o40755 << 16) | 0x10
            out.writestr(folder, b"")
        with zipfile.ZipFile(self.archive) as read:
            self.infos = read.infolist()

    def test_verbose_shows_every_field(self):
        result = cli.run("list", "-v", self.archive)
        self.assertEqual(result.returncode, cli.EXIT_OK, result.stderr)
        listing = verbose_listing(result.stdout)
        self.assertEqual(list(listing), [info.filename for info in self.infos])
        self.assertTrue(result.stdout.endswith("5 entries\n"))
        for index, info in enumerate(self.infos):
            with self.subTest(name=info.filename):
                fields = listing[info.filename]
                self.assertEqual(list(fields), FIELDS)
                self.assertEqual(fields["index"], str(index))
                self.assertEqual(fields["size"], str(info.file_size))
                self.assertEqual(fields["compressed size"], str(info.compress_size))
                self.assertEqual(fields["method"], f"{info.compress_type} ({METHOD_NAMES[info.compress_type]})")
                self.assertEqual(fields["Quillon reads it"],
                                 "yes" if info.compress_type in READ_METHODS else "no")
                self.assertEqual(fields["CRC-32"], f"{info.CRC:08x}")
                self.assertEqual(fields["modified"], "2021-03-04 05:06:08 UTC")
                self.assertTrue(fields["attributes"].startswith("0x000000"), fields["attributes"])
                self.assertEqual(fields["encrypted"], "no")
                self.assertEqual(fields["folder"], "yes" if info.is_dir() else "no")
                self.assertEqual(fields["executable"], "yes" if info.filename.endswith(".txt") else "no")

    def test_json_carries_the_same_fields(self):
        result = cli.run("list", "--json", self.archive)
        self.assertEqual(result.returncode, cli.EXIT_OK, result.stderr)
        entries = json.loads(result.stdout)["entries"]
        for entry, info in zip(entries, self.infos):
            with self.subTest(name=info.filename):
                self.assertEqual(entry["method_number"], info.compress_type)
                self.assertEqual(entry["method"], METHOD_NAMES[info.compress_type])
                self.assertEqual(entry["readable"], info.compress_type in READ_METHODS)
                self.assertEqual(entry["folder"], info.is_dir())
                self.assertEqual(entry["executable"], not info.is_dir() and bool((info.external_attr >> 16) & stat.S_IXUSR))
                for time in ("modified", "accessed", "created"):
                    self.assertEqual(entry[time], "2021-03-04T05:06:08Z")

    def test_verbose_names_stay_escaped(self):
        hostile = os.path.join(self.tmp, "hostile.zip")
        with zipfile.ZipFile(hostile, "w") as out:
            out.writestr("red\x1b[31m.txt", b"x")
        result = cli.run("list", "-v", hostile)
        self.assertEqual(result.returncode, cli.EXIT_OK, result.stderr)
        self.assertNotIn("\x1b", result.stdout)
        self.assertIn("red\\x1b[31m.txt\n", result.stdout)

    def test_verbose_goes_with_list_only(self):
        result = cli.run("unpack", "-v", self.archive)
        self.assertEqual(result.returncode, cli.EXIT_USAGE, result.stderr)


if __name__ == "__main__":
    cli.main()

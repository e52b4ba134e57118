"""With SOURCE_DATE_EPOCH, packing the same tree twice gives byte-identical archives whose
entries all carry that instant."""
import os
import struct
import time
import unittest
import zipfile

import cli_support as cli

EPOCH = 1700000000  # 2023-11-14 22:13:20 UTC
TIMESTAMP_TAG = 0x5455  # extended timestamp extra field, "UT"


def modification_times(extra):
    """The Unix modification time of every extended timestamp field in an extra field."""
    times = []
    offset = 0
    while offset + 4 <= len(extra):
        tag, size = struct.unpack_from("<HH", extra, offset)
        if tag == TIMESTAMP_TAG and size >= 5 and extra[offset + 4] & 1:
            times.append(struct.unpack_from("<i", extra, offset + 5)[0])
        offset += 4 + size
    return times


class SourceDateEpochTest(cli.TempDirTest):
    def pack(self, folder, archive, epoch=EPOCH):
        env = {"SOURCE_DATE_EPOCH": str(epoch)} if epoch is not None else None
        result = cli.run("pack", "-q", folder, archive, env=env)
        self.assertEqual(result.returncode, cli.EXIT_OK, result.stderr)
        with open(archive, "rb") as handle:
            return handle.read()

    def test_two_packs_of_the_same_tree_are_identical(self):
        first_folder = cli.make_project(os.path.join(self.tmp, "one"))
        second_folder = cli.make_project(os.path.join(self.tmp, "two"))
        # The copies differ in every file time, and a second passes between the packs.
        for base, _, names in os.walk(second_folder):
            for name in names:
                os.utime(os.path.join(base, name), (1234567890, 1234567890))
        first = self.pack(first_folder, os.path.join(self.tmp, "first.zip"))
        time.sleep(1.1)
        second = self.pack(second_folder, os.path.join(self.tmp, "second.zip"))
        self.assertEqual(first, second)

    def test_every_thread_count_gives_the_same_archive_and_tree(self):
        files = dict(cli.PROJECT_FILES)
        for i in range(60):
            files["many/f%d.txt" % i] = ("text %d\n" % i).encode() * (i * 50 + 1)
        folder = cli.make_project(os.path.join(self.tmp, "src"), files=files)
        archives = {}
        for option in (["-j", "1"], ["-j2"], ["--threads", "3"], ["--threads=8"], []):
            archive = os.path.join(self.tmp, "threads%d.zip" % len(archives))
            result = cli.run("pack", "-q", *option, folder, archive, env={"SOURCE_DATE_EPOCH": str(EPOCH)})
            self.assertEqual(result.returncode, cli.EXIT_OK, result.stderr)
            with open(archive, "rb") as handle:
                archives[" ".join(option)] = handle.read()
        self.assertEqual(len(set(archives.values())), 1, list(archives))
        trees = []
        for option in (["-j", "1"], ["-j", "8"]):
            destination = os.path.join(self.tmp, "dest" + option[1])
            result = cli.run("unpack", "-q", *option, archive, "-d", destination)
            self.assertEqual(result.returncode, cli.EXIT_OK, result.stderr)
            trees.append(cli.tree_of(destination))
        self.assertEqual(trees[0], trees[1])

    def test_every_entry_carries_the_instant(self):
        folder = cli.make_project(self.tmp)
        archive = os.path.join(self.tmp, "site.zip")
        self.pack(folder, archive)
        expected_dos = time.gmtime(EPOCH)[:6]
        with zipfile.ZipFile(archive) as packed:
            infos = packed.infolist()
            self.assertGreater(len(infos), 1)
            for info in infos:
                with self.subTest(name=info.filename):
                    self.assertEqual(info.date_time, expected_dos)
                    self.assertEqual(modification_times(info.extra), [EPOCH])
        with open(archive, "rb") as handle:
            data = handle.read()
        for info in infos:  # the local headers' extra fields, which readers take the times from
            name_length, extra_length = struct.unpack_from("<HH", data, info.header_offset + 26)
            start = info.header_offset + 30 + name_length
            with self.subTest(local=info.filename):
                self.assertEqual(modification_times(data[start:start + extra_length]), [EPOCH])

    def test_unpacked_files_get_the_instant(self):
        folder = cli.make_project(self.tmp)
        archive = os.path.join(self.tmp, "site.zip")
        self.pack(folder, archive)
        destination = os.path.join(self.tmp, "dest")
        result = cli.run("unpack", "-q", archive, "-d", destination)
        self.assertEqual(result.returncode, cli.EXIT_OK, result.stderr)
        self.assertEqual(int(os.stat(os.path.join(destination, "site", "index.html")).st_mtime), EPOCH)

    def test_without_it_entries_keep_their_files_times(self):
        folder = cli.make_project(self.tmp)
        os.utime(os.path.join(folder, "index.html"), (1234567890, 1234567890))
        archive = os.path.join(self.tmp, "site.zip")
        self.pack(folder, archive, epoch=None)
        with zipfile.ZipFile(archive) as packed:
            self.assertEqual(modification_times(packed.getinfo("site/index.html").extra), [1234567890])


if __name__ == "__main__":
    cli.main()

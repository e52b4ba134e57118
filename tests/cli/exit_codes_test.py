"""Every failure names the file on stderr, says what went wrong, and exits with the documented code."""
import fcntl
import os
import shutil
import struct
import subprocess
import unittest
import zipfile

import cli_support as cli

LOCAL_HEADER_SIZE = 30
LOCAL_NAME_LENGTH_AT = 26


def data_offset(archive_path, name):
    """Where the data of entry name begin in the archive."""
    with zipfile.ZipFile(archive_path) as archive:
        header = archive.getinfo(name).header_offset
    with open(archive_path, "rb") as handle:
        handle.seek(header + LOCAL_NAME_LENGTH_AT)
        name_length, extra_length = struct.unpack("<HH", handle.read(4))
    return header + LOCAL_HEADER_SIZE + name_length + extra_length


class ExitCodeTest(cli.TempDirTest):
    def setUp(self):
        super().setUp()
        self.folder = cli.make_project(self.tmp)
        self.archive = os.path.join(self.tmp, "site.zip")

    def pack(self):
        result = cli.run("pack", "-q", self.folder, self.archive)
        self.assertEqual(result.returncode, cli.EXIT_OK, result.stderr)

    def assert_failure(self, result, code, *words):
        self.assertEqual(result.returncode, code, result.stdout + result.stderr)
        for word in words:
            self.assertIn(word, result.stderr)

    def test_bad_usage_exits_10(self):
        cases = [
            ["frobnicate"],
            ["pack"],
            ["pack", "a", "b", "c"],
            ["unpack"],
            ["list", "a.zip", "b.zip"],
            ["list", "a.zip", "--bogus"],
            ["list", "a.zip", "--exclude", "*.txt"],
            ["pack", "site", "--json"],
            ["unpack", "a.zip", "-d"],
            ["test", "a.zip", "-d", "out"],
        ]
        for arguments in cases:
            with self.subTest(arguments=arguments):
                result = cli.run(*arguments, cwd=self.tmp)
                self.assert_failure(result, cli.EXIT_USAGE, "quillon: ", "Try 'quillon --help'.")
                self.assertEqual(result.stdout, "")

    def test_help_documents_commands_and_exit_codes(self):
        for arguments in (["--help"], ["-h"], ["help"], ["pack", "--help"], []):
            with self.subTest(arguments=arguments):
                result = cli.run(*arguments)
                self.assertEqual(result.returncode, cli.EXIT_OK)
                for word in ("pack FOLDER", "unpack ARCHIVE", "--password-stdin", "SOURCE_DATE_EPOCH", "82"):
                    self.assertIn(word, result.stdout)

    def test_version(self):
        result = cli.run("--version")
        self.assertEqual(result.returncode, cli.EXIT_OK)
        self.assertRegex(result.stdout, r"^quillon \d+\.\d+\.\d+\n$")

    def test_missing_archive_exits_9(self):
        missing = os.path.join(self.tmp, "nothing.zip")
        for command in ("unpack", "list", "test"):
            with self.subTest(command=command):
                self.assert_failure(cli.run(command, missing), cli.EXIT_NOT_FOUND, missing, "no such archive")

    def test_archive_that_is_no_zip_exits_3(self):
        self.pack()
        with open(self.archive, "rb") as handle:
            good = handle.read()
        cases = {
            "garbage": b"this is not a zip archive at all\n" * 10,
            "empty": b"",
            "no end record": good[:-22],
        }
        for label, content in cases.items():
            with open(self.archive, "wb") as out:
                out.write(content)
            for command in ("unpack", "list", "test"):
                with self.subTest(case=label, command=command):
                    result = cli.run(command, self.archive, "-d", self.tmp) if command == "unpack" \
                        else cli.run(command, self.archive)
                    self.assert_failure(result, cli.EXIT_BAD_ARCHIVE, self.archive, "cannot be read as a ZIP archive")

    def test_damaged_entry_exits_2_and_the_others_are_unpacked(self):
        self.pack()
        name = "site/css/main.css"
        offset = data_offset(self.archive, name) + 5
        with open(self.archive, "r+b") as handle:
            handle.seek(offset)
            byte = handle.read(1)
            handle.seek(offset)
            handle.write(bytes([byte[0] ^ 0xFF]))

        result = cli.run("test", self.archive)
        self.assert_failure(result, cli.EXIT_DAMAGED, name, "damaged")
        destination = os.path.join(self.tmp, "dest")
        result = cli.run("unpack", self.archive, "-d", destination)
        self.assert_failure(result, cli.EXIT_DAMAGED, name, "damaged", "1 entry was not unpacked")
        self.assertEqual(result.stdout, "site\n")
        with open(os.path.join(destination, "site", "index.html"), "rb") as handle:
            self.assertEqual(handle.read(), cli.PROJECT_FILES["index.html"])

    def test_wrong_password_exits_82(self):
        if not cli.have("zip"):
            self.skipTest("zip is not installed")
        secret = os.path.join(self.tmp, "secret.zip")
        subprocess.run(["zip", "-qr", "-P", "harbour", secret, "site"], cwd=self.tmp, check=True)
        cases = [  # (standard input or None for no --password-stdin, exit code)
            (None, cli.EXIT_BAD_PASSWORD),
            ("wrong\n", cli.EXIT_BAD_PASSWORD),
            ("harbour\n", cli.EXIT_OK),
            ("harbour", cli.EXIT_OK),
        ]
        for stdin, code in cases:
            for command in ("test", "unpack"):
                with self.subTest(stdin=stdin, command=command):
                    destination = os.path.join(self.tmp, "dest")
                    shutil.rmtree(destination, ignore_errors=True)
                    arguments = [command, secret] + (["-d", destination] if command == "unpack" else [])
                    if stdin is not None:
                        arguments.append("--password-stdin")
                    result = cli.run(*arguments, stdin=stdin)
                    self.assertEqual(result.returncode, code, result.stderr)
                    if code == cli.EXIT_BAD_PASSWORD:
                        self.assertIn("password", result.stderr)
                        self.assertIn("site/index.html", result.stderr)
                    elif command == "unpack":
                        self.assertEqual(cli.tree_of(os.path.join(destination, "site")), cli.PROJECT_FILES)

    def test_folder_that_cannot_be_packed_exits_18(self):
        os.remove(os.path.join(self.folder, "project.json"))
        cases = {
            "not a project": (self.folder, "project.json"),
            "missing": (os.path.join(self.tmp, "nowhere"), "no such folder"),
            "a file": (os.path.join(self.folder, "index.html"), "is not a folder"),
        }
        for label, (folder, words) in cases.items():
            with self.subTest(case=label):
                result = cli.run("pack", folder, self.archive)
                self.assert_failure(result, cli.EXIT_CANNOT_READ, words)
                self.assertFalse(os.path.exists(self.archive))

    def test_archive_that_cannot_be_created_exits_15(self):
        archive = os.path.join(self.tmp, "no", "such", "folder", "site.zip")
        result = cli.run("pack", self.folder, archive)
        self.assert_failure(result, cli.EXIT_CANNOT_CREATE, archive, "cannot create the archive")
        self.assertEqual(result.stderr.count("\n"), 1, result.stderr)

    def test_bad_source_date_epoch_exits_10(self):
        for value in ("yesterday", "-5", "12.5", "100", "99999999999999999999"):
            with self.subTest(value=value):
                result = cli.run("pack", self.folder, self.archive, env={"SOURCE_DATE_EPOCH": value})
                self.assert_failure(result, cli.EXIT_USAGE, "SOURCE_DATE_EPOCH")
                self.assertFalse(os.path.exists(self.archive))

    def test_file_in_use_is_skipped_with_exit_1(self):
        # An exclusive whole-file lock stands for another program holding the file without
        # sharing; the library's POSIX share modes are such locks, so it honours it.
        locked = os.path.join(self.folder, "js", "app.js")
        with open(locked, "r+b") as holder:
            fcntl.flock(holder, fcntl.LOCK_EX | fcntl.LOCK_NB)
            result = cli.run("pack", self.folder, self.archive)
        self.assert_failure(result, cli.EXIT_WARNING, locked, "not added", "in use", "1 file was not added")
        with zipfile.ZipFile(self.archive) as archive:
            self.assertNotIn("site/js/app.js", archive.namelist())
            self.assertIn("site/index.html", archive.namelist())

    def test_name_that_is_not_utf8_is_reported_with_exit_1(self):
        # No UTF-16 path can name such a file, so it cannot be packed; the run must say so.
        with open(os.path.join(os.fsencode(self.folder), b"js", b"bad\xff.js"), "wb") as out:
            out.write(b"x")
        result = cli.run("pack", self.folder, self.archive)
        self.assert_failure(result, cli.EXIT_WARNING, "1 name is not valid UTF-8")
        with zipfile.ZipFile(self.archive) as archive:
            self.assertIn("site/js/app.js", archive.namelist())

    def test_full_disk_exits_50_and_leaves_a_valid_archive(self):
        mount_point = os.path.join(self.tmp, "small")
        os.mkdir(mount_point)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=32k", "tmpfs", mount_point],
                                 capture_output=True)
        if mounted.returncode != 0:
            self.skipTest("cannot mount a small tmpfs here (needs root)")
        self.addCleanup(subprocess.run, ["umount", mount_point])
        with open(os.path.join(self.folder, "noise.bin"), "wb") as out:
            out.write(os.urandom(200_000))
        archive = os.path.join(mount_point, "site.zip")
        result = cli.run("pack", self.folder, archive)
        self.assert_failure(result, 50, "noise.bin", "the disk is full")
        with zipfile.ZipFile(archive) as packed:
            self.assertIsNone(packed.testzip())
            self.assertIn("site/index.html", packed.namelist())


if __name__ == "__main__":
    cli.main()

"""Every failure names the file on stderr, says what went wrong, and exits with the documented code."""
import fcntl
import os
import shutil
import signal
import struct
import subprocess
import time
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
            ["cat", "a.zip", "x", "--json"],
            ["unpack", "a.zip", "-d"],
            ["test", "a.zip", "-d", "out"],
            ["pack", "site", "-j", "0"],
            ["pack", "site", "-j"],
            ["unpack", "a.zip", "--threads", "x"],
            ["unpack", "a.zip", "-j", "257"],
            ["list", "a.zip", "-j", "2"],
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

    def test_cut_archive_is_salvaged_with_exit_2(self):
        """A download cut off inside its last entry: --salvage unpacks every entry before it."""
        self.pack()
        with zipfile.ZipFile(self.archive) as archive:
            last = archive.infolist()[-1]
        cut_at = data_offset(self.archive, last.filename) + last.compress_size // 2
        with open(self.archive, "r+b") as handle:
            handle.truncate(cut_at)
        destination = os.path.join(self.tmp, "dest")

        result = cli.run("unpack", self.archive, "-d", destination)
        self.assert_failure(result, cli.EXIT_BAD_ARCHIVE, "cannot be read as a ZIP archive", "--salvage")
        result = cli.run("unpack", "--salvage", self.archive, "-d", destination)
        self.assert_failure(result, cli.EXIT_DAMAGED, "salvaging", last.filename, "not recovered",
                            "1 entry was not recovered")
        self.assertEqual(result.stdout, "site\n")
        expected = {name: data for name, data in cli.PROJECT_FILES.items() if "site/" + name != last.filename}
        self.assertEqual(cli.tree_of(os.path.join(destination, "site")), expected)

        result = cli.run("list", "--salvage", self.archive)
        self.assert_failure(result, cli.EXIT_USAGE, "--salvage")

    def test_comment_cut_short_warns_with_exit_1_and_reads_every_entry(self):
        """As unzip says "zipfile comment truncated" and exits 1, each reading command warns."""
        self.pack()
        with zipfile.ZipFile(self.archive, "a") as archive:
            archive.comment = b"a comment whose end the download lost"
        with open(self.archive, "r+b") as handle:
            handle.truncate(os.path.getsize(self.archive) - 10)
        warning = "the archive comment runs past the end of the file"
        destination = os.path.join(self.tmp, "dest")
        for command in (["unpack", self.archive, "-d", destination], ["test", self.archive],
                        ["list", self.archive], ["comment", self.archive]):
            with self.subTest(command=command[0]):
                result = cli.run(*command)
                self.assert_failure(result, cli.EXIT_WARNING, "warning: ", warning)
                self.assertEqual(result.stderr.count(warning), 1, result.stderr)
        self.assertEqual(cli.tree_of(os.path.join(destination, "site")), cli.PROJECT_FILES)
        self.assertIn("No errors", cli.run("test", self.archive).stdout)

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
        cases = {  # (folder, words, options)
            "not a project": (self.folder, "project.json", ["--project"]),
            "missing": (os.path.join(self.tmp, "nowhere"), "no such folder", []),
            "a file": (os.path.join(self.folder, "index.html"), "is not a folder", []),
        }
        for label, (folder, words, options) in cases.items():
            with self.subTest(case=label):
                result = cli.run("pack", *options, folder, self.archive)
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
        self.assert_failure(result, cli.EXIT_WARNING, "1 name cannot be named in an archive")
        with zipfile.ZipFile(self.archive) as archive:
            self.assertIn("site/js/app.js", archive.namelist())

    def test_names_holding_a_backslash_are_left_out_with_exit_1(self):
        # POSIX allows "\" in a name, but a path takes it for a separator: packing ..\secret.txt
        # would read ../secret.txt. Such files and folders are left out, counted and named.
        secret = os.path.join(self.tmp, "secret.txt")
        with open(secret, "w") as out:
            out.write("outside the project\n")
        hostile = ["..\\secret.txt", "a\\..\\..\\secret.txt", "\\x", "x\\"]
        for name in hostile:
            with open(os.path.join(self.folder, name), "w") as out:
                out.write("")
            os.mkdir(os.path.join(self.folder, "d" + name))
            with open(os.path.join(self.folder, "d" + name, "inner.txt"), "w") as out:
                out.write("inside a folder whose name holds a backslash\n")
        result = cli.run("pack", self.folder, self.archive)
        self.assert_failure(result, cli.EXIT_WARNING, "8 names cannot be named in an archive")
        with zipfile.ZipFile(self.archive) as archive:
            names = archive.namelist()
            self.assertIn("site/js/app.js", names)
            for name in names:
                self.assertNotIn("..", name)
                self.assertNotIn("secret", name)
                self.assertTrue(name.startswith("site/"), name)

    def test_folder_beyond_the_path_limit_is_passed_over_with_exit_1(self):
        # One branch deeper than PATH_MAX: that folder is named and passed over, the rest is packed.
        part = "d" * 200
        fd = os.open(self.folder, os.O_RDONLY)
        try:
            for _ in range(25):
                os.mkdir(part, dir_fd=fd)
                inner = os.open(part, os.O_RDONLY, dir_fd=fd)
                os.close(fd)
                fd = inner
        finally:
            os.close(fd)
        result = cli.run("pack", self.folder, self.archive)
        self.assert_failure(result, cli.EXIT_WARNING, "passed over", "the path is too long", "1 folder was passed over")
        with zipfile.ZipFile(self.archive) as archive:
            self.assertIn("site/js/app.js", archive.namelist())

    def test_full_disk_exits_50_with_one_message_and_keeps_the_earlier_archive(self):
        mount_point = os.path.join(self.tmp, "small")
        os.mkdir(mount_point)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", mount_point],
                                 capture_output=True)
        if mounted.returncode != 0:
            self.skipTest("cannot mount a small tmpfs here (needs root)")
        self.addCleanup(subprocess.run, ["umount", mount_point])
        archive = os.path.join(mount_point, "site.zip")
        result = cli.run("pack", self.folder, archive)
        self.assertEqual(result.returncode, cli.EXIT_OK, result.stderr)
        with open(archive, "rb") as handle:
            earlier = handle.read()
        for i in range(40):
            with open(os.path.join(self.folder, f"noise-{i:02}.bin"), "wb") as out:
                out.write(os.urandom(20_000))
        result = cli.run("pack", self.folder, archive)
        self.assert_failure(result, cli.EXIT_DISK_FULL, archive, "the disk is full", "as it was")
        self.assertEqual(result.stderr.count("\n"), 1, result.stderr)
        self.assertEqual(os.listdir(mount_point), ["site.zip"])
        with open(archive, "rb") as handle:
            self.assertEqual(handle.read(), earlier)

    def test_signals_never_cost_the_earlier_archive(self):
        # SIGINT and SIGTERM cancel (exit 130, the temporary file removed); SIGKILL leaves it.
        self.pack()
        with open(self.archive, "rb") as handle:
            earlier = handle.read()
        with open(os.path.join(self.folder, "large.bin"), "wb") as out:
            out.write(os.urandom(64 << 20))
        temporary = self.archive + ".quillon-partial"
        for number in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=number):
                process = subprocess.Popen([cli.QUILLON, "pack", self.folder, self.archive],
                                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                deadline = time.monotonic() + 60
                while not os.path.exists(temporary) and process.poll() is None and time.monotonic() < deadline:
                    time.sleep(0.005)
                # Stopped, the process cannot finish before the signal is waiting for it.
                process.send_signal(signal.SIGSTOP)
                self.assertTrue(os.path.exists(temporary), "the pack ended before it could be interrupted")
                process.send_signal(number)
                process.send_signal(signal.SIGCONT)
                _, stderr = process.communicate(timeout=60)
                self.assertEqual(process.returncode, cli.EXIT_CANCELLED, stderr)
                self.assertIn("cancelled", stderr)
                self.assertFalse(os.path.exists(temporary))
                with open(self.archive, "rb") as handle:
                    self.assertEqual(handle.read(), earlier)
        with self.subTest(signal=signal.SIGKILL):
            # Killed, the tool cleans nothing up: the temporary file stays beside an intact
            # archive, and the next pack, finding no live pack holding it, removes it.
            process = subprocess.Popen([cli.QUILLON, "pack", self.folder, self.archive],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            deadline = time.monotonic() + 60
            while not os.path.exists(temporary) and process.poll() is None and time.monotonic() < deadline:
                time.sleep(0.005)
            process.kill()
            process.wait(timeout=60)
            self.assertTrue(os.path.exists(temporary))
            with open(self.archive, "rb") as handle:
                self.assertEqual(handle.read(), earlier)
            os.remove(os.path.join(self.folder, "large.bin"))
            result = cli.run("pack", "-q", self.folder, self.archive)
            self.assertEqual(result.returncode, cli.EXIT_OK, result.stderr)
            self.assertFalse(os.path.exists(temporary))
            self.assertFalse(os.path.exists(temporary + "-2"))
            with zipfile.ZipFile(self.archive) as archive:
                self.assertIsNone(archive.testzip())
                self.assertIn("site/index.html", archive.namelist())

if __name__ == "__main__":
    cli.main()

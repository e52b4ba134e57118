"""What quillon unpack does with files that exist already (-o replaces, -n keeps, a terminal is
asked, anything else keeps and names them with exit 1), on a full disk (one message, exit 50),
when it is interrupted or killed (every file as it was or complete), and with encrypted entries
it cannot decrypt (no file made; quillon test fails an empty one)."""
import os
import pty
import random
import select
import signal
import subprocess
import time
import unittest
import zipfile

import cli_support as cli

PROMPT_END = b"[y]es, [n]o, [A]ll, [N]one: "


class ExistingFilesTest(cli.TempDirTest):
    def setUp(self):
        super().setUp()
        self.archive = os.path.join(self.tmp, "site.zip")
        with zipfile.ZipFile(self.archive, "w") as archive:
            for name in ("site/a.txt", "site/b.txt", "site/c.txt", "site/new.txt"):
                archive.writestr(name, "from the archive: " + name)
        self.destination = os.path.join(self.tmp, "out")
        os.makedirs(os.path.join(self.destination, "site"))
        for name in ("a.txt", "b.txt", "c.txt"):
            self.edit(name)

    def edit(self, name):
        with open(os.path.join(self.destination, "site", name), "w") as out:
            out.write("my edit")

    def content(self, name):
        with open(os.path.join(self.destination, "site", name)) as handle:
            return handle.read()

    def replaced(self):
        return {name for name in ("a.txt", "b.txt", "c.txt") if self.content(name) != "my edit"}

    def test_without_a_terminal_existing_files_are_kept_and_named(self):
        result = cli.run("unpack", self.archive, "-d", self.destination, stdin="")
        self.assertEqual(result.returncode, cli.EXIT_WARNING, result.stderr)
        self.assertEqual(self.replaced(), set())
        self.assertEqual(self.content("new.txt"), "from the archive: site/new.txt")
        for name in ("a.txt", "b.txt", "c.txt"):
            self.assertIn(f"site/{name}: exists already; kept", result.stderr)
        self.assertEqual(result.stdout, "site\n")

    def test_overwrite_replaces_and_no_overwrite_keeps_quietly(self):
        kept = cli.run("unpack", "-n", self.archive, "-d", self.destination)
        self.assertEqual(kept.returncode, cli.EXIT_OK, kept.stderr)
        self.assertNotIn("kept", kept.stderr)
        self.assertEqual(self.replaced(), set())
        replaced = cli.run("unpack", "--overwrite", self.archive, "-d", self.destination)
        self.assertEqual(replaced.returncode, cli.EXIT_OK, replaced.stderr)
        self.assertEqual(self.replaced(), {"a.txt", "b.txt", "c.txt"})
        both = cli.run("unpack", "-o", "-n", self.archive, "-d", self.destination)
        self.assertEqual(both.returncode, cli.EXIT_USAGE, both.stderr)

    def unpack_on_a_terminal(self, answers):
        """Runs unpack with a terminal as stdin and stderr, giving one answer per prompt; returns
        (exit code, the prompts' file names)."""
        controller, terminal = pty.openpty()
        process = subprocess.Popen([cli.QUILLON, "unpack", self.archive, "-d", self.destination],
                                   stdin=terminal, stdout=subprocess.PIPE, stderr=terminal)
        os.close(terminal)
        asked, seen, pending = [], b"", list(answers)
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            ready, _, _ = select.select([controller], [], [], 1)
            if not ready:
                if process.poll() is not None:
                    break
                continue
            try:
                chunk = os.read(controller, 4096)
            except OSError:  # the terminal closes with the process
                break
            if not chunk:
                break
            seen += chunk
            while PROMPT_END in seen:
                before, seen = seen.split(PROMPT_END, 1)
                asked.append(before.decode().rsplit("replace ", 1)[-1].rstrip("? "))
                os.write(controller, (pending.pop(0) if pending else "N").encode() + b"\n")
        process.stdout.read()
        process.stdout.close()
        code = process.wait(timeout=60)
        os.close(controller)
        return code, asked

    def test_a_terminal_is_asked_for_each_file(self):
        cases = [
            # answers, files asked about, files replaced
            (["y", "n", "y"], ["site/a.txt", "site/b.txt", "site/c.txt"], {"a.txt", "c.txt"}),
            (["A"], ["site/a.txt"], {"a.txt", "b.txt", "c.txt"}),
            (["n", "N"], ["site/a.txt", "site/b.txt"], set()),
            (["maybe", "y", "N"], ["site/a.txt", "site/a.txt", "site/b.txt"], {"a.txt"}),
        ]
        for answers, asked, replaced in cases:
            with self.subTest(answers=answers):
                for name in ("a.txt", "b.txt", "c.txt"):
                    self.edit(name)
                code, prompts = self.unpack_on_a_terminal(answers)
                self.assertEqual(code, cli.EXIT_OK)
                self.assertEqual(prompts, asked)
                self.assertEqual(self.replaced(), replaced)


class FullDiskTest(cli.TempDirTest):
    def test_unpacking_stops_at_the_first_entry_that_does_not_fit(self):
        mount_point = os.path.join(self.tmp, "small")
        os.mkdir(mount_point)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", mount_point],
                                 capture_output=True)
        if mounted.returncode != 0:
            self.skipTest("cannot mount a small tmpfs here (needs root)")
        self.addCleanup(subprocess.run, ["umount", mount_point])
        archive = os.path.join(self.tmp, "big.zip")
        with zipfile.ZipFile(archive, "w") as packed:
            for i in range(300):
                packed.writestr(f"big/file{i:03}.bin", os.urandom(4096))
        # Files already there are replaced whole or left as they were.
        os.makedirs(os.path.join(mount_point, "big"))
        for i in range(0, 300, 30):
            with open(os.path.join(mount_point, "big", f"file{i:03}.bin"), "wb") as old:
                old.write(b"old")
        result = cli.run("unpack", "-o", archive, "-d", mount_point)
        self.assertEqual(result.returncode, 50, result.stderr)
        for name in os.listdir(os.path.join(mount_point, "big")):
            self.assertFalse(name.startswith(".quillon-"), name)
            size = os.path.getsize(os.path.join(mount_point, "big", name))
            self.assertIn(size, (3, 4096) if int(name[4:7]) % 30 == 0 else (4096,), name)
        failures = [line for line in result.stderr.splitlines() if "the disk is full" in line and ".bin" in line]
        self.assertEqual(len(failures), 1, result.stderr)
        self.assertLess(len(result.stderr.splitlines()), 5, result.stderr)
        self.assertIn("unpacking stopped: the disk is full", result.stderr)
        written = os.listdir(os.path.join(mount_point, "big"))
        self.assertLess(len(written), 300)


@unittest.skipIf(cli.UNDER_WINE, "signals are POSIX's")
class InterruptedUnpackTest(cli.TempDirTest):
    """Signals at random moments of an unpack over existing files, at one thread and at the
    default: afterwards each file holds its old bytes or its entry's, never a mix or a part."""
    FILES = 24

    def setUp(self):
        super().setUp()
        self.archive = os.path.join(self.tmp, "big.zip")
        self.contents = {f"big/f{i:02}.bin": random.Random(i).randbytes(200_000) for i in range(self.FILES)}
        with zipfile.ZipFile(self.archive, "w", zipfile.ZIP_DEFLATED) as packed:
            for name, content in self.contents.items():
                packed.writestr(name, content)
        self.destination = os.path.join(self.tmp, "out")

    def start_over(self):
        """The destination with every file old, and none of the temporaries that a killed run
        leaves: a signal that comes before the next unpack reached the folder would find them
        still there, and they would seem to show that writing began."""
        folder = os.path.join(self.destination, "big")
        os.makedirs(folder, exist_ok=True)
        for name in os.listdir(folder):
            if name.startswith(".quillon-"):
                os.remove(os.path.join(folder, name))
        for name in self.contents:
            with open(os.path.join(self.destination, name), "wb") as old:
                old.write(b"old")

    def files_and_temporaries(self):
        folder = os.path.join(self.destination, "big")
        names = os.listdir(folder)
        files = {}
        for name in names:
            if not name.startswith(".quillon-"):
                with open(os.path.join(folder, name), "rb") as handle:
                    files["big/" + name] = handle.read()
        return files, [name for name in names if name.startswith(".quillon-")]

    def writing_began(self):
        folder = os.path.join(self.destination, "big")
        return any(name.startswith(".quillon-") or os.path.getsize(os.path.join(folder, name)) != 3
                   for name in os.listdir(folder))

    def interrupt(self, threads, signal_number, delay):
        """Sends the signal delay seconds after the unpack began writing; None when it ended first."""
        process = subprocess.Popen([cli.QUILLON, "unpack", "-q", "-o", "-j", str(threads), self.archive,
                                    "-d", self.destination], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE)
        while process.poll() is None and not self.writing_began():
            time.sleep(0.0005)
        time.sleep(delay)
        if process.poll() is not None:
            process.communicate()
            return None, ""
        process.send_signal(signal_number)
        _, error = process.communicate(timeout=60)
        return process.returncode, error.decode()

    def test_every_file_is_old_or_complete_after_a_signal(self):
        randomness = random.Random(20)
        for threads in (1, 0):
            for signal_number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGKILL):
                for _ in range(3):
                    delay = randomness.uniform(0.0, 0.02)
                    with self.subTest(threads=threads, signal=signal_number.name, delay=delay):
                        self.start_over()
                        code, error = self.interrupt(threads or os.cpu_count(), signal_number, delay)
                        files, temporaries = self.files_and_temporaries()
                        if code is None:
                            code = cli.EXIT_OK
                        self.assertEqual(set(files), set(self.contents))
                        for name, content in files.items():
                            self.assertTrue(content in (b"old", self.contents[name]),
                                            f"{name}: {len(content)} bytes, neither the old file nor the entry")
                        if signal_number == signal.SIGKILL:
                            self.assertIn(code, (-signal.SIGKILL, 0))
                            continue
                        # A signal within the first milliseconds may come before the tool has
                        # set its handlers, and end it before anything was written.
                        self.assertIn(code, (cli.EXIT_CANCELLED, cli.EXIT_OK, -signal_number), error)
                        self.assertEqual(temporaries, [])
                        if code == cli.EXIT_CANCELLED:
                            self.assertIn("cancelled after", error)

    def test_a_signal_before_the_unpack_begins_cancels_it(self):
        # The tool is held reading its password: a signal there comes before any entry.
        self.start_over()
        process = subprocess.Popen([cli.QUILLON, "unpack", "-q", "-o", "--password-stdin", self.archive,
                                    "-d", self.destination], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE)
        reading_input = os.path.join("/proc", str(process.pid), "syscall")
        deadline = time.monotonic() + 30
        while not self.waits_in_read_of_standard_input(reading_input) and time.monotonic() < deadline:
            time.sleep(0.001)
        process.send_signal(signal.SIGINT)
        _, error = process.communicate(b"pw\n", timeout=60)
        self.assertEqual(process.returncode, cli.EXIT_CANCELLED, error)
        files, temporaries = self.files_and_temporaries()
        self.assertEqual(files, {name: b"old" for name in self.contents})
        self.assertEqual(temporaries, [])

    @staticmethod
    def waits_in_read_of_standard_input(syscall_path):
        """True when the process sits in read(0, ...): /proc's first fields are the call and fd 0."""
        try:
            with open(syscall_path) as state:
                fields = state.read().split()
        except OSError:
            return False
        return fields[:2] == ["0", "0x0"]

    def test_a_later_unpack_removes_what_a_killed_one_left(self):
        self.start_over()
        left = os.path.join(self.destination, "big", ".quillon-999999999-1")
        with open(left, "wb") as stale:
            stale.write(b"part of an entry")
        result = cli.run("unpack", "-q", "-o", self.archive, "-d", self.destination)
        self.assertEqual(result.returncode, cli.EXIT_OK, result.stderr)
        files, temporaries = self.files_and_temporaries()
        self.assertEqual(files, self.contents)
        self.assertEqual(temporaries, [])


@unittest.skipIf(cli.UNDER_WINE, "links are made by POSIX calls here")
class ChangingDestinationTest(cli.TempDirTest):
    """Another process changes the destination while the unpack runs: a folder renamed away and
    replaced by a link to outside/, and links planted at files' targets. Nothing is ever written
    outside, at one thread and at the default."""
    COUNT = 400

    def setUp(self):
        super().setUp()
        self.archive = os.path.join(self.tmp, "many.zip")
        with zipfile.ZipFile(self.archive, "w") as packed:
            for i in range(self.COUNT):
                packed.writestr(f"a/f{i:03}.txt", "entry a")
                packed.writestr(f"b/f{i:03}.txt", "entry b")
        self.outside = os.path.join(self.tmp, "outside")
        os.mkdir(self.outside)
        self.victim = os.path.join(self.outside, "victim.txt")
        with open(self.victim, "w") as victim:
            victim.write("precious")

    def meddle(self, destination, stop):
        """Swaps a/ for a link to outside/ and back, and plants links at b/'s targets."""
        folder, away = os.path.join(destination, "a"), os.path.join(destination, "a-away")
        i = 0
        while not stop.is_set():
            i += 1
            try:
                os.rename(folder, away)
                os.symlink(self.outside, folder)
                time.sleep(0.0002)
                os.unlink(folder)
                os.rename(away, folder)
            except OSError:
                pass
            try:
                os.symlink(self.victim, os.path.join(destination, "b", f"f{i % self.COUNT:03}.txt"))
            except OSError:
                pass

    def test_nothing_is_written_outside(self):
        import threading
        for threads in ("1", str(os.cpu_count())):
            with self.subTest(threads=threads):
                destination = os.path.join(self.tmp, "dest-" + threads)
                os.makedirs(os.path.join(destination, "a"))
                os.makedirs(os.path.join(destination, "b"))
                stop = threading.Event()
                meddler = threading.Thread(target=self.meddle, args=(destination, stop))
                meddler.start()
                try:
                    result = cli.run("unpack", "-q", "-o", "-j", threads, self.archive, "-d", destination)
                finally:
                    stop.set()
                    meddler.join()
                self.assertIn(result.returncode, (cli.EXIT_OK, cli.EXIT_WARNING, cli.EXIT_DAMAGED, cli.EXIT_CANNOT_CREATE),
                              result.stderr)
                self.assertEqual(sorted(os.listdir(self.outside)), ["victim.txt"])
                with open(self.victim) as victim:
                    self.assertEqual(victim.read(), "precious")


@unittest.skipIf(cli.UNDER_WINE, "links are made by POSIX calls here")
class LinkInsideDestinationTest(cli.TempDirTest):
    """A folder link that stays inside the destination gives two names to one place: the tree
    left is the one archive order gives, at every thread count."""

    def test_the_later_entry_wins_at_every_thread_count(self):
        archive = os.path.join(self.tmp, "alias.zip")
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as packed:
            for i in range(16):
                packed.writestr(f"real/f{i:02}", random.Random(i).randbytes(300_000))
                packed.writestr(f"L/f{i:02}", f"later {i}")
        for threads in ("1", "2", "4", str(os.cpu_count())):
            for run in range(2):
                with self.subTest(threads=threads, run=run):
                    destination = os.path.join(self.tmp, f"dest-{threads}-{run}")
                    os.makedirs(os.path.join(destination, "real"))
                    os.symlink("real", os.path.join(destination, "L"))
                    result = cli.run("unpack", "-q", "-o", "-j", threads, archive, "-d", destination)
                    self.assertEqual(result.returncode, cli.EXIT_OK, result.stderr)
                    for i in range(16):
                        with open(os.path.join(destination, "real", f"f{i:02}"), "rb") as handle:
                            self.assertEqual(handle.read(), f"later {i}".encode())


class EncryptedEntryTest(cli.TempDirTest):
    def make_encrypted(self, files):
        if not cli.have("zip"):
            self.skipTest("zip is not installed")
        folder = os.path.join(self.tmp, "secret")
        os.makedirs(folder)
        for name, content in files.items():
            with open(os.path.join(folder, name), "wb") as out:
                out.write(content)
        archive = os.path.join(self.tmp, "secret.zip")
        subprocess.run(["zip", "-qr", "-P", "pw", archive, "secret"], cwd=self.tmp, check=True)
        return archive

    def test_no_file_is_made_without_the_password(self):
        archive = self.make_encrypted({"data.txt": b"secret data\n" * 100})
        destination = os.path.join(self.tmp, "out")
        result = cli.run("unpack", archive, "-d", destination)
        self.assertEqual(result.returncode, cli.EXIT_BAD_PASSWORD, result.stderr)
        self.assertFalse(os.path.exists(os.path.join(destination, "secret", "data.txt")))
        result = cli.run("unpack", archive, "-d", destination, "--password-stdin", stdin="pw\n")
        self.assertEqual(result.returncode, cli.EXIT_OK, result.stderr)

    def test_an_empty_encrypted_entry_fails_the_test_without_the_password(self):
        archive = self.make_encrypted({"empty.txt": b""})
        with zipfile.ZipFile(archive) as packed:
            self.assertEqual(packed.getinfo("secret/empty.txt").compress_size, 12, "zip writes the header")
        self.assertEqual(cli.run("test", archive).returncode, cli.EXIT_BAD_PASSWORD)
        self.assertEqual(cli.run("test", archive, "--password-stdin", stdin="pw\n").returncode, cli.EXIT_OK)


if __name__ == "__main__":
    cli.main()

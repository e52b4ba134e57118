"""Packing keeps to the folder it is given and writes where it is told: links inside the folder
are followed and every real folder is packed under its own name, links leading outside or
nowhere are left out and named (exit 1) unless --follow-links, a loop is stopped and named, a
file whose read fails is named as unreadable, not as damaged data; temporaries do not pile up
(a file size limit ends the pack as a full disk does; exit_codes_test kills a pack),
threads the system refuses are done without, and an archive path that cannot be replaced
(standard output as "-", a device, a FIFO, a descriptor) is written into as a stream that the
peers read."""
import os
import subprocess
import sys
import tempfile
import threading
import time
import zipfile

import cli_support as cli


def file_names(archive):
    with zipfile.ZipFile(archive) as packed:
        return sorted(name for name in packed.namelist() if not name.endswith("/"))


class LinksTest(cli.TempDirTest):
    def setUp(self):
        super().setUp()
        self.folder = os.path.join(self.tmp, "d")
        self.archive = os.path.join(self.tmp, "d.zip")
        os.makedirs(os.path.join(self.folder, "gcc-base"))
        with open(os.path.join(self.folder, "gcc-base", "README"), "w") as out:
            out.write("docs\n")
        with open(os.path.join(self.folder, "project.json"), "w") as out:
            out.write("{}\n")
        os.symlink("gcc-base", os.path.join(self.folder, "libstdc++"))

    def pack(self, *options):
        result = cli.run("pack", *options, cli.path_argument(self.folder), cli.path_argument(self.archive))
        result.stderr = result.stderr.replace("\r\n", "\n")  # Windows' console line ends
        return result

    def test_a_folder_reached_through_a_link_is_kept_under_both_names(self):
        result = self.pack()
        self.assertEqual(result.returncode, cli.EXIT_OK, result.stderr)
        names = file_names(self.archive)
        self.assertEqual(names, ["d/gcc-base/README", "d/libstdc++/README", "d/project.json"])
        if cli.have("zip") and not cli.UNDER_WINE:
            peer = os.path.join(self.tmp, "peer.zip")
            subprocess.run(["zip", "-qr", peer, "d"], cwd=self.tmp, check=True)
            self.assertEqual(names, file_names(peer), "zip -r keeps the same files")
        for peer, command in cli.peer_test_commands(self.archive):
            with self.subTest(peer=peer):
                checked = subprocess.run(command, capture_output=True, text=True)
                self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)

    def test_links_leading_outside_or_nowhere_are_left_out_and_named(self):
        outside = os.path.join(self.tmp, "outside")
        os.makedirs(outside)
        with open(os.path.join(outside, "secret.txt"), "w") as out:
            out.write("private\n")
        links = {  # name -> (target, what the report says, packed with --follow-links)
            "dir-link": ("../outside", "left out: a link that leads outside the folder", ["d/dir-link/secret.txt"]),
            "up": ("..", "left out: a link that leads outside the folder", ["d/up/outside/secret.txt"]),
            "self": (".", "not followed: it leads back to a folder that holds it (a loop)", []),
        }
        # Wine shows a link to a file as the file itself and a link to nothing not at all
        # (Windows marks both as reparse points).
        if not cli.UNDER_WINE:
            links["file-link"] = (os.path.join(outside, "secret.txt"), "left out: a link that leads outside the folder",
                                  ["d/file-link"])
            links["dangling"] = ("nothing", "left out: a link that leads nowhere", [])
        for name, (target, _, _) in links.items():
            os.symlink(target, os.path.join(self.folder, name))
        inside = ["d/gcc-base/README", "d/libstdc++/README", "d/project.json"]

        result = self.pack()
        self.assertEqual(result.returncode, cli.EXIT_WARNING, result.stderr)
        self.assertEqual(file_names(self.archive), inside)
        for name, (_, said, _) in links.items():
            self.assertIn(f"{name}: {said}\n", result.stderr)
        self.assertIn(f"{len(links)} links were not followed (--follow-links follows", result.stderr)

        followed = self.pack("--follow-links")
        self.assertEqual(followed.returncode, cli.EXIT_WARNING, followed.stderr)
        expected = inside + [name for _, _, packed in links.values() for name in packed]
        self.assertEqual(file_names(self.archive), sorted(expected))
        self.assertNotIn("leads outside", followed.stderr)
        self.assertIn("self: not followed: it leads back", followed.stderr)

    def test_a_file_whose_read_fails_is_named_unreadable(self):
        if cli.UNDER_WINE or not os.path.exists("/proc/self/mem"):
            self.skipTest("reading address 0 of a process's memory fails on Linux only")
        os.symlink("/proc/self/mem", os.path.join(self.folder, "mem"))
        result = self.pack("--follow-links")
        self.assertEqual(result.returncode, cli.EXIT_WARNING, result.stderr)
        self.assertRegex(result.stderr, r"mem: not added: cannot be read: \S")
        self.assertNotIn("damaged", result.stderr)
        self.assertNotIn("d/mem", file_names(self.archive))


STREAM_FILES = {"project.json": b"{}\n", "css/seq.txt": b"".join(b"%d\n" % i for i in range(20000)),
                "noise.bin": os.urandom(300000), "empty.txt": b""}


class StreamTest(cli.TempDirTest):
    def setUp(self):
        super().setUp()
        self.folder = cli.make_project(self.tmp, "s", STREAM_FILES)

    def pack_into(self, target, **streams):
        return subprocess.run(([] if not cli.UNDER_WINE else ["wine"]) + [cli.QUILLON, "pack", "-q",
                              cli.path_argument(self.folder), target], stdin=subprocess.DEVNULL, timeout=120,
                              cwd=self.tmp, **streams)

    def assert_streamed_archive(self, data):
        """data: an archive as streamed: every peer reads it, bsdtar also as a stream from a
        pipe, and every entry carries its sizes in a data descriptor (flag bit 3)."""
        archive = os.path.join(self.tmp, "streamed.zip")
        with open(archive, "wb") as out:
            out.write(data)
        with zipfile.ZipFile(archive) as packed:
            self.assertEqual({name: packed.read(name) for name in packed.namelist() if not name.endswith("/")},
                             {"s/" + name: content for name, content in STREAM_FILES.items()})
            for info in packed.infolist():
                self.assertTrue(info.flag_bits & 0x8, info.filename)
        for peer, command in cli.peer_test_commands(archive):
            with self.subTest(peer=peer):
                checked = subprocess.run(command, capture_output=True, text=True)
                self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        if cli.have("bsdtar"):
            listed = subprocess.run(["bsdtar", "-tf", "-"], input=data, capture_output=True)
            self.assertEqual(listed.returncode, 0, listed.stderr)
            self.assertEqual(len(listed.stdout.splitlines()), len(STREAM_FILES) + 1)  # and s/

    def test_a_dash_writes_the_archive_to_standard_output(self):
        with tempfile.TemporaryFile() as out:
            result = self.pack_into("-", stdout=out, stderr=subprocess.PIPE)
            self.assertEqual(result.returncode, cli.EXIT_OK, result.stderr)
            out.seek(0)
            self.assert_streamed_archive(out.read())
        self.assertFalse(os.path.exists(os.path.join(self.tmp, "-")))

    def test_a_file_named_dash_is_no_earlier_archive_of_standard_output(self):
        old = time.time() - 3600
        for base, _, names in os.walk(self.folder):
            for name in names:
                os.utime(os.path.join(base, name), (old, old))
        dash = os.path.join(self.tmp, "-")
        self.assertEqual(self.pack_into(cli.path_argument(dash)).returncode, cli.EXIT_OK)
        with open(dash, "rb") as earlier:
            before = earlier.read()
        result = subprocess.run(([] if not cli.UNDER_WINE else ["wine"]) + [cli.QUILLON, "pack", cli.path_argument(
            self.folder), "-"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120,
            cwd=self.tmp)
        self.assertEqual(result.returncode, cli.EXIT_OK, result.stderr)
        self.assertIn(b"(0 reused, %d compressed)" % len(STREAM_FILES), result.stderr)
        self.assert_streamed_archive(result.stdout)
        with open(dash, "rb") as earlier:
            self.assertEqual(earlier.read(), before)

    def test_a_fifo_a_device_and_a_descriptor_are_written_into_never_replaced(self):
        if cli.UNDER_WINE or not hasattr(os, "mkfifo"):
            self.skipTest("POSIX FIFOs, devices and descriptors")
        fifo = os.path.join(self.tmp, "fifo")
        os.mkfifo(fifo)
        received = []
        reader = threading.Thread(target=lambda: received.append(open(fifo, "rb").read()))
        reader.start()
        result = self.pack_into(fifo, stderr=subprocess.PIPE)
        reader.join(timeout=60)
        self.assertEqual(result.returncode, cli.EXIT_OK, result.stderr)
        self.assert_streamed_archive(received[0])

        # A link of our own to what /dev/stdout links to: the open descriptor, here a file.
        for name, target in (("null", os.devnull), ("stdout", "/proc/self/fd/1")):
            with self.subTest(link=name):
                link = os.path.join(self.tmp, name)
                os.symlink(target, link)
                with tempfile.TemporaryFile() as out:
                    result = self.pack_into(link, stdout=out, stderr=subprocess.PIPE)
                    self.assertEqual(result.returncode, cli.EXIT_OK, result.stderr)
                    out.seek(0)
                    if name == "stdout":
                        self.assert_streamed_archive(out.read())
                self.assertTrue(os.path.islink(link))
                self.assertEqual(temporaries(self.tmp), [])


def temporaries(folder):
    return sorted(name for name in os.listdir(folder) if ".quillon-partial" in name)


class FileSizeLimitTest(cli.TempDirTest):
    def setUp(self):
        super().setUp()
        if cli.UNDER_WINE or not sys.platform.startswith("linux"):
            self.skipTest("file size limits of POSIX processes")
        self.folder = cli.make_project(self.tmp, "site", {"project.json": b"{}\n",
                                                          "noise.bin": os.urandom(4 << 20)})
        self.archive = os.path.join(self.tmp, "site.zip")

    def test_a_file_size_limit_ends_the_pack_as_a_full_disk_does(self):
        with open(self.archive, "wb") as out:
            out.write(b"the earlier archive")
        result = subprocess.run(["sh", "-c", 'ulimit -f 2048; exec "$0" "$@"', cli.QUILLON, "pack", self.folder,
                                 self.archive], capture_output=True, text=True, timeout=120, stdin=subprocess.DEVNULL)
        self.assertEqual(result.returncode, cli.EXIT_DISK_FULL, result.stderr)
        self.assertIn("the file is larger than this process may write", result.stderr)
        self.assertEqual(temporaries(self.tmp), [])
        with open(self.archive, "rb") as earlier:
            self.assertEqual(earlier.read(), b"the earlier archive")


class ThreadsTest(cli.TempDirTest):
    def test_threads_the_system_refuses_are_done_without(self):
        """Each thread asks for a 1 GiB stack within 1.5 GiB of address space: the system starts
        one at most, and packing and unpacking go on with the threads they have."""
        if cli.UNDER_WINE or cli.SANITIZED or not sys.platform.startswith("linux"):
            self.skipTest("needs Linux address-space limits, which AddressSanitizer cannot run under")
        import resource

        def limited():
            resource.setrlimit(resource.RLIMIT_STACK, (1 << 30, 1 << 30))
            resource.setrlimit(resource.RLIMIT_AS, (3 << 29, 3 << 29))

        files = {"project.json": b"{}\n", **{f"f{i}.bin": os.urandom(5000) for i in range(100)}}
        folder = cli.make_project(self.tmp, "many", files)
        archive = os.path.join(self.tmp, "many.zip")
        for command in (["pack", "-j", "256", folder, archive], ["unpack", "-j", "256", archive, "-d", self.tmp + "/out"]):
            with self.subTest(command=command[0]):
                result = subprocess.run([cli.QUILLON, *command], capture_output=True, text=True, timeout=120,
                                        preexec_fn=limited, stdin=subprocess.DEVNULL)
                self.assertEqual(result.returncode, cli.EXIT_OK, result.stderr)
        self.assertEqual(cli.tree_of(os.path.join(self.tmp, "out", "many")), files)


if __name__ == "__main__":
    cli.main()

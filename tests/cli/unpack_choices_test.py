"""Unix modes kept from pack to every reader, and the unpack options people reach for: -x,
--junk-paths, --json (test and unpack), the warning for names that lead out of the destination,
-X and --keep-special-modes, folder modes; list marks encrypted entries."""
import json
import os
import shutil
import stat
import subprocess
import sys
import zipfile

import cli_support as cli

UNIX_HOST = 3
NOBODY = 65534


def umask_run(mask, *arguments):
    """quillon with arguments under umask mask (POSIX)."""
    return subprocess.run(["sh", "-c", f'umask {mask:03o} && exec "$0" "$@"', cli.QUILLON, *arguments],
                          capture_output=True, text=True, stdin=subprocess.DEVNULL)


def mode_of(path):
    return stat.S_IMODE(os.lstat(path).st_mode)


class UnixModesTest(cli.TempDirTest):
    def setUp(self):
        super().setUp()
        self.folder = cli.make_project(self.tmp, name="keys", files={
            "secret.key": b"private\n", "run.sh": b"#!/bin/sh\necho run\n", "readme.txt": b"hello\n"})
        for name, mode in (("secret.key", 0o600), ("run.sh", 0o755), ("readme.txt", 0o644)):
            os.chmod(os.path.join(self.folder, name), mode)
        self.archive = os.path.join(self.tmp, "keys.zip")
        result = cli.run("pack", "-q", self.folder, self.archive)
        self.assertEqual(result.returncode, cli.EXIT_OK, result.stderr)
        self.expected = {"secret.key": 0o600, "run.sh": 0o755, "readme.txt": 0o644}

    def test_modes_are_recorded_under_host_unix(self):
        with zipfile.ZipFile(self.archive) as packed:
            for info in packed.infolist():
                self.assertEqual(info.create_system, UNIX_HOST, info.filename)
            for name, mode in self.expected.items():
                self.assertEqual(packed.getinfo(f"keys/{name}").external_attr >> 16, stat.S_IFREG | mode)
            self.assertEqual(packed.getinfo("keys/").external_attr >> 16, stat.S_IFDIR | 0o755)

    def test_peers_and_quillon_restore_the_modes(self):
        unpackers = {
            "quillon": lambda out: umask_run(0o022, "unpack", "-q", self.archive, "-d", out),
            "unzip": lambda out: subprocess.run(["unzip", "-q", self.archive, "-d", out], capture_output=True),
            "bsdtar": lambda out: subprocess.run(["bsdtar", "-xf", self.archive, "-C", out], capture_output=True),
            "7zz": lambda out: subprocess.run(["7zz", "x", "-y", f"-o{out}", self.archive], capture_output=True),
        }
        for peer, unpack in unpackers.items():
            with self.subTest(peer=peer):
                if peer != "quillon" and not cli.have(peer):
                    self.skipTest(f"{peer} is not installed")
                out = os.path.join(self.tmp, f"by-{peer}")
                os.makedirs(out)
                self.assertEqual(unpack(out).returncode, 0)
                for name, mode in self.expected.items():
                    self.assertEqual(oct(mode_of(os.path.join(out, "keys", name))), oct(mode), name)

    def test_umask_exact_modes_and_special_bits(self):
        setid = os.path.join(self.folder, "setid")
        with open(setid, "w") as out:
            out.write("#!/bin/sh\n")
        os.chmod(setid, 0o6777)
        if mode_of(setid) != 0o6777:
            self.skipTest("this file system does not keep set-id bits")
        subprocess.run([cli.QUILLON, "pack", "-q", self.folder, self.archive], check=True)
        cases = [  # (options, secret.key, setid)
            ([], 0o600, 0o755),
            (["-X"], 0o600, 0o777),
            (["--exact-modes", "--keep-special-modes"], 0o600, 0o6777),
        ]
        for options, secret_mode, setid_mode in cases:
            with self.subTest(options=options):
                out = os.path.join(self.tmp, "out-" + "-".join(options))
                result = umask_run(0o022, "unpack", "-q", *options, self.archive, "-d", out)
                self.assertEqual(result.returncode, cli.EXIT_OK, result.stderr)
                self.assertEqual(oct(mode_of(os.path.join(out, "keys", "secret.key"))), oct(secret_mode))
                self.assertEqual(oct(mode_of(os.path.join(out, "keys", "setid"))), oct(setid_mode))


class FolderModesTest(cli.TempDirTest):
    """A 0555 folder holding a 0700 one comes back from each peer's archive with both modes and
    filled; as root the tool runs as nobody, whom the modes would keep out."""

    def setUp(self):
        super().setUp()
        os.chmod(self.tmp, 0o755)
        self.folder = os.path.join(self.tmp, "tree")
        os.makedirs(os.path.join(self.folder, "private"))
        with open(os.path.join(self.folder, "notes.txt"), "w") as out:
            out.write("notes\n")
        with open(os.path.join(self.folder, "private", "key.txt"), "w") as out:
            out.write("key\n")
        os.chmod(os.path.join(self.folder, "private"), 0o700)
        os.chmod(self.folder, 0o555)
        self.addCleanup(self.open_up, self.folder)

    @staticmethod
    def open_up(root):
        """Gives every folder below root owner access again, so that the sandbox can go."""
        for folder, _, _ in os.walk(root):
            os.chmod(folder, 0o755)

    def archives(self):
        """{writer: archive of the tree}, for each installed peer."""
        writers = {
            "zip": ["sh", "-c", 'cd "$0" && zip -qr "$1" tree', self.tmp, "{a}"],
            "zipfile": ["sh", "-c", 'cd "$0" && exec "$2" -m zipfile -c "$1" tree', self.tmp, "{a}", sys.executable],
            "bsdtar": ["bsdtar", "--format", "zip", "-cf", "{a}", "-C", self.tmp, "tree"],
        }
        made = {}
        for writer, command in writers.items():
            if writer != "zipfile" and not cli.have(writer):
                continue
            archive = os.path.join(self.tmp, f"{writer}.zip")
            subprocess.run([archive if part == "{a}" else part for part in command], check=True,
                           capture_output=True)
            os.chmod(archive, 0o644)
            made[writer] = archive
        return made

    def test_folder_modes_come_back_once_filled(self):
        as_nobody = os.geteuid() == 0
        program = cli.QUILLON
        if as_nobody:
            # The build may lie below a folder nobody may not enter: nobody runs a copy.
            program = os.path.join(self.tmp, "quillon-copy")
            shutil.copy(cli.QUILLON, program)
            os.chmod(program, 0o755)
        for writer, archive in self.archives().items():
            for threads in ("1", "3"):
                with self.subTest(writer=writer, threads=threads):
                    out = os.path.join(self.tmp, f"out-{writer}-{threads}")
                    os.makedirs(out)
                    if as_nobody:
                        os.chown(out, NOBODY, -1)
                    self.addCleanup(self.open_up, out)
                    result = subprocess.run(
                        ["sh", "-c", 'umask 022 && exec "$0" "$@"', program, "unpack", "-q", "-j", threads,
                         archive, "-d", out], capture_output=True, text=True, stdin=subprocess.DEVNULL,
                        preexec_fn=(lambda: os.setuid(NOBODY)) if as_nobody else None)
                    if as_nobody and result.returncode == 126:
                        self.skipTest("quillon cannot be run as nobody")
                    self.assertEqual(result.returncode, cli.EXIT_OK, result.stderr)
                    tree = os.path.join(out, "tree")
                    self.assertEqual(oct(mode_of(tree)), oct(0o555))
                    self.assertEqual(oct(mode_of(os.path.join(tree, "private"))), oct(0o700))
                    with open(os.path.join(tree, "private", "key.txt")) as key:
                        self.assertEqual(key.read(), "key\n")
                    self.assertTrue(os.path.isfile(os.path.join(tree, "notes.txt")))


def link_entry(archive, name, target):
    """Adds a symbolic link entry as Unix writers make it: mode 0120777, the target as data."""
    info = zipfile.ZipInfo(name)
    info.create_system = UNIX_HOST
    info.external_attr = (stat.S_IFLNK | 0o777) << 16
    archive.writestr(info, target)


class StoredLinksTest(cli.TempDirTest):
    def test_links_round_trip_when_they_stay_inside(self):
        folder = cli.make_project(self.tmp, name="tree", files={"sub/file.txt": b"data\n"})
        os.symlink("sub/file.txt", os.path.join(folder, "inside"))
        os.symlink("sub", os.path.join(folder, "folder-link"))
        os.symlink("/etc/hostname", os.path.join(folder, "absolute"))
        archive = os.path.join(self.tmp, "tree.zip")
        result = cli.run("pack", "-q", "-y", folder, archive)
        self.assertEqual(result.returncode, cli.EXIT_OK, result.stderr)
        self.assertEqual(cli.peers_reject(archive), {})
        with zipfile.ZipFile(archive) as packed:
            for name, target in (("tree/inside", b"sub/file.txt"), ("tree/folder-link", b"sub"),
                                 ("tree/absolute", b"/etc/hostname")):
                self.assertEqual(stat.S_IFMT(packed.getinfo(name).external_attr >> 16), stat.S_IFLNK, name)
                self.assertEqual(packed.read(name), target)
        out = os.path.join(self.tmp, "out")
        result = cli.run("unpack", "-q", archive, "-d", out)
        self.assertEqual(result.returncode, cli.EXIT_WARNING, result.stderr)
        self.assertIn("tree/absolute: link not made", result.stderr)
        self.assertEqual(os.readlink(os.path.join(out, "tree", "inside")), "sub/file.txt")
        self.assertEqual(os.readlink(os.path.join(out, "tree", "folder-link")), "sub")
        self.assertFalse(os.path.lexists(os.path.join(out, "tree", "absolute")))
        if cli.have("unzip"):
            by_unzip = os.path.join(self.tmp, "by-unzip")
            subprocess.run(["unzip", "-q", archive, "-d", by_unzip], check=True)
            self.assertEqual(os.readlink(os.path.join(by_unzip, "tree", "inside")), "sub/file.txt")

    def test_hostile_links_are_refused_and_nothing_is_written_through_them(self):
        hostile = os.path.join(self.tmp, "hostile.zip")
        with zipfile.ZipFile(hostile, "w") as archive:
            link_entry(archive, "up", "../outside")             # leads out
            link_entry(archive, "twisty", "sub/../..")          # ".." after a part
            link_entry(archive, "here", ".")                     # inside: made
            link_entry(archive, "here/deeper", "../..")          # below a link the archive made
            archive.writestr("here/file.txt", b"through?")     # a file where the link would go
            link_entry(archive, "fine", "here")
            link_entry(archive, "made", "sub")                  # inside: made
            link_entry(archive, "made/evil", "x")               # would be made through "made"
        out = os.path.join(self.tmp, "out")
        result = cli.run("unpack", "-q", "-o", hostile, "-d", out)
        self.assertEqual(result.returncode, cli.EXIT_WARNING, result.stderr)
        for refused in ("up", "twisty", "here/deeper", "made/evil"):
            self.assertIn(f"{refused}: link not made", result.stderr)
        self.assertFalse(os.path.lexists(os.path.join(self.tmp, "outside")))
        # The file came first and made here/ a folder; the link "here" then replaced nothing.
        self.assertFalse(os.path.islink(os.path.join(out, "here")), os.listdir(out))
        self.assertEqual(os.readlink(os.path.join(out, "fine")), "here")
        self.assertEqual(os.readlink(os.path.join(out, "made")), "sub")


class UnpackOptionsTest(cli.TempDirTest):
    def setUp(self):
        super().setUp()
        self.folder = cli.make_project(self.tmp)
        self.archive = os.path.join(self.tmp, "site.zip")
        result = cli.run("pack", "-q", cli.path_argument(self.folder), cli.path_argument(self.archive))
        self.assertEqual(result.returncode, cli.EXIT_OK, result.stderr)
        self.out = os.path.join(self.tmp, "out")

    def unpack(self, *options, archive=None):
        return cli.run("unpack", "-q", *options, cli.path_argument(archive or self.archive), "-d",
                       cli.path_argument(self.out))

    def test_exclude_leaves_entries_out(self):
        result = self.unpack("-x", "*.css", "-x", "js")
        self.assertEqual(result.returncode, cli.EXIT_OK, result.stderr)
        expected = {name: data for name, data in cli.PROJECT_FILES.items()
                    if not name.endswith(".css") and not name.startswith("js/")}
        self.assertEqual(cli.tree_of(os.path.join(self.out, "site")), expected)

    def test_junk_paths_puts_every_file_in_the_destination(self):
        result = self.unpack("--junk-paths", "-x", "caf\u00e9")
        self.assertEqual(result.returncode, cli.EXIT_OK, result.stderr)
        expected = {name.rsplit("/", 1)[-1]: data for name, data in cli.PROJECT_FILES.items()
                    if not name.startswith("caf\u00e9")}
        self.assertEqual(cli.tree_of(self.out), expected)

    def test_json_of_test_and_unpack_names_every_entry(self):
        with zipfile.ZipFile(self.archive) as packed:
            names = packed.namelist()
        tested = cli.run("test", "--json", cli.path_argument(self.archive))
        self.assertEqual(tested.returncode, cli.EXIT_OK, tested.stderr)
        report = json.loads(tested.stdout)
        self.assertEqual([entry["name"] for entry in report["entries"]], names)
        self.assertTrue(all(entry["ok"] for entry in report["entries"]))
        self.assertEqual((report["count"], report["failed"]), (len(names), 0))

        unpacked = self.unpack("--json", "-x", "index.html")
        self.assertEqual(unpacked.returncode, cli.EXIT_OK, unpacked.stderr)
        report = json.loads(unpacked.stdout)
        self.assertEqual([entry["name"] for entry in report["entries"]], [n for n in names if n != "site/index.html"])
        self.assertEqual({entry["result"] for entry in report["entries"]}, {"unpacked"})
        self.assertEqual(report["top_level_name"], "site")

    def test_json_tells_what_failed(self):
        with open(self.archive, "rb") as original:
            data = bytearray(original.read())
        with zipfile.ZipFile(self.archive) as packed:
            info = packed.getinfo("site/css/main.css")
        # Flip a byte inside the entry's data, past its local header's name and extra field.
        start = info.header_offset
        local_lengths = int.from_bytes(data[start + 26:start + 28], "little") + \
            int.from_bytes(data[start + 28:start + 30], "little")
        data[start + 30 + local_lengths + 5] ^= 0xFF
        damaged = os.path.join(self.tmp, "damaged.zip")
        with open(damaged, "wb") as out:
            out.write(data)
        for command in ("test", "unpack"):
            with self.subTest(command=command):
                arguments = [command, "--json", cli.path_argument(damaged)]
                if command == "unpack":
                    arguments += ["-d", cli.path_argument(self.out)]
                result = cli.run(*arguments)
                self.assertEqual(result.returncode, cli.EXIT_DAMAGED, result.stderr)
                entries = {entry["name"]: entry for entry in json.loads(result.stdout)["entries"]}
                self.assertFalse(entries["site/css/main.css"]["ok"])
                self.assertIn("damaged", entries["site/css/main.css"]["message"])
                self.assertTrue(entries["site/index.html"]["ok"])

    def test_names_leading_out_are_unpacked_inside_with_a_warning(self):
        evil = os.path.join(self.tmp, "evil.zip")
        with zipfile.ZipFile(evil, "w") as archive:
            archive.writestr("../../escape.txt", b"out")
            archive.writestr("/etc/abs.txt", b"abs")
            archive.writestr("fine.txt", b"fine")
        result = self.unpack(archive=evil)
        self.assertEqual(result.returncode, cli.EXIT_WARNING, result.stderr)
        self.assertEqual(result.stderr.count("warning:"), 2, result.stderr)
        self.assertIn("escape.txt", result.stderr)
        self.assertEqual(cli.tree_of(self.out), {"escape.txt": b"out", "etc/abs.txt": b"abs", "fine.txt": b"fine"})
        self.assertFalse(os.path.exists(os.path.join(self.tmp, "escape.txt")))

    def test_list_marks_encrypted_entries(self):
        if not cli.have("zip"):
            self.skipTest("zip is not installed")
        secret = os.path.join(self.tmp, "secret.zip")
        subprocess.run(["zip", "-q", "-P", "harbour", secret, "site/index.html"], cwd=self.tmp, check=True)
        subprocess.run(["zip", "-q", secret, "site/js/app.js"], cwd=self.tmp, check=True)
        rows = {line.split()[-1]: line.split()[-2] for line in cli.run("list", secret).stdout.splitlines()[2:-2]}
        self.assertTrue(rows["site/index.html"].endswith("e"), rows)
        self.assertTrue(rows["site/js/app.js"].endswith("-"), rows)


if __name__ == "__main__":
    cli.main()

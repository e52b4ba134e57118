"""The tool packs, lists, tests and unpacks a project folder as a user would run it, and peers
read what it packs."""
import json
import os
import subprocess
import unittest
import zipfile

import cli_support as cli


class RoundTripTest(cli.TempDirTest):
    def setUp(self):
        super().setUp()
        self.folder = cli.make_project(self.tmp)
        self.archive = os.path.join(self.tmp, "out", "site.zip")
        os.makedirs(os.path.dirname(self.archive))

    def pack(self, *extra, cwd=None, env=None):
        result = cli.run("pack", *extra, cwd=cwd, env=env)
        self.assertEqual(result.returncode, cli.EXIT_OK, result.stderr)
        return result

    def test_unpack_gives_identical_files_and_prints_top_level_name(self):
        self.pack(self.folder, self.archive)
        destination = os.path.join(self.tmp, "dest")
        result = cli.run("unpack", self.archive, "-d", destination)
        self.assertEqual(result.returncode, cli.EXIT_OK, result.stderr)
        self.assertEqual(result.stdout, "site\n")
        self.assertEqual(cli.tree_of(os.path.join(destination, "site")), cli.PROJECT_FILES)

    def test_unpack_defaults_to_the_current_folder(self):
        self.pack(self.folder, self.archive)
        destination = os.path.join(self.tmp, "here")
        os.mkdir(destination)
        result = cli.run("unpack", self.archive, cwd=destination)
        self.assertEqual(result.returncode, cli.EXIT_OK, result.stderr)
        self.assertEqual(cli.tree_of(os.path.join(destination, "site")), cli.PROJECT_FILES)

    def test_unpack_creates_missing_destination_parents(self):
        self.pack(self.folder, self.archive)
        destination = os.path.join(self.tmp, "a", "b", "c")
        result = cli.run("-q", "unpack", "-d", destination, self.archive)
        self.assertEqual(result.returncode, cli.EXIT_OK, result.stderr)
        self.assertEqual(result.stderr, "")
        self.assertTrue(os.path.isfile(os.path.join(destination, "site", "project.json")))

    def test_relative_folder_names_entries_after_the_folder(self):
        cases = [  # (working folder, folder argument)
            (self.tmp, "site"),
            (self.tmp, "site/"),
            (self.folder, "."),
            (os.path.join(self.folder, "css"), ".."),
        ]
        for cwd, argument in cases:
            with self.subTest(argument=argument):
                self.pack(argument, self.archive, cwd=cwd)
                with zipfile.ZipFile(self.archive) as archive:
                    names = archive.namelist()
                self.assertEqual(names[0], "site/")
                self.assertIn("site/css/main.css", names)
                self.assertTrue(all(name.startswith("site/") for name in names), names)

    def test_default_archive_lies_beside_the_folder(self):
        self.pack("site", cwd=self.tmp)
        self.assertTrue(zipfile.is_zipfile(os.path.join(self.tmp, "site.zip")))

    def test_archive_inside_the_folder_is_left_out_of_itself(self):
        inside = os.path.join(self.folder, "site.zip")
        result = self.pack(self.folder, inside)
        with zipfile.ZipFile(inside) as archive:
            self.assertNotIn("site/site.zip", archive.namelist())
        self.assertNotIn("not added", result.stderr)

    def test_list_shows_every_entry_with_size_method_and_attributes(self):
        self.pack(self.folder, self.archive)
        result = cli.run("list", self.archive)
        self.assertEqual(result.returncode, cli.EXIT_OK, result.stderr)
        lines = result.stdout.splitlines()
        self.assertIn("Name", lines[0])
        rows = {line.split()[-1]: line.split() for line in lines[2:-2]}
        self.assertEqual(rows["site/"][:3], ["0", "0", "stored"])
        self.assertEqual(rows["site/"][5], "d---a--")
        self.assertEqual(rows["site/index.html"][0], str(len(cli.PROJECT_FILES["index.html"])))
        self.assertEqual(rows["site/index.html"][2], "deflated")
        self.assertIn("site/caf\u00e9/cr\u00e8me.txt", rows)
        self.assertIn(f"{len(cli.PROJECT_FILES) + 1} entries", lines[-1])

    def test_list_json_agrees_with_python_zipfile(self):
        self.pack(self.folder, self.archive)
        result = cli.run("list", "--json", self.archive)
        self.assertEqual(result.returncode, cli.EXIT_OK, result.stderr)
        listing = json.loads(result.stdout)
        with zipfile.ZipFile(self.archive) as archive:
            infos = archive.infolist()
        self.assertEqual(listing["count"], len(infos))
        self.assertEqual([entry["name"] for entry in listing["entries"]], [info.filename for info in infos])
        for entry, info in zip(listing["entries"], infos):
            with self.subTest(name=info.filename):
                self.assertEqual(entry["size"], info.file_size)
                self.assertEqual(entry["compressed_size"], info.compress_size)
                self.assertEqual(entry["crc32"], f"{info.CRC:08x}")
                self.assertEqual(entry["method"], {0: "stored", 8: "deflated"}[info.compress_type])
                self.assertEqual(entry["directory"], info.is_dir())
                self.assertFalse(entry["encrypted"])
        self.assertEqual(listing["size"], sum(info.file_size for info in infos))

    def test_test_command_reads_every_entry_and_writes_nothing(self):
        self.pack(self.folder, self.archive)
        before = sorted(os.listdir(self.tmp))
        result = cli.run("test", self.archive, cwd=self.tmp)
        self.assertEqual(result.returncode, cli.EXIT_OK, result.stderr)
        self.assertIn("No errors", result.stdout)
        self.assertEqual(sorted(os.listdir(self.tmp)), before)

    def test_peers_accept_the_packed_archive(self):
        self.pack(self.folder, self.archive)
        for peer, command in cli.peer_test_commands(self.archive):
            with self.subTest(peer=peer):
                checked = subprocess.run(command, capture_output=True, text=True)
                self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)

    def test_unpacks_what_info_zip_packed(self):
        if not cli.have("zip"):
            self.skipTest("zip is not installed")
        subprocess.run(["zip", "-qr", self.archive, "site"], cwd=self.tmp, check=True)
        destination = os.path.join(self.tmp, "dest")
        result = cli.run("unpack", self.archive, "-d", destination)
        self.assertEqual(result.returncode, cli.EXIT_OK, result.stderr)
        self.assertEqual(cli.tree_of(os.path.join(destination, "site")), cli.PROJECT_FILES)

    def test_exclude_leaves_out_matching_paths(self):
        extra = {"build/out.o": b"x", ".git/HEAD": b"ref", "css/.git/x": b"y", "logs/a.log": b"z",
                 "debug.log": b"w", "docs/draft/notes.txt": b"v", "docs/final.txt": b"u"}
        cli.make_project(self.tmp, files={**cli.PROJECT_FILES, **extra})
        cases = [  # (patterns, paths left out)
            ([".git"], {".git/HEAD", "css/.git/x"}),
            (["*.log"], {"logs/a.log", "debug.log"}),
            (["build/*"], {"build/out.o"}),
            (["docs/**/notes.txt"], {"docs/draft/notes.txt"}),
            (["docs/draft", "*.o"], {"docs/draft/notes.txt", "build/out.o"}),
            (["css"], {"css/main.css", "css/print/paper.css", "css/.git/x"}),
        ]
        everything = set(cli.PROJECT_FILES) | set(extra)
        for patterns, left_out in cases:
            with self.subTest(patterns=patterns):
                arguments = [argument for pattern in patterns for argument in ("--exclude", pattern)]
                self.pack(self.folder, self.archive, *arguments)
                with zipfile.ZipFile(self.archive) as archive:
                    files = {name[len("site/"):] for name in archive.namelist() if not name.endswith("/")}
                self.assertEqual(files, everything - left_out)

    def test_empty_folders_come_back(self):
        os.makedirs(os.path.join(self.folder, "assets"))
        os.makedirs(os.path.join(self.folder, "deep", "er"))
        os.makedirs(os.path.join(self.folder, "logs"))
        result = self.pack(self.folder, self.archive, "--exclude", "logs")
        self.assertIn(f"packed {len(cli.PROJECT_FILES)} files", result.stderr)
        with zipfile.ZipFile(self.archive) as archive:
            names = archive.namelist()
        self.assertIn("site/assets/", names)
        self.assertIn("site/deep/er/", names)
        self.assertNotIn("site/deep/", names)
        self.assertNotIn("site/logs/", names)
        destination = os.path.join(self.tmp, "dest")
        result = cli.run("unpack", "-q", self.archive, "-d", destination)
        self.assertEqual(result.returncode, cli.EXIT_OK, result.stderr)
        self.assertTrue(os.path.isdir(os.path.join(destination, "site", "assets")))
        self.assertTrue(os.path.isdir(os.path.join(destination, "site", "deep", "er")))
        self.assertEqual(cli.tree_of(os.path.join(destination, "site")), cli.PROJECT_FILES)

    def test_options_may_follow_the_arguments(self):
        result = cli.run("pack", self.folder, "--exclude", "*.css", self.archive, "-q")
        self.assertEqual(result.returncode, cli.EXIT_OK, result.stderr)
        self.assertEqual(result.stderr, "")
        with zipfile.ZipFile(self.archive) as archive:
            self.assertFalse(any(name.endswith(".css") for name in archive.namelist()))


if __name__ == "__main__":
    cli.main()

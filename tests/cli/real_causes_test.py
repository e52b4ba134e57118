"""Messages name the real cause where the system's error would hide it: a destination folder
that may not be made (permission denied, not "no such file"), an archive path that is a folder,
a folder where an entry's file goes, a file where one of an entry's folders goes."""
import os
import shutil
import subprocess
import zipfile

import cli_support as cli

NOBODY = 65534


class RealCausesTest(cli.TempDirTest):
    def setUp(self):
        super().setUp()
        self.archive = os.path.join(self.tmp, "a.zip")
        with zipfile.ZipFile(self.archive, "w") as out:
            out.writestr("site/css/main.css", "body {}\n")
            out.writestr("site/notes.txt", "notes\n")
            out.writestr("site/ok.txt", "ok\n")

    def test_a_destination_that_may_not_be_made(self):
        # As root permissions keep nobody out, so the tool runs as user nobody there.
        locked = os.path.join(self.tmp, "locked")
        os.mkdir(locked, 0o555)
        os.chmod(self.tmp, 0o755)
        as_nobody = os.geteuid() == 0
        program = cli.QUILLON
        if as_nobody:
            os.chmod(self.archive, 0o644)
            # The build may lie below a folder only root may enter (a clone in a mktemp -d
            # folder): nobody runs a copy in the test's own folder, which it may enter.
            program = os.path.join(self.tmp, "quillon-copy")
            shutil.copy(cli.QUILLON, program)
            os.chmod(program, 0o755)
        elif os.access(locked, os.W_OK):
            self.skipTest("permissions do not keep this user out")
        result = subprocess.run([program, "unpack", self.archive, "-d", os.path.join(locked, "x")],
                                stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120,
                                preexec_fn=(lambda: os.setuid(NOBODY)) if as_nobody else None)
        if as_nobody and result.returncode == 126:
            self.skipTest("quillon cannot be run as nobody")
        self.assertEqual(result.returncode, cli.EXIT_CANNOT_CREATE, result.stderr)
        self.assertIn("x: cannot create the destination folder: permission denied", result.stderr)

    def test_an_archive_path_that_is_a_folder(self):
        folder = cli.make_project(self.tmp)
        result = cli.run("pack", folder, self.tmp)
        self.assertEqual(result.returncode, cli.EXIT_CANNOT_CREATE, result.stderr)
        self.assertIn(self.tmp + ": cannot create the archive: a folder of that name is in the way", result.stderr)
        self.assertEqual(result.stderr.count("\n"), 1, result.stderr)
        self.assertFalse(os.path.exists(self.tmp + ".quillon-partial"))

    def test_what_is_in_the_way_of_an_entry(self):
        destination = os.path.join(self.tmp, "out")
        os.makedirs(os.path.join(destination, "site", "notes.txt"))
        with open(os.path.join(destination, "site", "css"), "w") as out:
            out.write("a file where a folder goes")
        result = cli.run("unpack", "-o", self.archive, "-d", destination)
        self.assertEqual(result.returncode, cli.EXIT_WARNING, result.stderr)
        self.assertIn("site/css/main.css: cannot open or create the file: a file is in the way of a folder on its "
                      "path", result.stderr)
        self.assertIn("site/notes.txt: cannot open or create the file: a folder of that name is in the way",
                      result.stderr)
        self.assertIn("2 entries were not unpacked", result.stderr)
        self.assertTrue(os.path.isfile(os.path.join(destination, "site", "ok.txt")))


if __name__ == "__main__":
    cli.main()

"""On POSIX a file packed with the owner-execute permission comes back executable, with group
and others as its recorded mode and the umask allow; other files do not."""
import os
import stat
import subprocess
import unittest
import zipfile

import cli_support as cli

OWNER_EXECUTE_ATTRIBUTE = 0x00400000  # mode 0100 in the external attributes' high 16 bits


def unpack_with_umask(archive, destination, mask):
    return subprocess.run(["sh", "-c", f'umask {mask:03o} && exec "$0" unpack -q -o "$1" -d "$2"', cli.QUILLON,
                           archive, destination], capture_output=True, text=True)


class ExecutableBitTest(cli.TempDirTest):
    def setUp(self):
        super().setUp()
        files = dict(cli.PROJECT_FILES)
        files["tools/build.sh"] = b"#!/bin/sh\necho built\n"
        self.folder = cli.make_project(self.tmp, files=files)
        os.chmod(os.path.join(self.folder, "tools", "build.sh"), 0o755)
        self.archive = os.path.join(self.tmp, "site.zip")

    def mode_after_unpack(self, archive, relative, mask):
        destination = os.path.join(self.tmp, f"dest-{mask:03o}")
        result = unpack_with_umask(archive, destination, mask)
        self.assertEqual(result.returncode, cli.EXIT_OK, result.stderr)
        return stat.S_IMODE(os.stat(os.path.join(destination, relative)).st_mode)

    def test_packing_records_the_owner_execute_bit(self):
        result = cli.run("pack", "-q", self.folder, self.archive)
        self.assertEqual(result.returncode, cli.EXIT_OK, result.stderr)
        with zipfile.ZipFile(self.archive) as packed:
            self.assertTrue(packed.getinfo("site/tools/build.sh").external_attr & OWNER_EXECUTE_ATTRIBUTE)
            self.assertFalse(packed.getinfo("site/index.html").external_attr & OWNER_EXECUTE_ATTRIBUTE)

    def test_round_trip_keeps_scripts_executable_as_the_umask_allows(self):
        # The recorded modes are 0755 and 0644; the umask takes away, never adds.
        os.chmod(os.path.join(self.folder, "index.html"), 0o644)
        cli.run("pack", "-q", self.folder, self.archive)
        cases = [(0o022, 0o755, 0o644), (0o077, 0o700, 0o600), (0o002, 0o755, 0o644)]
        for mask, script_mode, plain_mode in cases:
            with self.subTest(umask=f"{mask:03o}"):
                self.assertEqual(self.mode_after_unpack(self.archive, "site/tools/build.sh", mask), script_mode)
                self.assertEqual(self.mode_after_unpack(self.archive, "site/index.html", mask), plain_mode)
                # The unpacked script runs.
                output = subprocess.run([os.path.join(self.tmp, f"dest-{mask:03o}", "site", "tools", "build.sh")],
                                        capture_output=True, text=True)
                self.assertEqual(output.stdout, "built\n")

    def test_info_zip_archive_from_a_unix_host_keeps_its_executables(self):
        if not cli.have("zip"):
            self.skipTest("zip is not installed")
        subprocess.run(["zip", "-qr", self.archive, "site"], cwd=self.tmp, check=True)
        self.assertEqual(self.mode_after_unpack(self.archive, "site/tools/build.sh", 0o022), 0o755)
        self.assertEqual(self.mode_after_unpack(self.archive, "site/index.html", 0o022), 0o644)


if __name__ == "__main__":
    cli.main()

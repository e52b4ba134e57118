"""The progress line appears on a terminal only: under a pseudo-terminal, not in a pipe or with -q."""
import os
import pty
import subprocess
import unittest

import cli_support as cli


def run_on_terminal(arguments, cwd):
    """Runs quillon with stderr (and stdout) on a pseudo-terminal; returns (exit code, output)."""
    controller, terminal = pty.openpty()
    env = dict(os.environ)
    env.pop("SOURCE_DATE_EPOCH", None)
    process = subprocess.Popen([cli.QUILLON, *arguments], cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                               stdout=terminal, stderr=terminal)
    os.close(terminal)
    output = b""
    while True:
        try:
            chunk = os.read(controller, 65536)
        except OSError:  # the terminal closed when the program ended
            break
        if not chunk:
            break
        output += chunk
    os.close(controller)
    return process.wait(timeout=120), output.decode("utf-8", "replace")


class ProgressLineTest(cli.TempDirTest):
    def setUp(self):
        super().setUp()
        files = dict(cli.PROJECT_FILES)
        files.update({f"data/file{i:03}.txt": os.urandom(2000) for i in range(40)})
        self.folder = cli.make_project(self.tmp, files=files)
        self.archive = os.path.join(self.tmp, "site.zip")

    def commands(self):
        return [["pack", self.folder, self.archive], ["unpack", self.archive, "-d", os.path.join(self.tmp, "d")]]

    def test_drawn_in_place_on_a_terminal(self):
        for arguments, verb in zip(self.commands(), ("packing", "unpacking")):
            with self.subTest(command=arguments[0]):
                code, output = run_on_terminal(arguments, self.tmp)
                self.assertEqual(code, cli.EXIT_OK, output)
                self.assertIn("\r" + verb + " ", output)
                self.assertRegex(output, verb + r" \d+/\d+ entries, [\d.]+ (B|KiB|MiB)")

    def test_absent_with_quiet(self):
        cli.run("pack", "-q", self.folder, self.archive)
        for arguments in self.commands():
            with self.subTest(command=arguments[0]):
                code, output = run_on_terminal(["-q", *arguments], self.tmp)
                self.assertEqual(code, cli.EXIT_OK, output)
                self.assertNotIn("\r", output.replace("\r\n", "\n"))
                self.assertNotIn("entries,", output)

    def test_absent_when_stderr_is_a_pipe(self):
        for arguments in self.commands():
            with self.subTest(command=arguments[0]):
                result = cli.run(*arguments)
                self.assertEqual(result.returncode, cli.EXIT_OK, result.stderr)
                self.assertNotIn("\r", result.stderr)
                self.assertNotIn("entries,", result.stderr)


if __name__ == "__main__":
    cli.main()

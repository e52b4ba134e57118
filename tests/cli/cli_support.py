"""Helpers for the end-to-end tests of the quillon tool: running it, fixture folders, peers."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

QUILLON = os.environ.get("QUILLON", "quillon")
if os.sep in QUILLON:  # the tests run it from other folders
    QUILLON = os.path.abspath(QUILLON)
# Set for quillon.exe, which runs under Wine and takes paths through drive Z:.
UNDER_WINE = os.environ.get("QUILLON_UNDER_WINE") == "1"
QUILLON_C = os.environ.get("QUILLON_C", "")
SOURCE_DIR = os.environ.get("QUILLON_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD_DIR = os.environ.get("QUILLON_BUILD_DIR", "")
# Set for a build with AddressSanitizer, which reserves more address space than limits allow.
SANITIZED = os.environ.get("QUILLON_SANITIZED") == "1"

# The exit codes the tool documents.
EXIT_OK = 0
EXIT_WARNING = 1
EXIT_DAMAGED = 2
EXIT_BAD_ARCHIVE = 3
EXIT_NOT_FOUND = 9
EXIT_USAGE = 10
EXIT_NO_MATCH = 11
EXIT_CANNOT_CREATE = 15
EXIT_CANNOT_READ = 18
EXIT_DISK_FULL = 50
EXIT_BAD_PASSWORD = 82
EXIT_CANCELLED = 130

# The fixture project: relative path -> content.
PROJECT_FILES = {
    "project.json": b'{"name": "fixture"}\n',
    "index.html": b"<!DOCTYPE html>\n<title>fixture</title>\n" * 20,
    "css/main.css": b"body { margin: 0; }\n" * 50,
    "css/print/paper.css": b"@page { size: A4; }\n",
    "js/app.js": b"console.log('hello');\n",
    "empty.txt": b"",
    "caf\u00e9/cr\u00e8me.txt": "cr\u00e8me br\u00fbl\u00e9e\n".encode("utf-8"),
}


def run(*arguments, cwd=None, env=None, stdin=None):
    """Runs quillon with the arguments; returns the CompletedProcess (text output). Without
    stdin, standard input is empty (never the terminal the tests may run from, where quillon
    would ask questions)."""
    full_env = dict(os.environ)
    full_env.pop("SOURCE_DATE_EPOCH", None)
    if env:
        full_env.update(env)
    no_input = {"stdin": subprocess.DEVNULL} if stdin is None else {"input": stdin}
    if not UNDER_WINE:
        return subprocess.run([QUILLON, *arguments], cwd=cwd, env=full_env, **no_input,
                              capture_output=True, text=True, timeout=120)
    # The Wine processes that the first program of a session starts (its server and services)
    # inherit that program's output and live on for seconds: output captured in pipes would
    # reach its end only with them, so it goes to files.
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        result = subprocess.run(["wine", QUILLON, *arguments], cwd=cwd, env=full_env, **no_input,
                                stdout=out, stderr=err, text=True, timeout=120)
        out.seek(0)
        err.seek(0)
        return subprocess.CompletedProcess(result.args, result.returncode, out.read().decode(errors="replace"),
                                           err.read().decode(errors="replace"))


def path_argument(path):
    """path as the tool takes it: under Wine, the absolute path on drive Z:."""
    return "Z:" + os.path.abspath(path) if UNDER_WINE else path


def make_project(root, name="site", files=None):
    """Writes a project folder below root and returns its path."""
    folder = os.path.join(root, name)
    for relative, content in (files or PROJECT_FILES).items():
        path = os.path.join(folder, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(content)
    return folder


def tree_of(folder):
    """{relative path: bytes} of every file below folder."""
    result = {}
    for base, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(base, name)
            with open(path, "rb") as handle:
                result[os.path.relpath(path, folder).replace(os.sep, "/")] = handle.read()
    return result


def have(program):
    return shutil.which(program) is not None


def peer_test_commands(archive):
    """The commands with which each installed peer tests archive: (peer, command)."""
    commands = [["unzip", "-t", archive], [sys.executable, "-m", "zipfile", "-t", archive],
                ["bsdtar", "-tf", archive], ["7zz", "t", archive]]
    return [(command[0], command) for command in commands if have(command[0])]


def peers_reject(archive):
    """{peer: its output} for every installed peer whose test fails on archive."""
    failures = {}
    for peer, command in peer_test_commands(archive):
        checked = subprocess.run(command, capture_output=True, text=True)
        if checked.returncode != 0:
            failures[peer] = checked.stdout + checked.stderr
    return failures


class TempDirTest(unittest.TestCase):
    """A test with a fresh temporary folder in self.tmp."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="quillon-cli-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)


def main():
    """Runs the file's tests and closes with a line of counts, as ctest does."""
    program = unittest.main(exit=False, verbosity=2)
    result = program.result
    # A failing subtest is listed once per subtest; count the test it belongs to once.
    failed = len({getattr(test, "test_case", test).id() for test, _ in result.failures + result.errors})
    skipped = len({getattr(test, "test_case", test).id() for test, _ in result.skipped})
    passed = result.testsRun - failed - skipped
    print(f"{passed} passed, {failed} failed, {skipped} skipped")
    sys.exit(1 if failed else 0)

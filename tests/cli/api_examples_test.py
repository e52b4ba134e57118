"""The programs on the embedding API (examples/api/) are quoted word for word in
docs/embedding.md, build against an installed tree and do what they say. (The windows preset builds and
runs them as MinGW programs under Wine: tests/windows/api_examples_test.sh.)"""
import glob
import os
import subprocess
import sys
import unittest
import zipfile

import cli_support as cli

EXAMPLES = os.path.join(cli.SOURCE_DIR, "examples", "api")


def check(command, **options):
    result = subprocess.run(command, capture_output=True, text=True, timeout=600, **options)
    if result.returncode != 0:
        raise AssertionError(f"{' '.join(command)} failed:\n{result.stdout}\n{result.stderr}")
    return result


def example(name):
    return os.path.join(EXAMPLES, name)


class EmbeddingGuideQuotesTheExamples(unittest.TestCase):
    def test_every_example_stands_in_the_guide(self):
        with open(os.path.join(cli.SOURCE_DIR, "docs", "embedding.md"), encoding="utf-8") as guide:
            text = guide.read()
        for name in sorted(os.listdir(EXAMPLES)):
            with self.subTest(example=name), open(example(name), encoding="utf-8") as source:
                self.assertIn(source.read(), text)


@unittest.skipUnless(cli.BUILD_DIR, "QUILLON_BUILD_DIR names no build folder")
class ExamplesRun(cli.TempDirTest):
    def setUp(self):
        super().setUp()
        self.prefix = os.path.join(self.tmp, "prefix")
        check(["cmake", "--install", cli.BUILD_DIR, "--prefix", self.prefix])
        self.libdir = os.path.dirname(glob.glob(os.path.join(self.prefix, "lib*", "**", "libquillon_c.so"),
                                                recursive=True)[0])
        self.project = cli.make_project(self.tmp)
        self.runs = 0

    def check_run(self, command, env=None):
        self.runs += 1
        archive = os.path.join(self.tmp, f"run{self.runs}.zip")
        destination = os.path.join(self.tmp, f"run{self.runs}-out")
        result = check(command + [self.project, archive, destination], env=env)
        self.assertIn("project.json: " + cli.PROJECT_FILES["project.json"].decode(), result.stdout)
        self.assertIn("  site/css/main.css", result.stdout)
        self.assertIn("unpacked site: done", result.stdout)
        self.assertEqual(cli.tree_of(os.path.join(destination, "site")), cli.PROJECT_FILES)

    def test_c_and_cpp_examples_through_pkg_config(self):
        if not cli.have("pkg-config"):
            self.skipTest("pkg-config is not installed")
        env = dict(os.environ, PKG_CONFIG_PATH=os.path.join(self.libdir, "pkgconfig"))
        flags = check(["pkg-config", "--cflags", "--libs", "quillon_c"], env=env).stdout.split()
        run_env = dict(os.environ, LD_LIBRARY_PATH=self.libdir)
        for compiler, source, standard in (("cc", "pack_and_read.c", "-std=c99"),
                                           ("c++", "pack_and_read.cpp", "-std=c++20")):
            with self.subTest(example=source):
                program = os.path.join(self.tmp, source.replace(".", "_"))
                check([compiler, standard, "-Wall", "-Wextra", "-Werror", example(source), "-o", program, *flags])
                self.check_run([program], env=run_env)

    def test_csharp_example_under_mono(self):
        if not (cli.have("mcs") and cli.have("mono")):
            self.skipTest("mono (mcs, mono) is not installed")
        program = os.path.join(self.tmp, "pack.exe")
        check(["mcs", "-warnaserror", "-out:" + program, example("pack.cs")])
        env = dict(os.environ, LD_LIBRARY_PATH=self.libdir)
        archive = os.path.join(self.tmp, "cs.zip")
        # A link to nothing is left out and named: the report's item and summary must both come
        # through the declared struct layouts.
        os.symlink(os.path.join(self.tmp, "nothing"), os.path.join(self.project, "dangling"))
        result = subprocess.run(["mono", program, self.project, archive], capture_output=True,
                                text=True, timeout=600, env=env)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(result.stdout, "some files or entries failed or were passed over\n")
        self.assertEqual(result.stderr, os.path.join(self.project, "dangling")
                         + ": left out: a link that leads nowhere\n")
        with zipfile.ZipFile(archive) as packed:
            self.assertIn("site/css/main.css", packed.namelist())

    def test_python_example(self):
        env = dict(os.environ, PYTHONPATH=os.path.join(cli.SOURCE_DIR, "bindings", "python"),
                   QUILLON_C_LIBRARY=os.path.join(self.libdir, "libquillon_c.so"))
        self.check_run([sys.executable, example("pack_and_read.py")], env=env)


if __name__ == "__main__":
    cli.main()

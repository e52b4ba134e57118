"""cmake --install gives a tree that other projects build against, with find_package(Quillon)
and with pkg-config, and whose quillon runs."""
import glob
import os
import re
import shutil
import unittest

import cli_support as cli
from consumer_support import CONSUMERS, ConsumerTest, check


@unittest.skipUnless(cli.BUILD_DIR, "QUILLON_BUILD_DIR names no build folder")
class InstalledTreeTest(ConsumerTest):
    def setUp(self):
        super().setUp()
        self.prefix = os.path.join(self.tmp, "prefix")
        check(["cmake", "--install", cli.BUILD_DIR, "--prefix", self.prefix])
        self.libdir = os.path.dirname(glob.glob(os.path.join(self.prefix, "lib*", "**", "libquillon.so"),
                                                recursive=True)[0])

    def test_installs_headers_libraries_tool_and_package_files(self):
        for relative in ("include/quillon/zip.h", "include/quillon/quillon_c.h", "bin/quillon"):
            self.assertTrue(os.path.isfile(os.path.join(self.prefix, relative)), relative)
        for name in ("libquillon.so", "libquillon_c.so", "cmake/Quillon/QuillonConfig.cmake",
                     "cmake/Quillon/QuillonConfigVersion.cmake", "pkgconfig/quillon.pc"):
            self.assertTrue(os.path.exists(os.path.join(self.libdir, name)), name)
        version = check([os.path.join(self.prefix, "bin", "quillon"), "--version"])
        self.assertTrue(version.stdout.startswith("quillon "))

    def test_find_package_consumer_builds_and_runs(self):
        build = os.path.join(self.tmp, "consumer-build")
        check(["cmake", "-S", os.path.join(CONSUMERS, "find_package"), "-B", build, "-G", "Ninja",
               f"-DCMAKE_PREFIX_PATH={self.prefix}"])
        check(["cmake", "--build", build])
        for program in ("cpp_consumer", "c_consumer"):
            with self.subTest(program=program):
                self.run_consumer(os.path.join(build, program))

    def test_pkg_config_consumer_builds_and_runs(self):
        if not cli.have("pkg-config"):
            self.skipTest("pkg-config is not installed")
        # A moved tree: the .pc file finds its prefix from its own place.
        moved = os.path.join(self.tmp, "moved")
        shutil.move(self.prefix, moved)
        pc_path = os.path.join(moved, os.path.relpath(self.libdir, self.prefix), "pkgconfig")
        env = dict(os.environ, PKG_CONFIG_PATH=pc_path)
        flags = check(["pkg-config", "--cflags", "--libs", "quillon"], env=env).stdout.split()
        includes = [os.path.normpath(flag[2:]) for flag in flags if flag.startswith("-I")]
        self.assertIn(os.path.join(moved, "include"), includes)
        program = os.path.join(self.tmp, "pc_consumer")
        check(["c++", "-std=c++20", os.path.join(CONSUMERS, "pkg_config", "consumer.cpp"), "-o", program, *flags])
        libdir = os.path.join(moved, os.path.relpath(self.libdir, self.prefix))
        self.run_consumer(program, env=dict(os.environ, LD_LIBRARY_PATH=libdir))

    def test_manual_page_and_completion_are_installed_and_cover_every_option(self):
        manual = os.path.join(self.prefix, "share", "man", "man1", "quillon.1")
        completion = os.path.join(self.prefix, "share", "bash-completion", "completions", "quillon")
        self.assertTrue(os.path.isfile(manual))
        self.assertTrue(os.path.isfile(completion))
        help_text = cli.run("--help").stdout
        options = set(re.findall(r"(?<![\w-])(--[a-z][a-z-]+|-[a-zA-Z0-9])\b", help_text)) - {"-9"}
        self.assertIn("--contents", options)
        if cli.have("man"):
            rendered = check(["man", "-l", manual], env={**os.environ, "MANWIDTH": "100", "MAN_KEEP_FORMATTING": ""})
            text = re.sub(r".\x08", "", rendered.stdout).replace("\u2010", "-").replace("\u2212", "-")
            self.assertIn("quillon - pack folders", text)
            missing = sorted(option for option in options if option not in text)
            self.assertEqual(missing, [], "options of --help that the manual page does not name")
        if not cli.have("bash"):
            self.skipTest("bash is not installed")

        def complete(*words):
            script = (f'source "{completion}"; COMP_WORDS=(quillon {" ".join(words)}); '
                      f"COMP_CWORD={len(words)}; _quillon; printf '%s\\n' \"${{COMPREPLY[@]}}\"")
            return set(check(["bash", "-c", script]).stdout.split())

        self.assertEqual(complete('""'), {"pack", "unpack", "list", "test", "cat", "delete", "comment", "help", "--help",
                                          "--version"})
        self.assertTrue({"--contents", "--first", "--level", "--store", "--project", "-9", "--no-reuse", "--checksum"} <=
                        complete("pack", "-"))
        self.assertTrue({"-x", "--junk-paths", "--json", "-X"} <= complete("unpack", "-"))


if __name__ == "__main__":
    cli.main()

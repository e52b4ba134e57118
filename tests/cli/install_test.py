"""cmake --install gives a tree that other projects build against, with find_package(Quillon)
and with pkg-config, and whose quillon runs."""
import glob
import os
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


if __name__ == "__main__":
    cli.main()

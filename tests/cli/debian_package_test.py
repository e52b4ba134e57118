"""cpack -G DEB makes a Debian package of the install: the tool, the shared libraries, the
headers, the CMake package and both .pc files, depending on what dpkg-shlibdeps finds; unpacked
into a scratch root (dpkg -x), its quillon runs and a consumer builds against it with
find_package and with pkg-config."""
import os
import shutil
import tempfile
import unittest

import cli_support as cli
from consumer_support import CONSUMERS, ConsumerTest, check, cmake_build

CONTENTS = ["usr/bin/quillon", "usr/include/quillon/zip.h", "usr/include/quillon/quillon_c.h",
            "usr/include/quillon/quillon.hpp", "usr/lib/libquillon.so.0", "usr/lib/libquillon_c.so.0",
            "usr/lib/libquillon.so", "usr/lib/libquillon_c.so", "usr/lib/cmake/Quillon/QuillonConfig.cmake",
            "usr/lib/pkgconfig/quillon.pc", "usr/lib/pkgconfig/quillon_c.pc"]


@unittest.skipUnless(cli.BUILD_DIR, "QUILLON_BUILD_DIR names no build folder")
@unittest.skipUnless(all(cli.have(p) for p in ("cpack", "dpkg-deb", "dpkg-shlibdeps")),
                     "cpack, dpkg-deb or dpkg-shlibdeps (Debian: cmake, dpkg-dev) is missing")
class DebianPackageTest(ConsumerTest):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="quillon-deb-")
        check(["cpack", "-G", "DEB", "-B", cls.scratch, "--config", os.path.join(cli.BUILD_DIR, "CPackConfig.cmake")],
              cwd=cli.BUILD_DIR)
        [cls.package] = [os.path.join(cls.scratch, name) for name in os.listdir(cls.scratch) if name.endswith(".deb")]
        cls.root = os.path.join(cls.scratch, "root")
        check(["dpkg", "-x", cls.package, cls.root])

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def field(self, name):
        return check(["dpkg-deb", "-f", self.package, name]).stdout.strip()

    def test_holds_what_the_install_puts_in_place(self):
        self.assertEqual(self.field("Package"), "quillon")
        self.assertEqual(os.path.basename(self.package), f"quillon_{self.field('Version')}_{self.field('Architecture')}.deb")
        for relative in CONTENTS:
            self.assertTrue(os.path.exists(os.path.join(self.root, relative)), relative)
        version = check([os.path.join(self.root, "usr", "bin", "quillon"), "--version"])
        self.assertTrue(version.stdout.startswith("quillon "))

    def test_depends_on_what_the_binaries_link(self):
        depends = {part.split()[0] for part in self.field("Depends").split(",")}
        self.assertTrue({"libc6", "libstdc++6", "zlib1g"} <= depends, depends)
        self.assertNotIn("quillon", depends)
        self.assertIn("libquillon_c", check(["dpkg-deb", "-I", self.package, "shlibs"]).stdout)

    def test_consumers_build_against_the_unpacked_package(self):
        libdir = os.path.join(self.root, "usr", "lib")
        run_env = dict(os.environ, LD_LIBRARY_PATH=libdir)
        build = os.path.join(self.tmp, "find_package")
        cmake_build(os.path.join(CONSUMERS, "find_package"), build, f"-DCMAKE_PREFIX_PATH={self.root}/usr")
        for program in ("cpp_consumer", "c_consumer"):
            with self.subTest(program=program):
                self.run_consumer(os.path.join(build, program), env=run_env)
        if cli.have("pkg-config"):
            env = dict(os.environ, PKG_CONFIG_PATH=os.path.join(libdir, "pkgconfig"))
            flags = check(["pkg-config", "--cflags", "--libs", "quillon_c"], env=env).stdout.split()
            includes = [os.path.normpath(flag[2:]) for flag in flags if flag.startswith("-I")]
            self.assertIn(os.path.join(self.root, "usr", "include"), includes)
            program = os.path.join(self.tmp, "pc_consumer")
            check(["cc", "-std=c99", os.path.join(CONSUMERS, "find_package", "c_consumer.c"), "-o", program, *flags])
            self.run_consumer(program, env=run_env)


if __name__ == "__main__":
    cli.main()

"""With BUILD_SHARED_LIBS=OFF the project builds static libquillon and libquillon_c that hold
every module they stand on: installed, they give consumers through find_package(Quillon) and
through pkg-config, in C and C++, whose programs need no Quillon library at run time."""
import os
import shutil
import tempfile
import unittest

import cli_support as cli
from consumer_support import CONSUMERS, ConsumerTest, check, cmake_build, needed_libraries

PROGRAMS = os.path.join(CONSUMERS, "find_package")


class StaticLibrariesTest(ConsumerTest):
    @classmethod
    def setUpClass(cls):
        # One static build and install for every test below, from a scratch folder.
        cls.scratch = tempfile.mkdtemp(prefix="quillon-static-")
        cls.prefix = os.path.join(cls.scratch, "prefix")
        build = os.path.join(cls.scratch, "build")
        cmake_build(cli.SOURCE_DIR, build, "-DCMAKE_BUILD_TYPE=Release", "-DBUILD_SHARED_LIBS=OFF",
                    "-DQUILLON_BUILD_TESTS=OFF")
        check(["cmake", "--install", build, "--prefix", cls.prefix])
        cls.libdir = os.path.join(cls.prefix, "lib")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def assert_stands_alone(self, program):
        needed = needed_libraries(program)
        self.assertEqual({name for name in needed if "quillon" in name}, set(), needed)
        self.assertIn("libz.so.1", needed)

    def test_installs_static_archives_only(self):
        for name in ("libquillon.a", "libquillon_c.a"):
            self.assertTrue(os.path.isfile(os.path.join(self.libdir, name)), name)
        self.assertEqual([name for name in os.listdir(self.libdir) if ".so" in name], [])
        # Every internal module is inside: nothing of this build is named in the package.
        with open(os.path.join(self.libdir, "cmake", "Quillon", "QuillonTargets.cmake")) as targets:
            text = targets.read()
        self.assertNotIn("quillon_api", text)
        self.assertNotIn(cli.SOURCE_DIR, text)

    def test_find_package_consumers(self):
        build = os.path.join(self.tmp, "consumer-build")
        cmake_build(PROGRAMS, build, f"-DCMAKE_PREFIX_PATH={self.prefix}")
        for program in ("cpp_consumer", "c_consumer"):
            with self.subTest(program=program):
                self.assert_stands_alone(os.path.join(build, program))
                self.run_consumer(os.path.join(build, program))

    @unittest.skipUnless(cli.have("pkg-config"), "pkg-config is not installed")
    def test_pkg_config_consumers(self):
        env = dict(os.environ, PKG_CONFIG_PATH=os.path.join(self.libdir, "pkgconfig"))
        for package, compiler, source in (("quillon", "c++", os.path.join(CONSUMERS, "pkg_config", "consumer.cpp")),
                                          ("quillon_c", "cc", os.path.join(PROGRAMS, "c_consumer.c"))):
            with self.subTest(package=package):
                flags = check(["pkg-config", "--cflags", "--libs", package], env=env).stdout.split()
                program = os.path.join(self.tmp, package + "_pc")
                standard = "-std=c++20" if compiler == "c++" else "-std=c99"
                check([compiler, standard, source, "-o", program, *flags])
                self.assert_stands_alone(program)
                self.run_consumer(program)


if __name__ == "__main__":
    cli.main()

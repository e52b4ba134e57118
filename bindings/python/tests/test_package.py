"""The package carries its C library: pip wheel gives a platform wheel holding libquillon_c
(needing nothing beyond the C and C++ runtimes and the compression libraries of the system),
an installed package loads the library from its own folder, and in a fresh virtual
environment with no environment variable set, pip install of the source folder and the
embedding guide's example work. scripts/test-python.sh names the wheel it built (QUILLON_WHEEL)."""
import os
import shutil
import subprocess
import sys
import sysconfig
import tempfile
import unittest
import zipfile

import quillon

WHEEL = os.environ.get("QUILLON_WHEEL", "")
SOURCE_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..")
PACKAGE_SOURCE = os.path.join(SOURCE_DIR, "bindings", "python")
# What the library may need at run time: the C and C++ runtimes, and the compression libraries
# the reader calls (zlib, and those the other methods use).
RUNTIME_LIBRARIES = {"libc.so.6", "libm.so.6", "libstdc++.so.6", "libgcc_s.so.1", "ld-linux-x86-64.so.2",
                     "libpthread.so.0", "libdl.so.2", "libz.so.1", "libbz2.so.1.0", "liblzma.so.5", "libzstd.so.1",
                     "libnettle.so.8"}  # Nettle: WinZip AES


def without_quillon_variables():
    return {name: value for name, value in os.environ.items() if not name.startswith("QUILLON_")}


@unittest.skipUnless(WHEEL, "QUILLON_WHEEL names no wheel (scripts/test-python.sh builds one)")
class WheelCarriesTheLibrary(unittest.TestCase):
    def test_platform_wheel_with_the_library_inside(self):
        platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
        self.assertTrue(os.path.basename(WHEEL).endswith("-py3-none-%s.whl" % platform), WHEEL)
        with zipfile.ZipFile(WHEEL) as wheel:
            names = wheel.namelist()
            self.assertIn("Root-Is-Purelib: false", wheel.read("quillon-0.1.0.dist-info/WHEEL").decode())
            for name in ("quillon/__init__.py", "quillon/py.typed", "quillon/libquillon_c.so"):
                self.assertIn(name, names)
            record = wheel.read("quillon-0.1.0.dist-info/RECORD").decode()
            self.assertEqual(sorted(line.split(",")[0] for line in record.splitlines()), sorted(names))

    @unittest.skipUnless(shutil.which("readelf"), "readelf is not installed")
    def test_library_needs_only_system_libraries(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder, True)
        with zipfile.ZipFile(WHEEL) as wheel:
            library = wheel.extract("quillon/libquillon_c.so", folder)
        dynamic = subprocess.run(["readelf", "-d", library], capture_output=True, text=True, check=True).stdout
        needed = {line.split("[")[1].rstrip("]") for line in dynamic.splitlines() if "(NEEDED)" in line}
        self.assertIn("libz.so.1", needed)
        self.assertEqual(needed - RUNTIME_LIBRARIES, set())
        self.assertNotIn("RPATH", dynamic)  # nothing points back into a build folder
        self.assertNotIn("RUNPATH", dynamic)

    def test_installed_package_loads_its_own_library(self):
        program = "import os, quillon; from quillon import _native; print(_native._library_path())"
        found = subprocess.run([sys.executable, "-c", program], capture_output=True, text=True, check=True,
                               env=without_quillon_variables(), cwd=tempfile.gettempdir()).stdout.strip()
        self.assertEqual(os.path.dirname(found), os.path.dirname(quillon.__file__))
        # The variable still wins.
        program = "import quillon; quillon.result_text(0)"
        refused = subprocess.run([sys.executable, "-c", program], capture_output=True, text=True,
                                 env=dict(without_quillon_variables(), QUILLON_C_LIBRARY="/nonexistent/libq.so"))
        self.assertNotEqual(refused.returncode, 0)
        self.assertIn("/nonexistent/libq.so", refused.stderr)


@unittest.skipUnless(WHEEL, "QUILLON_WHEEL names no wheel (scripts/test-python.sh builds one)")
class FreshEnvironment(unittest.TestCase):
    def test_pip_install_of_the_source_and_the_guide_example(self):
        # This interpreter, and another one that scripts/test-python.sh found (its own pip).
        for interpreter in filter(None, (sys.executable, os.environ.get("QUILLON_OTHER_PYTHON"))):
            with self.subTest(python=interpreter):
                self.install_and_run_the_example(interpreter)

    def install_and_run_the_example(self, interpreter):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder, True)
        venv = os.path.join(folder, "venv")
        env = without_quillon_variables()
        subprocess.run([interpreter, "-m", "venv", venv], check=True, env=env)
        python = os.path.join(venv, "bin", "python")
        install = [python, "-m", "pip", "install", "--quiet", "--no-index", PACKAGE_SOURCE]
        kept_build = os.environ.get("QUILLON_PACKAGE_BUILD_DIR")
        if kept_build:  # the CMake build folder of scripts/test-python.sh, so the library is built once
            install[4:4] = ["--config-settings", "build-dir=" + kept_build]
        subprocess.run(install, check=True, env=env, capture_output=True)

        site = os.path.join(folder, "site")
        os.makedirs(os.path.join(site, "css"))
        for name, data in (("project.json", "{}\n"), ("index.html", "<p>hi</p>\n"), ("css/main.css", "p {}\n")):
            with open(os.path.join(site, name), "w") as out:
                out.write(data)
        archive, destination = os.path.join(folder, "site.zip"), os.path.join(folder, "out")
        example = os.path.join(SOURCE_DIR, "examples", "api", "pack_and_read.py")
        result = subprocess.run([python, example, site, archive, destination], capture_output=True, text=True,
                                env=env, cwd=folder, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("project.json: {}", result.stdout)
        self.assertIn("unpacked site: done", result.stdout)
        with open(os.path.join(destination, "site", "css", "main.css")) as unpacked:
            self.assertEqual(unpacked.read(), "p {}\n")
        where = subprocess.run([python, "-c", "import quillon._native as n; print(n._library_path())"],
                               capture_output=True, text=True, env=env, cwd=folder, check=True).stdout
        self.assertTrue(where.startswith(venv), where)


if __name__ == "__main__":
    unittest.main()

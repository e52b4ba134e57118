"""The package's own build backend (PEP 517): builds the C library with the project's CMake
and makes a platform wheel that carries it inside the quillon package. It uses the standard
library alone, so installing needs no download (pip's build isolation has nothing to fetch).

Config settings (pip wheel -C NAME=VALUE):
  build-dir   a CMake build folder to keep between builds (default: a temporary one)
  cmake-args  more arguments for the CMake configure step, split at spaces (a toolchain file
              for a Windows wheel, say)
  plat-name   the wheel's platform tag (default: this interpreter's, e.g. linux_x86_64)"""
import base64
import hashlib
import io
import os
import re
import shutil
import subprocess
import sysconfig
import tarfile
import tempfile
import zipfile

NAME = "quillon"
VERSION = "0.1.0"
HERE = os.path.dirname(os.path.abspath(__file__))
DIST_INFO = "%s-%s.dist-info" % (NAME, VERSION)
SUMMARY = "Pack project folders into ZIP archives and read them, through the Quillon C library"
METADATA = ("Metadata-Version: 2.1\nName: %s\nVersion: %s\nSummary: %s\nRequires-Python: >=3.8\n"
            % (NAME, VERSION, SUMMARY))
# The C library as each system names it, and where the build puts it.
LIBRARY_FILES = ("lib/libquillon_c.so", "lib/libquillon_c.dylib", "bin/quillon_c.dll")
# What an sdist carries of the project so that its wheel can build the C library.
PROJECT_PARTS = ("CMakeLists.txt", "cmake", "include", "src", "tools")
# A source tree of this folder (bindings/python) has the project two folders up; an sdist
# carries it in this subfolder.
SDIST_PROJECT = "project"
FIXED_TIME = (1980, 1, 1, 0, 0, 0)  # every member's time, so the wheel depends on its content alone
MAX_BUILD_JOBS = 8  # the machine is usually shared with other builds


def _project_dir():
    for candidate in (os.path.join(HERE, SDIST_PROJECT), os.path.dirname(os.path.dirname(HERE))):
        if os.path.isfile(os.path.join(candidate, "CMakeLists.txt")) and os.path.isdir(os.path.join(candidate, "src")):
            return candidate
    raise RuntimeError("the Quillon sources (CMakeLists.txt, src/) are not beside " + HERE)


def _setting(config_settings, name, default=None):
    value = (config_settings or {}).get(name, default)
    return value[-1] if isinstance(value, list) else value


def _build_library(build_dir, cmake_args):
    """Configures and builds the quillon_c target; answers the path of the library file."""
    configure = ["cmake", "-S", _project_dir(), "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
                 "-DQUILLON_BUILD_TESTS=OFF", "-DQUILLON_BUILD_BENCH=OFF"]
    if shutil.which("ninja") and not os.path.exists(os.path.join(build_dir, "CMakeCache.txt")):
        configure += ["-G", "Ninja"]
    subprocess.run(configure + cmake_args, check=True)
    jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(min(os.cpu_count() or 1, MAX_BUILD_JOBS))
    subprocess.run(["cmake", "--build", build_dir, "--target", "quillon_c", "--parallel", jobs], check=True)
    for relative in LIBRARY_FILES:
        path = os.path.join(build_dir, relative)
        if os.path.exists(path):
            return os.path.realpath(path)
    raise RuntimeError("the build made none of " + ", ".join(LIBRARY_FILES))


def _package_files():
    folder = os.path.join(HERE, NAME)
    return sorted(name for name in os.listdir(folder) if name.endswith(".py") or name == "py.typed")


def _record_line(path, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode("ascii")
    return "%s,sha256=%s,%d" % (path, digest, len(data))


def _platform_tag(config_settings):
    given = _setting(config_settings, "plat-name")
    return given or sysconfig.get_platform().replace("-", "_").replace(".", "_")


def _wheel_text(tag):
    return "Wheel-Version: 1.0\nGenerator: quillon_build\nRoot-Is-Purelib: false\nTag: %s\n" % tag


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    folder = os.path.join(metadata_directory, DIST_INFO)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "METADATA"), "w", encoding="utf-8") as out:
        out.write(METADATA)
    with open(os.path.join(folder, "WHEEL"), "w", encoding="utf-8") as out:
        out.write(_wheel_text("py3-none-" + _platform_tag(config_settings)))
    return DIST_INFO


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    tag = "py3-none-" + _platform_tag(config_settings)
    cmake_args = (_setting(config_settings, "cmake-args") or "").split()
    kept_build = _setting(config_settings, "build-dir")
    build_dir = os.path.abspath(kept_build) if kept_build else tempfile.mkdtemp(prefix="quillon-build-")
    try:
        library = _build_library(build_dir, cmake_args)
        # One file under its plain name (libquillon_c.so, not .so.0.1.0): ctypes loads it by
        # path, so no soname links are needed.
        library_name = re.sub(r"\.so\..*$", ".so", os.path.basename(library))
        wheel_name = "%s-%s-%s.whl" % (NAME, VERSION, tag)
        records = []
        with zipfile.ZipFile(os.path.join(wheel_directory, wheel_name), "w", zipfile.ZIP_DEFLATED) as wheel:
            def add(path, data, mode=0o644):
                info = zipfile.ZipInfo(path, date_time=FIXED_TIME)
                info.external_attr = (0o100000 | mode) << 16
                info.compress_type = zipfile.ZIP_DEFLATED
                wheel.writestr(info, data)
                records.append(_record_line(path, data))
            for name in _package_files():
                with open(os.path.join(HERE, NAME, name), "rb") as source:
                    add("%s/%s" % (NAME, name), source.read())
            with open(library, "rb") as built:
                add("%s/%s" % (NAME, library_name), built.read(), 0o755)
            add(DIST_INFO + "/METADATA", METADATA.encode("utf-8"))
            add(DIST_INFO + "/WHEEL", _wheel_text(tag).encode("utf-8"))
            records.append(DIST_INFO + "/RECORD,,")
            record = zipfile.ZipInfo(DIST_INFO + "/RECORD", date_time=FIXED_TIME)
            record.compress_type = zipfile.ZIP_DEFLATED
            wheel.writestr(record, "\n".join(records) + "\n")
        return wheel_name
    finally:
        if not kept_build:
            shutil.rmtree(build_dir, ignore_errors=True)


def build_sdist(sdist_directory, config_settings=None):
    base = "%s-%s" % (NAME, VERSION)
    sdist_name = base + ".tar.gz"
    project = _project_dir()
    with tarfile.open(os.path.join(sdist_directory, sdist_name), "w:gz") as sdist:
        for name in ["pyproject.toml", "quillon_build.py"] + ["%s/%s" % (NAME, n) for n in _package_files()]:
            sdist.add(os.path.join(HERE, name), arcname="%s/%s" % (base, name))
        for part in PROJECT_PARTS:
            sdist.add(os.path.join(project, part), arcname="%s/%s/%s" % (base, SDIST_PROJECT, part))
        metadata = tarfile.TarInfo("%s/PKG-INFO" % base)
        data = METADATA.encode("utf-8")
        metadata.size = len(data)
        sdist.addfile(metadata, io.BytesIO(data))
    return sdist_name

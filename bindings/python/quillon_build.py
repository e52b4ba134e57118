"""The package's own build backend (PEP 517): a wheel of the quillon package, made with the
standard library alone, so that installing needs no download."""
import base64
import hashlib
import os
import tarfile
import zipfile

NAME = "quillon"
VERSION = "0.1.0"
HERE = os.path.dirname(os.path.abspath(__file__))
DIST_INFO = "%s-%s.dist-info" % (NAME, VERSION)
METADATA = ("Metadata-Version: 2.1\nName: %s\nVersion: %s\n"
            "Summary: Pack project folders into ZIP archives and read them, through the Quillon C library\n"
            "Requires-Python: >=3.8\n" % (NAME, VERSION))
WHEEL = "Wheel-Version: 1.0\nGenerator: quillon_build\nRoot-Is-Purelib: true\nTag: py3-none-any\n"


def _package_files():
    folder = os.path.join(HERE, NAME)
    return sorted(name for name in os.listdir(folder) if name.endswith(".py"))


def _record_line(path, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode("ascii")
    return "%s,sha256=%s,%d" % (path, digest, len(data))


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    wheel_name = "%s-%s-py3-none-any.whl" % (NAME, VERSION)
    records = []
    with zipfile.ZipFile(os.path.join(wheel_directory, wheel_name), "w", zipfile.ZIP_DEFLATED) as wheel:
        def add(path, data):
            wheel.writestr(path, data)
            records.append(_record_line(path, data))
        for name in _package_files():
            with open(os.path.join(HERE, NAME, name), "rb") as source:
                add("%s/%s" % (NAME, name), source.read())
        add(DIST_INFO + "/METADATA", METADATA.encode("utf-8"))
        add(DIST_INFO + "/WHEEL", WHEEL.encode("utf-8"))
        records.append(DIST_INFO + "/RECORD,,")
        wheel.writestr(DIST_INFO + "/RECORD", "\n".join(records) + "\n")
    return wheel_name


def build_sdist(sdist_directory, config_settings=None):
    base = "%s-%s" % (NAME, VERSION)
    sdist_name = base + ".tar.gz"
    with tarfile.open(os.path.join(sdist_directory, sdist_name), "w:gz") as sdist:
        for name in ["pyproject.toml", "quillon_build.py"] + ["%s/%s" % (NAME, n) for n in _package_files()]:
            sdist.add(os.path.join(HERE, name), arcname="%s/%s" % (base, name))
    return sdist_name

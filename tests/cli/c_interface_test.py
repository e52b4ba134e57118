"""The C interface, called through Python's ctypes as a host in another language would: packing,
unpacking, and the name buffer's size rules."""
import ctypes
import os
import unittest
import zipfile

import cli_support as cli

BAD_ARGUMENT = -1
NAME_CAPACITY = 260


def u16(text):
    """A zero-terminated UTF-16 array for a path argument."""
    units = text.encode("utf-16-le")
    return (ctypes.c_uint16 * (len(units) // 2 + 1)).from_buffer_copy(units + b"\0\0")


def text_of(buffer):
    units = []
    for unit in buffer:
        if unit == 0:
            break
        units.append(unit)
    return b"".join(unit.to_bytes(2, "little") for unit in units).decode("utf-16-le")


@unittest.skipUnless(cli.QUILLON_C, "QUILLON_C names no library")
class CInterfaceTest(cli.TempDirTest):
    @classmethod
    def setUpClass(cls):
        cls.lib = ctypes.CDLL(cli.QUILLON_C)
        cls.lib.quillon_zip_directory.restype = ctypes.c_int32
        cls.lib.quillon_zip_directory.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        cls.lib.quillon_unzip_file.restype = ctypes.c_int32
        cls.lib.quillon_unzip_file.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_uint32]

    def setUp(self):
        super().setUp()
        self.folder = cli.make_project(self.tmp, name="caf\u00e9")
        self.archive = os.path.join(self.tmp, "site.zip")

    def zip_directory(self, folder, archive):
        return self.lib.quillon_zip_directory(folder and u16(folder), archive and u16(archive))

    def unzip(self, destination, size, buffer="make"):
        if buffer == "make":
            buffer = (ctypes.c_uint16 * max(size, 1))(*([0x41] * max(size, 1)))
        result = self.lib.quillon_unzip_file(u16(self.archive), u16(destination), buffer, size)
        return result, buffer

    def test_zip_directory_packs_a_project_folder(self):
        self.assertEqual(self.zip_directory(self.folder, self.archive), 0)
        with zipfile.ZipFile(self.archive) as packed:
            self.assertEqual(packed.namelist()[0], "caf\u00e9/")
            self.assertIsNone(packed.testzip())

    def test_zip_directory_refuses_what_is_no_project_folder(self):
        os.remove(os.path.join(self.folder, "project.json"))
        self.assertEqual(self.zip_directory(self.folder, self.archive), 1)
        self.assertFalse(os.path.exists(self.archive))
        self.assertEqual(self.zip_directory(None, self.archive), BAD_ARGUMENT)
        self.assertEqual(self.zip_directory(self.folder, None), BAD_ARGUMENT)

    def test_unzip_file_writes_the_top_level_name(self):
        self.zip_directory(self.folder, self.archive)
        destination = os.path.join(self.tmp, "dest")
        length, buffer = self.unzip(destination, NAME_CAPACITY)
        self.assertEqual(length, len("caf\u00e9"))
        self.assertEqual(text_of(buffer), "caf\u00e9")
        self.assertEqual(cli.tree_of(os.path.join(destination, "caf\u00e9")), cli.PROJECT_FILES)

    def test_name_buffer_sizes(self):
        self.zip_directory(self.folder, self.archive)
        needed = len("caf\u00e9") + 1
        cases = [  # (buffer size, result, name left in the buffer)
            (needed, needed - 1, "caf\u00e9"),
            (needed - 1, needed, ""),
            (1, needed, ""),
        ]
        for size, expected, name in cases:
            with self.subTest(size=size):
                destination = os.path.join(self.tmp, f"dest{size}")
                result, buffer = self.unzip(destination, size)
                self.assertEqual(result, expected)
                self.assertEqual(text_of(buffer), name)
                # Too small or not, the archive was unpacked.
                self.assertTrue(os.path.isfile(os.path.join(destination, "caf\u00e9", "project.json")))

    def test_null_buffer(self):
        self.zip_directory(self.folder, self.archive)
        result, _ = self.unzip(os.path.join(self.tmp, "d0"), 0, buffer=None)
        self.assertEqual(result, len("caf\u00e9") + 1)
        result, _ = self.unzip(os.path.join(self.tmp, "d1"), 10, buffer=None)
        self.assertEqual(result, BAD_ARGUMENT)
        self.assertFalse(os.path.exists(os.path.join(self.tmp, "d1")))

    def test_archive_that_cannot_be_opened_gives_an_empty_name(self):
        length, buffer = self.unzip(os.path.join(self.tmp, "dest"), NAME_CAPACITY)
        self.assertEqual(length, 0)
        self.assertEqual(text_of(buffer), "")


if __name__ == "__main__":
    cli.main()

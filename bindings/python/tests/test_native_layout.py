"""quillon._native's copy of the C interface matches quillon_c.h: every constant's value, every
struct's size and field offsets (as the C compiler lays them out), and every function it
declares exists in the header. A small C program, written from _native's declarations and
built against the header, prints what the compiler says."""
import ctypes
import os
import re
import shutil
import subprocess
import tempfile
import types
import unittest

from quillon import _native

HEADER_DIR = os.environ.get("QUILLON_INCLUDE_DIR") or os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "include")
HEADER = os.path.join(HEADER_DIR, "quillon", "quillon_c.h")


def c_struct_name(python_name: str) -> str:
    """ReportSummary -> quillon_report_summary."""
    return "quillon_" + re.sub(r"(?<!^)([A-Z])", r"_\1", python_name).lower()


def structs_of(module):
    return {name: value for name, value in vars(module).items()
            if isinstance(value, type) and issubclass(value, ctypes.Structure) and value is not ctypes.Structure}


def constants_of(module):
    return {name: value for name, value in vars(module).items()
            if name.isupper() and isinstance(value, int) and not isinstance(value, bool)}


def python_facts(module):
    facts = {}
    for name, value in constants_of(module).items():
        facts["QUILLON_%s" % name] = value
    for name, struct in structs_of(module).items():
        facts["sizeof %s" % c_struct_name(name)] = ctypes.sizeof(struct)
        for field, _type in struct._fields_:
            facts["offsetof %s.%s" % (c_struct_name(name), field)] = getattr(struct, field).offset
    return facts


def c_program(module) -> str:
    lines = ["#include <stddef.h>", "#include <stdio.h>", "#include <quillon/quillon_c.h>", "int main(void) {"]
    for name in constants_of(module):
        lines.append('    printf("QUILLON_%s %%lld\\n", (long long)(QUILLON_%s));' % (name, name))
    for name, struct in structs_of(module).items():
        c_name = c_struct_name(name)
        lines.append('    printf("sizeof %s %%zu\\n", sizeof(%s));' % (c_name, c_name))
        for field, _type in struct._fields_:
            lines.append('    printf("offsetof %s.%s %%zu\\n", offsetof(%s, %s));' % (c_name, field, c_name, field))
    lines += ["    return 0;", "}"]
    return "\n".join(lines) + "\n"


def compiler_facts(module, folder):
    """What the C compiler says, or the compiler's complaint (a name the header lacks)."""
    source = os.path.join(folder, "layout.c")
    with open(source, "w") as out:
        out.write(c_program(module))
    program = os.path.join(folder, "layout")
    built = subprocess.run(["cc", "-std=c99", "-I", HEADER_DIR, source, "-o", program], capture_output=True, text=True)
    if built.returncode != 0:
        return None, built.stderr
    printed = subprocess.run([program], capture_output=True, text=True, check=True).stdout
    return {key: int(value) for key, value in (line.rsplit(" ", 1) for line in printed.splitlines())}, ""


def drift(module, folder):
    """Every way module differs from the header, in words; [] when none."""
    facts, complaint = compiler_facts(module, folder)
    if facts is None:
        return ["the header does not compile with these names: " + complaint]
    differences = ["%s: _native has %d, quillon_c.h %d" % (key, value, facts[key])
                   for key, value in python_facts(module).items() if facts.get(key) != value]
    with open(HEADER) as header:
        declared = set(re.findall(r"\b(quillon_\w+)\s*\(", header.read()))
    functions = set(module.declarations())
    differences += ["%s: declared by _native, absent from quillon_c.h" % name for name in sorted(functions - declared)]
    return differences


@unittest.skipUnless(shutil.which("cc") and os.path.isfile(HEADER), "needs a C compiler and include/quillon_c.h")
class NativeLayoutMatchesTheHeader(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder, True)

    def test_constants_structs_and_functions_match(self):
        self.assertEqual(drift(_native, self.folder), [])

    def test_a_planted_drift_is_found(self):
        planted = types.ModuleType("planted")
        for name, value in vars(_native).items():
            setattr(planted, name, value)
        planted.KEPT = _native.KEPT + 1

        class Entry(ctypes.Structure):  # modified_time dropped: every later offset moves
            _fields_ = [field for field in _native.Entry._fields_ if field[0] != "modified_time"]
        planted.Entry = Entry
        found = drift(planted, self.folder)
        self.assertIn("QUILLON_KEPT: _native has %d, quillon_c.h %d" % (_native.KEPT + 1, _native.KEPT), found)
        self.assertTrue(any(line.startswith("sizeof quillon_entry:") for line in found), found)
        self.assertTrue(any(line.startswith("offsetof quillon_entry.name:") for line in found), found)

        planted.NOT_IN_THE_HEADER = 1
        self.assertTrue(drift(planted, self.folder)[0].startswith("the header does not compile"))
        del planted.NOT_IN_THE_HEADER
        planted.declarations = lambda: dict(_native.declarations(), quillon_archive_rename=None)
        self.assertIn("quillon_archive_rename: declared by _native, absent from quillon_c.h", drift(planted, self.folder))


if __name__ == "__main__":
    unittest.main()

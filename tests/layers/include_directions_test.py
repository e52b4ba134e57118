#!/usr/bin/env python3
"""The include check fails on each way an include can go against the layers, and passes a tree
whose includes go only downwards: planted in a small tree of a few headers."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'check_include_directions.py')

# Headers every planted tree holds, one per module that the cases include.
TREE = {
    'src/platform/platform.h': '',
    'src/zipformat/records.h': '#include "platform/platform.h"\n',
    'src/reader/archive_reader.h': '#include "zipformat/records.h"\n#include "entry_info.h"\n',
    'src/reader/entry_info.h': '#include <vector>\n',
    'src/writer/archive_writer.h': '',
    'src/api/pack_folder.h': '#include "reader/archive_reader.h"\n#include "writer/archive_writer.h"\n',
    'src/capi/boundary.h': '#include "api/pack_folder.h"\n#include "quillon/quillon_c.h"\n',
    'include/quillon/quillon_c.h': '#include <stdint.h>\n',
    'tools/quillon/main.cpp': '#include "quillon/quillon_c.h"\n#include "platform/platform.h"\n',
}

# (file planted into the tree, its include line, whether the check must refuse it)
CASES = [
    ('src/capi/reading.cpp', '#include "reader/archive_reader.h"', True),
    ('src/capi/pack.cpp', '#include <writer/archive_writer.h>', True),
    ('src/capi/entries.cpp', '#include "../reader/entry_info.h"', True),
    ('src/reader/salvage.cpp', '#include "../api/pack_folder.h"', True),
    ('src/reader/extraction.cpp', '#  include "./../writer/archive_writer.h"', True),
    ('src/zipformat/attributes.cpp', '#include "reader/not_written_yet.h"', True),
    ('tools/quillon/list.cpp', '#include "../../src/reader/entry_info.h"', True),
    ('include/quillon/quillon.hpp', '#include "../../src/capi/boundary.h"', True),
    ('src/reader/entry_info.cpp', '#include "entry_info.h"', False),
    ('src/capi/packing.cpp', '#include "../api/pack_folder.h"', False),
    ('src/writer/add_entry.cpp', '#include <zlib.h>', False),
]


def run_check(root):
    return subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)


def plant(root, files):
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, 'w') as out:
            out.write(text)


class IncludeDirectionsTest(unittest.TestCase):
    def test_a_tree_that_includes_downwards_passes(self):
        with tempfile.TemporaryDirectory() as root:
            plant(root, TREE)
            result = run_check(root)
            self.assertEqual(result.returncode, 0, result.stdout)

    def test_each_planted_include_is_judged(self):
        for path, line, refused in CASES:
            with self.subTest(path=path, line=line), tempfile.TemporaryDirectory() as root:
                plant(root, TREE)
                plant(root, {path: line + '\n'})
                result = run_check(root)
                if refused:
                    self.assertEqual(result.returncode, 1, result.stdout)
                    self.assertIn(path + ':1:', result.stdout)
                else:
                    self.assertEqual(result.returncode, 0, result.stdout)


if __name__ == '__main__':
    unittest.main()

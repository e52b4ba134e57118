#!/usr/bin/env python3
"""Include directions: each module includes only itself and the modules below it.

capi -> api -> writer, reader -> deflate (writer only), zipformat -> platform; the public headers
(quillon/) stand alone, and the tool stands on them and the operating-system layer, as any host of
the library would. Every #include is resolved as the compiler would find it (beside the including
file first for the quoted form, then in src/ and include/), so "../reader/x.h" counts as reader.

usage: check_include_directions.py [ROOT]    (ROOT: the source tree, by default this one)
Prints each include that goes the wrong way and exits 1 if there is any.
"""
import os
import re
import sys

# folder -> (module, the modules its files may include besides their own)
LAYERS = {
    'src/platform': ('platform', set()),
    'src/zipformat': ('zipformat', {'platform'}),
    'src/deflate': ('deflate', {'zipformat', 'platform'}),
    'src/reader': ('reader', {'zipformat', 'platform'}),
    'src/writer': ('writer', {'deflate', 'zipformat', 'platform'}),
    'src/api': ('api', {'writer', 'reader', 'zipformat', 'platform', 'quillon'}),
    'src/capi': ('capi', {'api', 'zipformat', 'platform', 'quillon'}),
    'include/quillon': ('quillon', set()),
    'tools/quillon': ('tool', {'quillon', 'platform'}),
}

INCLUDE_ROOTS = ('src', 'include')
SOURCE_ENDINGS = ('.h', '.hpp', '.c', '.cpp')
INCLUDE_LINE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def module_of(path):
    """The module a tree-relative path belongs to, or None outside every module."""
    for folder, (module, _) in LAYERS.items():
        if path == folder or path.startswith(folder + '/'):
            return module
    return None


def resolve(root, including, form, name):
    """The tree-relative path an include names, or None for a header from outside the tree."""
    candidates = []
    if form == '"':
        candidates.append(os.path.join(os.path.dirname(including), name))
    candidates += [os.path.join(folder, name) for folder in INCLUDE_ROOTS]
    for candidate in candidates:
        path = os.path.normpath(candidate).replace(os.sep, '/')
        if os.path.isfile(os.path.join(root, path)):
            return path
    # A header that is not there (yet) still says which module it means: by its own folder, or
    # beside the including file for a name that starts with "./" or "../".
    meant = candidates[0] if name.startswith('.') and form == '"' else os.path.join(INCLUDE_ROOTS[0], name)
    path = os.path.normpath(meant).replace(os.sep, '/')
    return path if module_of(path) is not None else None


def wrong_includes(root):
    """Yields (file, line number, included path, message) for each include against the table."""
    for folder, (module, below) in LAYERS.items():
        for directory, _, files in os.walk(os.path.join(root, folder)):
            for file_name in sorted(files):
                if not file_name.endswith(SOURCE_ENDINGS):
                    continue
                including = os.path.relpath(os.path.join(directory, file_name), root).replace(os.sep, '/')
                with open(os.path.join(root, including), encoding='utf-8', errors='replace') as source:
                    lines = source.readlines()
                for number, line in enumerate(lines, 1):
                    match = INCLUDE_LINE.match(line)
                    if not match:
                        continue
                    included = resolve(root, including, match.group(1), match.group(2))
                    target = module_of(included) if included else None
                    if target is None or target == module or target in below:
                        continue
                    allowed = ', '.join(sorted(below | {module}))
                    yield including, number, included, f'{module} includes {target}; it may include only {allowed}'


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', '..')
    found = False
    for including, number, included, message in wrong_includes(os.path.abspath(root)):
        print(f'{including}:{number}: {included}: {message}')
        found = True
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main())

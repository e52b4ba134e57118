#!/usr/bin/env python3
"""Checks archives left by the fault tests with two peers: unzip -t, and Python's zipfile for the
entry names in order, every CRC-32, and each entry's bytes against a file that holds them.

Usage: check_archives.py MANIFEST, where MANIFEST has lines "archive<TAB>PATH" each followed by
lines "entry<TAB>NAME<TAB>FILE" (FILE empty for a folder entry). Prints one line per problem.
"""
import shutil
import subprocess
import sys
import zipfile


def read_manifest(path):
    archives = []
    with open(path, encoding="utf-8") as manifest:
        for line in manifest:
            fields = line.rstrip("\n").split("\t")
            if fields[0] == "archive":
                archives.append((fields[1], []))
            else:
                archives[-1][1].append((fields[1], fields[2]))
    return archives


def problems_of(archive, entries):
    problems = []
    if shutil.which("unzip"):
        run = subprocess.run(["unzip", "-tqq", archive], capture_output=True, text=True)
        if run.returncode != 0:
            problems.append(f"unzip -t: {run.stdout.strip()} {run.stderr.strip()}")
    try:
        with zipfile.ZipFile(archive) as opened:
            names = opened.namelist()
            expected = [name for name, _ in entries]
            if names != expected:
                problems.append(f"names {names} instead of {expected}")
                return problems
            bad = opened.testzip()
            if bad is not None:
                problems.append(f"bad CRC-32 in {bad}")
            for name, source in entries:
                if not source:
                    continue
                with open(source, "rb") as wanted:
                    if opened.read(name) != wanted.read():
                        problems.append(f"{name}: bytes differ from {source}")
    except (zipfile.BadZipFile, OSError) as error:
        problems.append(f"zipfile: {error}")
    return problems


def main():
    failed = False
    for archive, entries in read_manifest(sys.argv[1]):
        for problem in problems_of(archive, entries):
            print(f"{archive}: {problem}")
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

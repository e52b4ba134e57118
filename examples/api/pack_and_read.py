"""Packs a project folder, lists the archive, reads its project.json, and unpacks it:
    python3 pack_and_read.py FOLDER ARCHIVE DESTINATION"""
import sys

import quillon

folder, archive_path, destination = sys.argv[1:4]
try:
    quillon.pack(folder, archive_path, exclude=[".git", "*.log"],
                 progress=lambda p: print(f"{p.entries_done} of {p.entries_total} files", file=sys.stderr))
    with quillon.open(archive_path) as archive:
        for entry in archive:
            print(f"{entry.uncompressed_size}  {entry.name}")
            if entry.name.endswith("/project.json"):
                print("project.json:", archive.read(entry).decode(), end="")
    report = quillon.unpack(archive_path, destination, overwrite="keep")
    print(f"unpacked {report.top_level_name}: {report.message}")
except quillon.QuillonError as error:
    for item in (error.report.items if error.report else []):
        print(f"{item.path or item.entry_name}: {item.message}", file=sys.stderr)
    sys.exit(f"quillon: {error}")

"""Packs a project folder, lists the archive, reads its project.json, and unpacks it:
    python3 pack_and_read.py FOLDER ARCHIVE DESTINATION"""
import sys

import quillon

folder, archive_path, destination = sys.argv[1:4]
try:
    quillon.pack(folder, archive_path, exclude=[".git", "*.log"],
                 progress=lambda p: print(f"{p.entries_done} of {p.entries_total} files", file=sys.stderr))
    with quillon.open(archive_path) as archive:
        for info in archive.infolist():
            print(f"{info.file_size}  {info.filename}")
        project = next(name for name in archive.namelist() if name.endswith("/project.json"))
        with archive.open(project) as stream:
            print("project.json:", stream.read().decode(), end="")
    report = quillon.unpack(archive_path, destination, overwrite="keep")
    print(f"unpacked {report.top_level_name}: {report.message}, {len(report.kept)} kept")
except quillon.BadArchiveError as error:
    sys.exit(f"quillon: not a sound archive: {error}")
except quillon.QuillonError as error:
    for item in (error.report.items if error.report else []):
        print(f"{item.path or item.entry_name}: {item.message}", file=sys.stderr)
    sys.exit(f"quillon: {error}")

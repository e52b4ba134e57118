"""Entry times in several time zones. The MS-DOS fields of what quillon packs show each file's
local wall-clock time (Python's zipfile, which reads them as naive local time); Info-ZIP's unzip
and quillon itself give back the exact write times, from the extended timestamp where its signed
32 bits hold them and otherwise (2040, 2107) from the MS-DOS fields read as local time; quillon
restores what Info-ZIP's zip wrote as local time; SOURCE_DATE_EPOCH gives the same bytes in
every zone. Run natively, and with quillon.exe under Wine (QUILLON_UNDER_WINE=1)."""
import calendar
import contextlib
import os
import struct
import subprocess
import time
import zipfile

import cli_support as cli

# POSIX forms of five zones' rules: no summer time; Europe's; North America's; a zone a half
# hour off; a southern one, whose summer is in January. Wine picks the Windows zone that
# behaves alike.
ZONES = ["UTC0", "CET-1CEST,M3.5.0,M10.5.0/3", "EST5EDT,M3.2.0,M11.1.0", "IST-5:30",
         "AEST-10AEDT,M10.1.0,M4.1.0/3"]


def utc(*fields):
    return calendar.timegm(fields + (0, 0, 0))


# File name -> write time, Unix seconds.
WRITE_TIMES = {
    "winter.txt": utc(2024, 1, 15, 12, 0, 0),
    "summer.txt": utc(2024, 7, 15, 12, 0, 0),
    "end-of-1979.txt": utc(1979, 12, 31, 23, 30, 0),  # 1980 in zones east of UTC
    "in-1965.txt": utc(1965, 6, 1, 12, 0, 0),
    "in-2040.txt": utc(2040, 7, 15, 12, 0, 1),
    "end-of-2107.txt": utc(2107, 12, 31, 23, 0, 0),  # 2108 in zones east of UTC
}
TIMESTAMP_TAG = 0x5455  # extended timestamp extra field, "UT"
EPOCH = 1700000000  # 2023-11-14 22:13:20 UTC


def held_by_timestamp(seconds):
    return -2**31 <= seconds < 2**31


@contextlib.contextmanager
def zone(name):
    """This process (Python's time functions) in the zone name."""
    saved = os.environ.get("TZ")
    os.environ["TZ"] = name
    time.tzset()
    try:
        yield
    finally:
        if saved is None:
            del os.environ["TZ"]
        else:
            os.environ["TZ"] = saved
        time.tzset()


def dos_fields(seconds):
    """The MS-DOS date and time fields of an instant in the current zone: local time, clamped
    to 1980-01-01 00:00:00 ... 2107-12-31 23:59:58, seconds rounded down to even."""
    local = time.localtime(seconds)[:6]
    if local[0] < 1980:
        return (1980, 1, 1, 0, 0, 0)
    if local[0] > 2107:
        return (2107, 12, 31, 23, 59, 58)
    return local[:5] + (local[5] // 2 * 2,)


def restored(seconds, reader):
    """The write time reader gives back in the current zone: the instant itself where the
    extended timestamp holds it, else the MS-DOS fields read as local time. Info-ZIP's unzip
    takes no extended timestamp time before 1970. None where the reader is known to be wrong:
    unzip counts 2100 as a leap year, so its times after February 2100 are a day late."""
    if reader == "unzip" and seconds >= utc(2100, 3, 1, 0, 0, 0):
        return None
    if held_by_timestamp(seconds) and not (reader == "unzip" and seconds < 0):
        return seconds
    return int(time.mktime(dos_fields(seconds) + (0, 0, -1)))


def timestamp_flags_and_modification(extra):
    """(flags, modification time or None) of the first "UT" field of an extra field, or None."""
    offset = 0
    while offset + 4 <= len(extra):
        tag, size = struct.unpack_from("<HH", extra, offset)
        if tag == TIMESTAMP_TAG:
            flags = extra[offset + 4]
            has_time = flags & 1 and size >= 5
            return flags, struct.unpack_from("<i", extra, offset + 5)[0] if has_time else None
        offset += 4 + size
    return None


def local_extra(data, info):
    name_length, extra_length = struct.unpack_from("<HH", data, info.header_offset + 26)
    start = info.header_offset + 30 + name_length
    return data[start:start + extra_length]


class ZoneTimesTest(cli.TempDirTest):
    def make_timed_project(self, root):
        folder = cli.make_project(root, files={"project.json": b"{}\n",
                                               **{name: name.encode() for name in WRITE_TIMES}})
        for name, seconds in WRITE_TIMES.items():
            os.utime(os.path.join(folder, name), (seconds, seconds))
        return folder

    def run_tool(self, *arguments, env):
        result = cli.run(*arguments, env=env)
        self.assertEqual(result.returncode, cli.EXIT_OK, result.stdout + result.stderr)

    def assert_write_times(self, folder, reader):
        for name, seconds in WRITE_TIMES.items():
            expected = restored(seconds, reader)
            if expected is None:
                continue
            with self.subTest(reader=reader, name=name):
                self.assertEqual(int(os.stat(os.path.join(folder, name)).st_mtime), expected)

    def test_packed_times_show_local_time_and_come_back_exact(self):
        for name in ZONES:
            with self.subTest(zone=name), zone(name):
                root = os.path.join(self.tmp, "z" + str(ZONES.index(name)))
                folder = self.make_timed_project(root)
                archive = os.path.join(root, "site.zip")
                self.run_tool("pack", "-q", cli.path_argument(folder), cli.path_argument(archive),
                              env={"TZ": name})
                with open(archive, "rb") as handle:
                    data = handle.read()
                with zipfile.ZipFile(archive) as packed:
                    for entry, seconds in WRITE_TIMES.items():
                        info = packed.getinfo("site/" + entry)
                        with self.subTest(entry=entry):
                            self.assertEqual(info.date_time, dos_fields(seconds))
                            central = timestamp_flags_and_modification(info.extra)
                            local = timestamp_flags_and_modification(local_extra(data, info))
                            if held_by_timestamp(seconds):
                                self.assertEqual(central[1], seconds)
                                self.assertEqual(local[1], seconds)
                            else:
                                self.assertIsNone(central)
                                # The local field may still hold the creation time.
                                self.assertTrue(local is None or local[1] is None, local)

                if cli.have("unzip"):
                    out = os.path.join(root, "unzip")
                    subprocess.run(["unzip", "-q", archive, "-d", out], check=True, env={**os.environ, "TZ": name})
                    self.assert_write_times(os.path.join(out, "site"), "unzip")
                out = os.path.join(root, "quillon")
                self.run_tool("unpack", "-q", cli.path_argument(archive), "-d", cli.path_argument(out),
                              env={"TZ": name})
                self.assert_write_times(os.path.join(out, "site"), "quillon")

    def test_what_info_zip_packed_unpacks_at_its_local_times(self):
        if not cli.have("zip"):
            self.skipTest("zip is not installed")
        for name in ZONES:
            with self.subTest(zone=name), zone(name):
                root = os.path.join(self.tmp, "z" + str(ZONES.index(name)))
                self.make_timed_project(root)
                archive = os.path.join(root, "site.zip")
                # -X: no extra fields, so the MS-DOS fields (local time, as zip writes them) are all.
                subprocess.run(["zip", "-qrX", archive, "site"], cwd=root, check=True,
                               env={**os.environ, "TZ": name})
                out = os.path.join(root, "out")
                self.run_tool("unpack", "-q", cli.path_argument(archive), "-d", cli.path_argument(out),
                              env={"TZ": name})
                with zipfile.ZipFile(archive) as packed:
                    for entry in WRITE_TIMES:
                        with self.subTest(entry=entry):
                            fields = packed.getinfo("site/" + entry).date_time
                            expected = int(time.mktime(fields + (0, 0, -1)))
                            self.assertEqual(int(os.stat(os.path.join(out, "site", entry)).st_mtime), expected)

    def test_source_date_epoch_gives_the_same_bytes_in_every_zone(self):
        folder = self.make_timed_project(self.tmp)
        archives = []
        for name in ZONES:
            archive = os.path.join(self.tmp, f"z{ZONES.index(name)}.zip")
            self.run_tool("pack", "-q", cli.path_argument(folder), cli.path_argument(archive),
                          env={"TZ": name, "SOURCE_DATE_EPOCH": str(EPOCH)})
            with open(archive, "rb") as handle:
                archives.append(handle.read())
        for name, data in zip(ZONES[1:], archives[1:]):
            with self.subTest(zone=name):
                self.assertEqual(data, archives[0])
        # The MS-DOS fields hold the instant's UTC calendar fields, whatever the zone.
        with zipfile.ZipFile(os.path.join(self.tmp, "z0.zip")) as packed:
            for info in packed.infolist():
                with self.subTest(entry=info.filename):
                    self.assertEqual(info.date_time, time.gmtime(EPOCH)[:6])
                    self.assertEqual(timestamp_flags_and_modification(info.extra), (0x07, EPOCH))


if __name__ == "__main__":
    cli.main()

"""Names from an archive or a folder never reach the terminal raw: list, test, unpack and pack
show control characters escaped (\\x1b, \\n, \\u009b), on standard output and in error messages
alike, while --json keeps its own escaping."""
import json
import os
import zipfile

import cli_support as cli

# (name in the archive, as the tool shows it)
HOSTILE_NAMES = [
    ("red\x1b[31mtext.txt", "red\\x1b[31mtext.txt"),
    ("two\nlines.txt", "two\\nlines.txt"),
    ("bell\x07\x7f.txt", "bell\\x07\\x7f.txt"),
    ("csi\u009b2J.txt", "csi\\u009b2J.txt"),
    ("tab\tand\rreturn.txt", "tab\\tand\\rreturn.txt"),
]


class ShownNamesTest(cli.TempDirTest):
    def setUp(self):
        super().setUp()
        self.archive = os.path.join(self.tmp, "hostile.zip")
        with zipfile.ZipFile(self.archive, "w") as archive:
            for name, _ in HOSTILE_NAMES:
                archive.writestr("top\x1b]0;title\x07/" + name, b"data\n")

    def assert_no_control_characters(self, text, c1_too=True):
        controls = [c for c in text if (ord(c) < 0x20 and c != "\n") or (c1_too and 0x7f <= ord(c) <= 0x9f)]
        self.assertEqual(controls, [], repr(text))

    def test_list_shows_every_name_escaped(self):
        result = cli.run("list", self.archive)
        self.assertEqual(result.returncode, cli.EXIT_OK, result.stderr)
        self.assert_no_control_characters(result.stdout)
        for _, shown in HOSTILE_NAMES:
            self.assertIn("top\\x1b]0;title\\x07/" + shown, result.stdout)

    def test_json_keeps_its_own_escaping(self):
        result = cli.run("list", "--json", self.archive)
        self.assertEqual(result.returncode, cli.EXIT_OK, result.stderr)
        # JSON escapes the C0 controls; DEL and C1 stand in a JSON string as they are.
        self.assert_no_control_characters(result.stdout, c1_too=False)
        names = [entry["name"] for entry in json.loads(result.stdout)["entries"]]
        self.assertEqual(names, ["top\x1b]0;title\x07/" + name for name, _ in HOSTILE_NAMES])

    def test_unpack_shows_the_top_level_name_and_failures_escaped(self):
        # A folder where a file must go makes that entry fail, with its name in the message.
        destination = os.path.join(self.tmp, "out")
        name, shown = HOSTILE_NAMES[1]
        os.makedirs(os.path.join(destination, "top\x1b]0;title\x07", name))
        result = cli.run("unpack", self.archive, "-d", destination)
        self.assertEqual(result.returncode, cli.EXIT_WARNING, result.stderr)
        self.assertEqual(result.stdout, "top\\x1b]0;title\\x07\n")
        self.assert_no_control_characters(result.stderr)
        self.assertIn("top\\x1b]0;title\\x07/" + shown + ": cannot open or create the file", result.stderr)

    def test_test_shows_damaged_names_escaped(self):
        # Every entry's stored data are "data\n"; damaging them fails the CRC-32 of each.
        with open(self.archive, "rb") as handle:
            content = handle.read().replace(b"data\n", b"DATA\n")
        with open(self.archive, "wb") as handle:
            handle.write(content)
        result = cli.run("test", self.archive)
        self.assertEqual(result.returncode, cli.EXIT_DAMAGED, result.stdout + result.stderr)
        self.assert_no_control_characters(result.stdout + result.stderr)
        for _, shown in HOSTILE_NAMES:
            self.assertIn(shown, result.stderr)

    def test_pack_names_a_file_it_cannot_add_escaped(self):
        # A FIFO is not a file to pack: packing names it and goes on.
        folder = cli.make_project(self.tmp, name="proj")
        os.mkfifo(os.path.join(folder, "pipe\x1b[2J"))
        result = cli.run("pack", folder, os.path.join(self.tmp, "proj.zip"))
        self.assertEqual(result.returncode, cli.EXIT_WARNING, result.stderr)
        self.assert_no_control_characters(result.stderr)
        self.assertIn("pipe\\x1b[2J: not added", result.stderr)


if __name__ == "__main__":
    cli.main()

"""The documents stay true to the tool and to each other: the README names every option that
quillon --help lists, and every link between the Markdown files leads to a file and a heading
that exist."""
import glob
import os
import re
import unittest

import cli_support as cli

DOCUMENTS = ["README.md", "CONTRIBUTING.md", "bench/README.md", *sorted(
    os.path.relpath(path, cli.SOURCE_DIR) for path in glob.glob(os.path.join(cli.SOURCE_DIR, "docs", "*.md")))]


def read(relative_path):
    with open(os.path.join(cli.SOURCE_DIR, relative_path), encoding="utf-8") as document:
        return document.read()


def prose_lines(text):
    """The lines outside fenced code blocks."""
    fenced = False
    for line in text.splitlines():
        if line.startswith("```"):
            fenced = not fenced
        elif not fenced:
            yield line


def heading_anchors(text):
    """The anchors a Markdown renderer gives the headings: lower case, punctuation dropped,
    spaces as hyphens, a repeated heading numbered from -1 on."""
    anchors, seen = set(), {}
    for line in prose_lines(text):
        heading = re.match(r"#+ (.*)", line)
        if heading is None:
            continue
        anchor = re.sub(r"[^\w\- ]", "", heading.group(1).strip().lower()).replace(" ", "-")
        count = seen.get(anchor, 0)
        seen[anchor] = count + 1
        anchors.add(anchor if count == 0 else f"{anchor}-{count}")
    return anchors


class ReadmeNamesEveryOption(unittest.TestCase):
    def test_every_option_of_help_is_in_the_readme(self):
        help_text = cli.run("--help").stdout
        options = set(re.findall(r"(?<![\w-])(--[a-z][a-z-]+|-[a-zA-Z0-9])\b", help_text)) - {"-9"}
        self.assertIn("--contents", options)
        readme = read("README.md")
        missing = sorted(option for option in options
                         if re.search(r"(?<![\w-])" + re.escape(option) + r"(?![\w-])", readme) is None)
        self.assertEqual(missing, [], "options of --help that the README does not name")


class LinksLeadSomewhere(unittest.TestCase):
    def test_every_relative_link_has_its_file_and_heading(self):
        for document in DOCUMENTS:
            text = read(document)
            links = re.findall(r"\]\(([^)\s]+)\)", "\n".join(prose_lines(text)))
            for link in links:
                if re.match(r"[a-z]+:", link):
                    continue
                path, _, anchor = link.partition("#")
                target = os.path.normpath(os.path.join(os.path.dirname(document), path)) if path else document
                with self.subTest(document=document, link=link):
                    self.assertTrue(os.path.exists(os.path.join(cli.SOURCE_DIR, target)), "no such file")
                    if anchor:
                        self.assertIn(anchor, heading_anchors(read(target)), "no such heading")


if __name__ == "__main__":
    cli.main()

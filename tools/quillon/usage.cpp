// The texts of --help and --version. The exit codes here are those of exit_codes.h.
#include "usage.h"

namespace quillon::cli {

std::string help_text() {
    return R"(Usage: quillon COMMAND [OPTIONS] ARGUMENTS

Packs a project folder (a folder holding a project.json) into a ZIP archive,
and lists, tests, shows and unpacks ZIP archives.

Commands:
  pack FOLDER [ARCHIVE]   pack FOLDER into ARCHIVE (default: FOLDER.zip beside the
                          folder); entries are named FOLDER-name/path, and empty
                          folders are kept as folder entries
  unpack ARCHIVE [MEMBER|GLOB]...
                          unpack ARCHIVE into the current folder (or -d DEST) and
                          print its top-level name; with MEMBERs or GLOBs (the
                          rules of --exclude; a folder brings all below it), only
                          the entries they select. One that selects nothing is
                          named, and the exit code is 11
  list ARCHIVE            show each entry's size, compressed size, method,
                          modification time (UTC), attributes and name
  test ARCHIVE            read every entry and check its CRC-32; writes nothing
  cat ARCHIVE MEMBER      write the entry MEMBER (its name as list shows it) to
                          standard output, byte for byte
  help                    show this text

Options (before or after the arguments; "--" ends them):
  -d DEST                 unpack: the folder to unpack into (created if missing)
  -o, --overwrite         unpack: replace files that exist already
  -n, --no-overwrite      unpack: keep files that exist already
                          (with neither, unpack asks for each such file when
                          standard input is a terminal; otherwise it keeps
                          them, names each one and exits with 1)
  --exclude GLOB          pack: leave out paths inside FOLDER that match GLOB;
                          repeatable. "*" and "?" stop at "/", "**" does not.
                          A GLOB without "/" matches any part of the path
                          (".git", "*.log"); one with "/" matches from the top
                          ("build/*"). A matched folder leaves out all below it.
  --follow-links          pack: follow every link, also one that leads outside
                          FOLDER. Without it such a link, and one that leads
                          nowhere, is left out and named (exit code 1); links
                          inside FOLDER are followed, and every real folder is
                          packed under its own name too
  -j N, --threads N       pack, unpack: use N threads (default: the processors
                          this process may use); archives are byte-identical
                          and unpacked trees the same whatever N is
  --json                  list: print the entries as JSON, for scripts
  -v, --verbose           list: every field of each entry (sizes, method number
                          and name, whether Quillon reads it, CRC-32, times,
                          attributes, encrypted, folder, executable)
  --password-stdin        unpack, test, cat: read the password of encrypted
                          entries from the first line of standard input. Without
                          it, on a terminal, the password is asked for (and not
                          shown) when an entry is encrypted. There is no password
                          option: it would show in process lists and shell
                          history.
  --salvage               unpack: when the archive's central directory is missing
                          or damaged (a cut download, say), walk the entries'
                          local headers from the start and unpack every entry
                          whose data check out; the others are reported
  -q, --quiet             no progress line and no summary; errors still show
  -h, --help              show this text
  -V, --version           show the version

Progress: pack and unpack draw a progress line on standard error when it is a
terminal (never with -q, or when standard error is a file or a pipe).

Environment:
  SOURCE_DATE_EPOCH       pack: give every entry this instant (seconds since
                          1970, UTC, from 1980 to 2038), so that packing the
                          same files twice gives byte-identical archives

Exit codes (Info-ZIP's where they mean the same):
  0   success
  1   warnings: some files were skipped or could not be added or written
  2   some entries are damaged (bad data, CRC-32 mismatch); the rest were done
  3   not a ZIP archive, or its central directory cannot be read
  9   the archive was not found
  10  bad usage (unknown command or option, wrong arguments, bad SOURCE_DATE_EPOCH)
  11  a MEMBER or GLOB matched no entry, or cat's MEMBER is a folder
  15  the archive could not be created
  18  the folder to pack is missing or holds no readable project.json
  50  the disk is full
  81  some entries use a compression method or encryption Quillon does not read
  82  encrypted entries could not be decrypted: wrong or missing password
  130 cancelled by Ctrl-C or a termination signal (pack leaves no archive)
When several apply, the most severe is reported (50 above all but 130).

pack writes the archive under a temporary name beside it (ARCHIVE.quillon-partial)
and puts it in place only when it is complete: until then an earlier ARCHIVE
stays as it was, and a failed or cancelled pack leaves nothing behind.
)";
}

std::string version_text() { return std::string("quillon ") + QUILLON_VERSION + "\n"; }

}  // namespace quillon::cli

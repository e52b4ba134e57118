// The texts of --help and --version. The exit codes here are those of exit_codes.h.
#include "usage.h"

namespace quillon::cli {

// One raw string literal, so quotes, backslashes, line breaks and the spaces that align the
// columns are printed as typed. It starts right after the opening parenthesis, so there is no
// blank first line, and ends with a newline. A closing parenthesis directly followed by a double
// quote would end the literal early; keep that pair out of the text. Nothing is filled in at run
// time: defaults and exit codes are written by hand, so a change in behaviour needs a change here.
// For example, the words on -o, -n and neither describe the branches in run_unpack that choose
// between replacing, keeping and asking.
std::string help_text() {
    return R"(Usage: quillon COMMAND [OPTIONS] ARGUMENTS

Packs a folder into a ZIP archive, and lists, tests, shows, unpacks and
changes ZIP archives.

Commands:
  pack FOLDER [ARCHIVE]   pack FOLDER into ARCHIVE (default: FOLDER.zip beside the
                          folder; "-": standard output); entries are named
                          FOLDER-name/path (with --contents: path), in name
                          order (each folder's files, then its sub-folders), and
                          empty folders are kept as folder entries. On POSIX each
                          file's Unix mode is kept. A device, FIFO or pipe is
                          written into as a stream (data descriptors), never
                          replaced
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
  delete ARCHIVE MEMBER|GLOB...
                          remove the entries MEMBERs or GLOBs select (a folder
                          removes all below it); the other entries' bytes are
                          copied as they are
  comment ARCHIVE [TEXT | -]
                          show the archive comment, or set it to TEXT (from
                          standard input with -; "" removes it)
  help                    show this text

Options (before or after the arguments; "--" ends them):
  --project               pack: only a project folder (one holding a readable
                          project.json); any other folder is refused (exit 18)
  -0 ... -9, --level N    pack: 0 stores, 1 is the fastest, 9 the smallest;
                          8 (the default) is what the library's ZipDirectory
                          writes. Every level gives the same bytes at every -j
  --store GLOB            pack: store matching files without trying to deflate
                          them; repeatable. Stored anyway: *.zip *.gz *.tgz
                          *.bz2 *.xz *.zst *.7z *.rar *.jar *.png *.jpg *.gif
                          *.webp *.mp3 *.mp4 *.ogg *.woff2 and similar already
                          compressed kinds, and every file that deflate does
                          not make smaller
  --contents              pack: what is inside FOLDER, at the archive's root,
                          without FOLDER's own entry (.docx, .odt, .epub, .jar,
                          browser extensions)
  --first NAME            pack: the file NAME (a path inside FOLDER) first and
                          stored (.epub and OpenDocument want "mimetype" so)
  -y, --store-links       pack: store each symbolic link as a link (POSIX);
                          unpack makes it a link again when its target stays
                          inside DEST, and refuses it otherwise (Windows
                          unpacks it as a file holding its target)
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
  -x GLOB                 unpack: leave out the entries that match GLOB (the
                          rules of --exclude); repeatable
  --junk-paths            unpack: every file straight into DEST under its own
                          name, without its folders (unzip's -j; quillon's -j
                          is the thread count)
  -X, --exact-modes       unpack: give files and folders made on Unix their
                          recorded permissions even where the umask would take
                          some away
  --keep-special-modes    unpack: set-user-id, set-group-id and sticky bits too
                          (otherwise never restored)
  --no-reuse              pack: compress every file afresh. By default, when
                          ARCHIVE is an archive quillon packed, each file whose
                          name, size, modification time and attributes are as
                          its entry records them takes that entry's data as they
                          are; the archive is byte for byte the one packing
                          afresh writes. A file changed within two seconds
                          before that pack began is always compressed again
  --checksum              pack: read each file that could take its entry's data
                          and compare its CRC-32 first (for file systems whose
                          times cannot be trusted, and with SOURCE_DATE_EPOCH)
  -j N, --threads N       pack, unpack: use N threads (default: the processors
                          this process may use); archives are byte-identical
                          and unpacked trees the same whatever N is (not
                          zip's and unzip's -j: see --junk-paths)
  --json                  list, test, unpack: print the entries (and what became
                          of each) as JSON, for scripts; pack: the entries
                          written, what was not packed, and the counts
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
  1   warnings: some files were skipped or could not be added or written, an
      entry's name led out of the destination and was unpacked inside it, or
      the archive comment runs past the end of the file (cut short)
  2   some entries are damaged (bad data, CRC-32 mismatch); the rest were done
  3   not a ZIP archive, or its central directory cannot be read
  9   the archive was not found
  10  bad usage (unknown command or option, wrong arguments, bad SOURCE_DATE_EPOCH,
      a --first NAME that is no file in FOLDER)
  11  a MEMBER or GLOB matched no entry, or cat's MEMBER is a folder
  15  the archive could not be created
  18  the folder to pack is missing (or, with --project, holds no readable
      project.json)
  50  the disk is full
  81  some entries use a compression method or encryption Quillon does not read
  82  encrypted entries could not be decrypted: wrong or missing password
  130 cancelled by Ctrl-C or a termination signal (pack leaves no archive)
When several apply, the most severe is reported (50 above all but 130).

pack writes the archive under a temporary name beside it (ARCHIVE.quillon-partial)
and puts it in place only when it is complete (delete and comment too): until then an earlier ARCHIVE
stays as it was, and a failed or cancelled pack leaves nothing behind.
)";
}

// The first piece is made a std::string because two string literals cannot be joined with +.
// QUILLON_VERSION is a macro that must expand to something a std::string can append, such as a
// string literal; a bare number like 1.2 would not compile. The result is one line with its
// newline included, so a caller can write it out as it stands.
std::string version_text() { return std::string("quillon ") + QUILLON_VERSION + "\n"; }

}  // namespace quillon::cli

// The tool's exit codes. Where Info-ZIP's zip or unzip has a code for the same situation, the
// number is theirs, so scripts written for those tools read ours the same way.
#pragma once

namespace quillon::cli {

constexpr int EXIT_OK = 0;              // everything was done
constexpr int EXIT_WARNING = 1;         // done, but some files were skipped or not added
constexpr int EXIT_DAMAGED = 2;         // some entries are damaged; the others were processed
constexpr int EXIT_BAD_ARCHIVE = 3;     // not a ZIP archive, or its directory cannot be read at all
constexpr int EXIT_NOT_FOUND = 9;       // the archive was not found
constexpr int EXIT_USAGE = 10;          // bad command line or environment
constexpr int EXIT_NO_MATCH = 11;       // a member name or pattern matched no entry (unzip: "no matching files")
constexpr int EXIT_CANNOT_CREATE = 15;  // the archive could not be created (zip: "could not open output file")
constexpr int EXIT_CANNOT_READ =
    18;  // the folder to pack is missing or not a project folder (zip: "could not open a specified file to read")
constexpr int EXIT_DISK_FULL = 50;     // the disk filled up while writing
constexpr int EXIT_UNSUPPORTED = 81;   // entries use a compression method or encryption that is not read
constexpr int EXIT_BAD_PASSWORD = 82;  // entries could not be decrypted: wrong or missing password
constexpr int EXIT_CANCELLED = 130;    // stopped by Ctrl-C or a signal (128 + SIGINT, as shells report it)

// Of two outcomes, the one to report: the more severe.
int worse_exit(int current, int candidate);

}  // namespace quillon::cli

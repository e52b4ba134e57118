// Small helpers shared by the test programs: temporary folders, whole-file I/O, text
// conversion, byte strings (joined, pseudo-random, inflated), damaging bytes, and running the
// peer archivers where the platform can.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

namespace quillon::test {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A fresh folder below the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& path() const { return path_; }
    // path() / relative, as UTF-16 for the library's functions.
    std::u16string u16(const std::string& relative = "") const;

private:
    fs::path path_;
};

// UTF-8 <-> UTF-16 through std::filesystem (independent of the library's own conversion).
std::u16string u16(const std::string& utf8);
std::string utf8(const std::u16string& utf16);
std::u16string u16(const fs::path& path);

Bytes read_bytes(const fs::path& path);
void write_bytes(const fs::path& path, const Bytes& bytes);
void write_text(const fs::path& path, const std::string& text);
Bytes bytes_of(const std::string& text);

// The parts one after the other.
Bytes cat(std::initializer_list<Bytes> parts);
// Pseudo-random bytes, the same for the same seed (the compressor's stream digests depend on
// this exact sequence).
Bytes random_bytes(std::size_t size, std::uint32_t seed);
// zlib's raw inflate (window bits -15); ok is false when stream is not valid DEFLATE or has
// bytes after its final block.
Bytes inflate_raw(const Bytes& stream, bool& ok);
// Every path below root, relative to it in generic form, folders with a trailing "/".
std::set<std::string> paths_below(const fs::path& root);
// A relative path of exactly length characters: fill in parts of at most 201 (within every
// system's limit for one part) joined by "/", for paths near a system's limit for a whole path.
std::string long_relative_path(std::size_t length, char fill);

// A copy of bytes with replacement written over it at offset (grown when it runs past the end).
Bytes mess_with(Bytes bytes, std::size_t offset, const Bytes& replacement);
// Little-endian field writers for mess_with.
Bytes le16(std::uint16_t value);
Bytes le32(std::uint32_t value);
Bytes le64(std::uint64_t value);

// The folder of files made at test time by tests/interop (peer archives and fixtures), in the
// form this platform's file functions take (under Wine: the POSIX path behind drive Z:).
fs::path test_data_dir();

// True where the test can start the peer archivers (natively; not under Wine).
bool can_run_commands();
// True where paths follow Windows rules (a path part loses its trailing dots and spaces).
bool windows_file_names();
// The last part of the short (8.3) name the system gave the item at path; empty where items
// have no second name (POSIX) or this one has none.
std::u16string short_name_of(const fs::path& path);
// True when the named program is on PATH and commands can run.
bool have_program(const std::string& name);
// Runs a shell command, returning its exit status (-1 when commands cannot run here).
int run_command(const std::string& command);
// Runs a shell command and returns what it printed on stdout.
std::string command_output(const std::string& command);
// Quotes a path for the shell.
std::string shell_quote(const std::string& text);

// Runs work on a new thread whose stack holds stack_bytes, and waits for it. False when such a
// thread cannot be made.
bool run_on_small_stack(std::size_t stack_bytes, const std::function<void()>& work);

// Sets the process's file-creation mask (the POSIX umask) to mask, putting the one it replaces in
// *previous. False where the platform has none (Windows).
bool set_file_creation_mask(unsigned mask, unsigned* previous);

}  // namespace quillon::test

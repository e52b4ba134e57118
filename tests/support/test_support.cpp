// Helpers shared by the test programs.
#include "support/test_support.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace quillon::test {

namespace {

// Makes everything below root writable again, so a test may leave read-only files behind.
void make_writable(const fs::path& root) {
    std::error_code ec;
    // A folder gets its owner permissions before increment descends into it, so one left
    // unreadable can still be walked. The error_code overloads report failures through ec instead
    // of throwing, as ~TempDir needs.
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
}

}  // namespace

bool run_on_small_stack(std::size_t stack_bytes, const std::function<void()>& work) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    // Fails for sizes the system rejects, such as one below its minimum; no thread is started then
    // and the result is false.
    const bool sized = pthread_attr_setstacksize(&attributes, stack_bytes) == 0;
    pthread_t thread;
    // A lambda without captures converts to the plain function pointer pthread_create takes, so
    // work travels through the void* argument.
    const auto run = [](void* argument) -> void* {
        (*static_cast<const std::function<void()>*>(argument))();
        return nullptr;
    };
    const bool started =
        sized && pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&work)) == 0;
    pthread_attr_destroy(&attributes);
    // The thread uses the caller's work by address, so it must be joined before this returns. Join
    // is tried only when a thread was started, as the handle is unset otherwise.
    return started && pthread_join(thread, nullptr) == 0;
}

TempDir::TempDir() {
    static std::atomic<unsigned> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    // create_directory returns false without an error when the name already exists; the loop then
    // tries the next counter value. A real error throws, or the loop would never end.
    for (;;) {
        // The clock value keeps separate processes apart and the atomic counter keeps folders
        // apart within one process, even when threads make them together.
        path_ = fs::temp_directory_path() / ("quillon-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
        std::error_code ec;
        if (fs::create_directory(path_, ec)) break;
        if (ec) throw std::runtime_error("cannot create a temporary folder: " + ec.message());
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    // Must come before remove_all: Windows refuses to delete read-only files, and POSIX refuses to
    // delete entries of a folder without write permission.
    make_writable(path_);
    fs::remove_all(path_, ec);
}

std::u16string TempDir::u16(const std::string& relative) const {
    // The u8string makes the path read the bytes as UTF-8 whatever the locale or code page. An
    // empty relative is handled apart because path_ / "" would add a trailing separator. The
    // test:: prefix is needed because this member hides the free functions.
    return test::u16(relative.empty() ? path_ : path_ / fs::path(std::u8string(relative.begin(), relative.end())));
}

std::u16string u16(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())).u16string(); }

std::string utf8(const std::u16string& utf16) {
    const std::u8string text = fs::path(utf16).u8string();
    return std::string(text.begin(), text.end());
}

std::u16string u16(const fs::path& path) { return path.u16string(); }

Bytes read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::set<std::string> paths_below(const fs::path& root) {
    std::set<std::string> paths;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        const std::u8string name = item.path().lexically_relative(root).generic_u8string();
        paths.insert(std::string(name.begin(), name.end()) + (item.is_directory() ? "/" : ""));
    }
    return paths;
}

std::string long_relative_path(std::size_t length, char fill) {
    constexpr std::size_t SEPARATOR_EVERY = 201;
    std::string path(length, fill);
    // Length 450 puts "/" at 200 and 401, giving parts of 200, 200 and 48. The bound keeps "/" out
    // of the last place: length 201 stays one part of 201 characters.
    for (std::size_t at = SEPARATOR_EVERY - 1; at + 1 < length; at += SEPARATOR_EVERY) path[at] = '/';
    return path;
}

void write_bytes(const fs::path& path, const Bytes& bytes) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

void write_text(const fs::path& path, const std::string& text) { write_bytes(path, bytes_of(text)); }

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes mess_with(Bytes bytes, std::size_t offset, const Bytes& replacement) {
    // Writing 4 bytes at offset 8 of a 10-byte string grows it to 12. When offset lies past the
    // end, resize fills the gap with zeros.
    if (offset + replacement.size() > bytes.size()) bytes.resize(offset + replacement.size());
    std::copy(replacement.begin(), replacement.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    return bytes;
}

// Lowest byte first, each cast keeping the low 8 bits: 0x1234 becomes 34 12.
Bytes le16(std::uint16_t value) { return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)}; }

Bytes le32(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

Bytes le64(std::uint64_t value) {
    // The low half goes first, so the two little-endian halves together form one little-endian
    // 64-bit value.
    Bytes bytes = le32(static_cast<std::uint32_t>(value));
    const Bytes high = le32(static_cast<std::uint32_t>(value >> 32));
    bytes.insert(bytes.end(), high.begin(), high.end());
    return bytes;
}

fs::path test_data_dir() { return fs::path(QUILLON_TEST_DATA_DIR); }

std::string shell_quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        // Nothing can be escaped inside single quotes, so a quote closes the string, adds an
        // escaped quote and opens it again: it's becomes 'it'\''s'.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

}  // namespace quillon::test

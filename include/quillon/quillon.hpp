// Quillon's C++ interface: a header-only layer over the C interface (quillon_c.h), so that a
// program built with any C++ compiler (MSVC against the MinGW-built quillon_c.dll, too) uses
// the library without sharing a C++ ABI with it. Link with quillon_c.
//
// What throws and what returns:
// - pack, unpack and Archive::test_all return a Report and do not throw for what the report
//   holds (a file that could not be read, a damaged entry, a cancel, no project folder): check
//   Report::ok(), or call Report::throw_if_failed().
// - Archive::open, entry, read and read_to throw Error when the C call fails; test returns
//   the result instead.
// - Every call throws Error for invalid arguments and when memory runs out, and passes on an
//   exception that one of your callbacks threw (the operation is cancelled first).
// - Nothing else throws, but std::bad_alloc from the standard library.
// Paths are std::filesystem::path; names and text std::string in UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quillon/quillon_c.h"

namespace Quillon {

using Result = quillon_result;

// The words for a result, as the quillon tool prints them.
inline std::string result_text(Result result) { return quillon_result_text(result); }

// Whether pattern (the rules of PackOptions::exclude and UnpackOptions::include) matches name
// or one of its folders.
inline bool path_matches(const std::string& pattern, const std::string& name) {
    std::int32_t matches = 0;
    quillon_path_matches(pattern.c_str(), name.c_str(), &matches);
    return matches != 0;
}

// The name of a ZIP compression method ("stored", "deflated", "bzip2", ...); empty for a
// method without a name.
inline std::string method_name(std::uint32_t method) {
    const char* name = "";
    quillon_method_name(method, &name);
    return name;
}

// A failed call: its result code, the words for it, and the system's error code where the call
// gives one (Archive::open with OpenOptions), else 0.
class Error : public std::runtime_error {
public:
    explicit Error(Result result, const std::string& what = {}, std::uint32_t system_error = 0)
        : std::runtime_error(what.empty() ? result_text(result) : what), result_(result), system_error_(system_error) {}
    Result result() const noexcept { return result_; }
    std::uint32_t system_error() const noexcept { return system_error_; }

private:
    Result result_;
    std::uint32_t system_error_;
};

struct Progress {
    std::uint64_t entries_done = 0;
    std::uint64_t entries_total = 0;
    std::uint64_t bytes_done = 0;
    std::uint64_t bytes_total = 0;  // 0 when not known in advance (pack)
    std::uint64_t entry_bytes_done = 0;
    std::uint64_t entry_bytes_total = 0;
    std::string_view current_name;  // valid during the call only
};

// Return false to cancel.
using ProgressCallback = std::function<bool(const Progress&)>;

struct Entry {
    std::uint32_t index = 0;
    std::string name;
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;
    std::uint32_t method = 0;  // 0 stored, 8 deflated, ...
    std::uint32_t crc32 = 0;
    std::uint32_t attributes = 0;  // Windows file attribute bits
    bool folder = false;
    bool encrypted = false;
    bool executable = false;
    bool readable = false;  // Quillon reads its method
    // Seconds since 1970 (UTC); absent when the entry records no time.
    std::optional<std::int64_t> modified_time;
    std::optional<std::int64_t> accessed_time;
    std::optional<std::int64_t> created_time;
};

struct ReportItem {
    Result result = QUILLON_OK;
    std::uint32_t system_error = 0;
    std::uint32_t entry_flags = 0;  // the entry's QUILLON_ENTRY_* flags (unpack), 0 when unknown
    std::string path;               // the file on disk, empty when none
    std::string entry_name;         // the entry's name, empty when it had none
    std::string message;            // one sentence in words
};

// What pack, unpack or test_all did.
struct Report {
    Result result = QUILLON_OK;
    std::uint64_t entries_done = 0;
    std::uint64_t left_out = 0;            // excluded files (pack), entries not selected (unpack)
    std::uint64_t entries_reused = 0;      // pack: files whose data came from the earlier archive
    std::uint64_t entries_compressed = 0;  // pack: files read and compressed afresh
    std::uint64_t names_left_out = 0;      // pack: names on disk that no entry can carry
    std::string message;
    std::string top_level_name;     // unpack: what Quillon::Zip::UnzipFile returns
    std::vector<ReportItem> items;  // every file or entry that failed or was passed over

    bool ok() const noexcept { return result == QUILLON_OK; }
    // Throws Error(result) unless ok(); its text names the first item when there is one.
    void throw_if_failed() const {
        if (ok()) return;
        throw Error(result, items.empty() ? message
                                          : message + ": " + items.front().path +
                                                (items.front().path.empty() ? "" : ": ") + items.front().message);
    }
};

struct PackOptions {
    std::vector<std::string> exclude;             // patterns, as quillon pack --exclude
    std::optional<std::int64_t> fixed_time;       // seconds since 1970 for every entry
    bool require_project = true;                  // only a folder with project.json
    bool empty_folders = false;                   // folder entries for empty folders
    bool follow_links = false;                    // also links leading outside the folder
    std::uint32_t level = QUILLON_LEVEL_DEFAULT;  // 0 (store) to QUILLON_LEVEL_MAX
    bool unix_modes = false;                      // whole Unix modes under host Unix (POSIX)
    bool store_when_larger = false;               // store what deflate does not shrink
    std::vector<std::string> store;               // patterns of files stored without a try
    bool contents = false;                        // the folder's contents at the archive's root
    std::string first_file;                       // path inside the folder written first, stored
    bool sorted = false;                          // files in name order (QUILLON_PACK_SORTED)
    bool store_links = false;                     // links as link entries (POSIX)
    std::uint32_t threads = 1;
    bool reuse = false;     // unchanged files' data from the earlier archive (QUILLON_PACK_REUSE)
    bool checksum = false;  // with reuse: compare CRC-32s, not times (QUILLON_PACK_CHECKSUM)
    ProgressCallback progress;
};

struct OpenOptions {
    std::optional<std::string> password;  // decrypts the encrypted entries
    bool salvage = false;                 // a cut archive is read from its local headers (Archive::salvaged)
};

enum class Overwrite : std::uint32_t {
    Replace = QUILLON_OVERWRITE_REPLACE,
    Keep = QUILLON_OVERWRITE_KEEP,
    Ask = QUILLON_OVERWRITE_ASK,
};

enum class OverwriteAnswer : std::int32_t {
    Replace = QUILLON_REPLACE,
    Keep = QUILLON_KEEP,
    KeepAndStop = QUILLON_KEEP_AND_STOP,
};

struct UnpackOptions {
    std::optional<std::string> password;
    Overwrite overwrite = Overwrite::Replace;
    // With Overwrite::Ask: the existing file's path and the entry that would replace it.
    std::function<OverwriteAnswer(std::string_view path, const Entry& entry)> ask_overwrite;
    std::vector<std::string> include;          // patterns; none: every entry
    std::function<bool(const Entry&)> select;  // true: unpack the entry
    std::uint32_t threads = 1;
    bool salvage = false;        // a cut archive is unpacked from its local headers
    bool exact_modes = false;    // Unix permissions past the umask (QUILLON_UNPACK_EXACT_MODES)
    bool special_modes = false;  // set-user-id, set-group-id, sticky too
    bool junk_paths = false;     // every file straight into destination under its last name part
    bool links = false;          // link entries as links, inside the destination (POSIX)
    ProgressCallback progress;
};

namespace detail {

inline std::string utf8_of(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

inline Entry entry_of(const quillon_entry& raw) {
    Entry entry;
    entry.index = raw.index;
    entry.name = raw.name;
    entry.compressed_size = raw.compressed_size;
    entry.uncompressed_size = raw.uncompressed_size;
    entry.method = raw.method;
    entry.crc32 = raw.crc32;
    entry.attributes = raw.attributes;
    entry.folder = (raw.flags & QUILLON_ENTRY_FOLDER) != 0;
    entry.encrypted = (raw.flags & QUILLON_ENTRY_ENCRYPTED) != 0;
    entry.executable = (raw.flags & QUILLON_ENTRY_EXECUTABLE) != 0;
    entry.readable = (raw.flags & QUILLON_ENTRY_READABLE) != 0;
    if ((raw.flags & QUILLON_ENTRY_HAS_TIMES) != 0) {
        entry.modified_time = raw.modified_time;
        entry.accessed_time = raw.accessed_time;
        entry.created_time = raw.created_time;
    }
    return entry;
}

// Copies the C report into a Report and frees it.
inline Report take_report(quillon_report* raw, Result result) {
    Report report;
    report.result = result;
    report.message = result_text(result);
    if (raw == nullptr) return report;
    std::unique_ptr<quillon_report, decltype(&quillon_report_free)> owned(raw, &quillon_report_free);
    quillon_report_summary summary{};
    summary.size = sizeof summary;
    if (quillon_report_get_summary(raw, &summary) != QUILLON_OK) return report;
    report.entries_done = summary.entries_done;
    report.left_out = summary.left_out;
    report.entries_reused = summary.entries_reused;
    report.entries_compressed = summary.entries_compressed;
    report.names_left_out = summary.names_left_out;
    report.top_level_name = summary.top_level_name;
    for (std::uint64_t i = 0; i < summary.item_count; ++i) {
        quillon_report_item item{};
        item.size = sizeof item;
        if (quillon_report_get_item(raw, i, &item) != QUILLON_OK) break;
        report.items.push_back(
            {item.result, item.system_error, item.entry_flags, item.path, item.entry_name, item.message});
    }
    return report;
}

// The callbacks of one call, and the first exception one of them threw (which stops the call
// and is thrown again once it returned: exceptions cannot cross the C interface).
struct Callbacks {
    const ProgressCallback* progress = nullptr;
    const std::function<bool(const Entry&)>* select = nullptr;
    const std::function<OverwriteAnswer(std::string_view, const Entry&)>* ask_overwrite = nullptr;
    const std::function<bool(const void*, std::size_t)>* write = nullptr;
    std::exception_ptr error;

    void rethrow() const {
        if (error) std::rethrow_exception(error);
    }

    static int32_t on_progress(void* context, const quillon_progress* raw) {
        auto* self = static_cast<Callbacks*>(context);
        try {
            const Progress progress{raw->entries_done,     raw->entries_total,     raw->bytes_done,  raw->bytes_total,
                                    raw->entry_bytes_done, raw->entry_bytes_total, raw->current_name};
            return (*self->progress)(progress) ? QUILLON_CONTINUE : QUILLON_STOP;
        } catch (...) {
            self->error = std::current_exception();
            return QUILLON_STOP;
        }
    }

    static int32_t on_select(void* context, const quillon_entry* raw) {
        auto* self = static_cast<Callbacks*>(context);
        if (self->error) return 0;
        try {
            return (*self->select)(entry_of(*raw)) ? 1 : 0;
        } catch (...) {
            self->error = std::current_exception();
            return 0;
        }
    }

    static int32_t on_ask_overwrite(void* context, const char* path, const quillon_entry* raw) {
        auto* self = static_cast<Callbacks*>(context);
        try {
            return static_cast<int32_t>((*self->ask_overwrite)(path, entry_of(*raw)));
        } catch (...) {
            self->error = std::current_exception();
            return QUILLON_KEEP_AND_STOP;
        }
    }

    static int32_t on_write(void* context, const void* bytes, uint32_t length) {
        auto* self = static_cast<Callbacks*>(context);
        try {
            return (*self->write)(bytes, length) ? QUILLON_CONTINUE : QUILLON_STOP;
        } catch (...) {
            self->error = std::current_exception();
            return QUILLON_STOP;
        }
    }
};

inline std::vector<const char*> pointers_to(const std::vector<std::string>& texts) {
    std::vector<const char*> pointers;
    for (const std::string& text : texts) pointers.push_back(text.c_str());
    return pointers;
}

// The result of a call that fails only for the caller's mistakes or missing memory.
inline void check(Result result) {
    if (result != QUILLON_OK) throw Error(result);
}

inline void check_call(Result result, const Callbacks& callbacks) {
    callbacks.rethrow();
    if (result == QUILLON_INVALID_ARGUMENT || result == QUILLON_NO_MEMORY) throw Error(result);
}

struct UnpackCall {
    quillon_unpack_options raw{};
    std::vector<const char*> patterns;
    Callbacks callbacks;

    explicit UnpackCall(const UnpackOptions& options) {
        check(quillon_unpack_options_init(&raw));
        raw.overwrite = static_cast<std::uint32_t>(options.overwrite);
        raw.password = options.password ? options.password->c_str() : nullptr;
        patterns = pointers_to(options.include);
        raw.include_patterns = patterns.data();
        raw.include_count = static_cast<std::uint32_t>(patterns.size());
        raw.threads = options.threads;
        if (options.salvage) raw.flags |= QUILLON_UNPACK_SALVAGE;
        if (options.exact_modes) raw.flags |= QUILLON_UNPACK_EXACT_MODES;
        if (options.special_modes) raw.flags |= QUILLON_UNPACK_SPECIAL_MODES;
        if (options.junk_paths) raw.flags |= QUILLON_UNPACK_JUNK_PATHS;
        if (options.links) raw.flags |= QUILLON_UNPACK_LINKS;
        if (options.select) {
            callbacks.select = &options.select;
            raw.select = &Callbacks::on_select;
            raw.select_context = &callbacks;
        }
        if (options.ask_overwrite) {
            callbacks.ask_overwrite = &options.ask_overwrite;
            raw.ask_overwrite = &Callbacks::on_ask_overwrite;
            raw.ask_overwrite_context = &callbacks;
        }
        if (options.progress) {
            callbacks.progress = &options.progress;
            raw.progress = &Callbacks::on_progress;
            raw.progress_context = &callbacks;
        }
    }

    Report finish(Result result, quillon_report* report) {
        Report taken = take_report(report, result);
        check_call(result, callbacks);
        return taken;
    }
};

}  // namespace detail

// Packs folder into archive (see quillon_pack).
inline Report pack(const std::filesystem::path& folder, const std::filesystem::path& archive,
                   const PackOptions& options = {}) {
    quillon_pack_options raw{};
    detail::check(quillon_pack_options_init(&raw));
    const std::vector<const char*> patterns = detail::pointers_to(options.exclude);
    raw.exclude_patterns = patterns.data();
    raw.exclude_count = static_cast<std::uint32_t>(patterns.size());
    if (!options.require_project) raw.flags |= QUILLON_PACK_ANY_FOLDER;
    if (options.empty_folders) raw.flags |= QUILLON_PACK_EMPTY_FOLDERS;
    if (options.follow_links) raw.flags |= QUILLON_PACK_FOLLOW_LINKS;
    if (options.reuse) raw.flags |= QUILLON_PACK_REUSE;
    if (options.checksum) raw.flags |= QUILLON_PACK_CHECKSUM;
    if (options.fixed_time) {
        raw.flags |= QUILLON_PACK_FIXED_TIME;
        raw.fixed_time = *options.fixed_time;
    }
    raw.threads = options.threads;
    raw.level = options.level;
    if (options.unix_modes) raw.flags |= QUILLON_PACK_UNIX_MODES;
    if (options.store_when_larger) raw.flags |= QUILLON_PACK_STORE_LARGER;
    if (options.contents) raw.flags |= QUILLON_PACK_CONTENTS;
    if (options.sorted) raw.flags |= QUILLON_PACK_SORTED;
    if (options.store_links) raw.flags |= QUILLON_PACK_STORE_LINKS;
    const std::vector<const char*> stored = detail::pointers_to(options.store);
    raw.stored_patterns = stored.data();
    raw.stored_count = static_cast<std::uint32_t>(stored.size());
    raw.first_file = options.first_file.empty() ? nullptr : options.first_file.c_str();
    detail::Callbacks callbacks;
    if (options.progress) {
        callbacks.progress = &options.progress;
        raw.progress = &detail::Callbacks::on_progress;
        raw.progress_context = &callbacks;
    }
    quillon_report* report = nullptr;
    const Result result =
        quillon_pack(detail::utf8_of(folder).c_str(), detail::utf8_of(archive).c_str(), &raw, &report);
    Report taken = detail::take_report(report, result);
    detail::check_call(result, callbacks);
    return taken;
}

// Unpacks archive below destination (see quillon_unpack).
inline Report unpack(const std::filesystem::path& archive, const std::filesystem::path& destination,
                     const UnpackOptions& options = {}) {
    detail::UnpackCall call(options);
    quillon_report* report = nullptr;
    const Result result =
        quillon_unpack(detail::utf8_of(archive).c_str(), detail::utf8_of(destination).c_str(), &call.raw, &report);
    return call.finish(result, report);
}

// Unpacks the archive held in size bytes at bytes below destination.
inline Report unpack_memory(const void* bytes, std::size_t size, const std::filesystem::path& destination,
                            const UnpackOptions& options = {}) {
    detail::UnpackCall call(options);
    quillon_report* report = nullptr;
    const Result result = quillon_unpack_memory(bytes, size, detail::utf8_of(destination).c_str(), &call.raw, &report);
    return call.finish(result, report);
}

// Sets the comment of the archive at archive ("" removes it; see quillon_set_comment).
inline Report set_comment(const std::filesystem::path& archive, const std::string& comment) {
    quillon_report* report = nullptr;
    const Result result = quillon_set_comment(detail::utf8_of(archive).c_str(), comment.c_str(), &report);
    return detail::take_report(report, result);
}

// Deletes the entries that patterns select from the archive at archive (see quillon_delete);
// entries_done counts them.
inline Report delete_entries(const std::filesystem::path& archive, const std::vector<std::string>& patterns) {
    const std::vector<const char*> raw = detail::pointers_to(patterns);
    quillon_report* report = nullptr;
    const Result result =
        quillon_delete(detail::utf8_of(archive).c_str(), raw.data(), static_cast<std::uint32_t>(raw.size()), &report);
    return detail::take_report(report, result);
}

// An open archive: its entries, their bytes, and tests. Move-only; closed when destroyed.
class Archive {
public:
    // Throws Error (QUILLON_CANNOT_OPEN when it is no archive that can be read). password
    // decrypts the encrypted entries.
    static Archive open(const std::filesystem::path& path) { return open_with(path, nullptr); }
    static Archive open(const std::filesystem::path& path, const std::string& password) {
        return open_with(path, password.c_str());
    }

    // With options; the Error of a file that cannot be opened carries the system's error code.
    static Archive open(const std::filesystem::path& path, const OpenOptions& options) {
        const quillon_open_options raw = raw_options(options);
        quillon_archive* opened = nullptr;
        std::uint32_t system_error = 0;
        const Result result = quillon_archive_open_with(detail::utf8_of(path).c_str(), &raw, &opened, &system_error);
        if (result != QUILLON_OK) throw Error(result, {}, system_error);
        return Archive(opened);
    }

    // The bytes are not copied: they must outlive the Archive.
    static Archive open_memory(const void* bytes, std::size_t size) { return open_memory_with(bytes, size, nullptr); }
    static Archive open_memory(const void* bytes, std::size_t size, const std::string& password) {
        return open_memory_with(bytes, size, password.c_str());
    }
    static Archive open_memory(const void* bytes, std::size_t size, const OpenOptions& options) {
        const quillon_open_options raw = raw_options(options);
        quillon_archive* opened = nullptr;
        detail::check(quillon_archive_open_memory_with(bytes, size, &raw, &opened));
        return Archive(opened);
    }

    // Whether the entries were found from their local headers (OpenOptions::salvage).
    bool salvaged() const { return (flags() & QUILLON_ARCHIVE_SALVAGED) != 0; }

    // Whether the archive comment runs past the end of the file, which may have been cut short.
    bool comment_cut() const { return (flags() & QUILLON_ARCHIVE_COMMENT_CUT) != 0; }

    // The archive comment's bytes, as stored ("" for none).
    std::string comment() const {
        const char* text = "";
        std::uint64_t length = 0;
        detail::check(quillon_archive_get_comment(raw_.get(), &text, &length));
        return std::string(text, static_cast<std::size_t>(length));
    }

    std::uint32_t size() const {
        std::uint32_t count = 0;
        detail::check(quillon_archive_entry_count(raw_.get(), &count));
        return count;
    }

    // Throws Error for an index out of range or a damaged record.
    Entry entry(std::uint32_t index) const {
        quillon_entry raw{};
        raw.size = sizeof raw;
        detail::check(quillon_archive_get_entry(raw_.get(), index, &raw));
        return detail::entry_of(raw);
    }

    // Every entry; throws Error at the first whose record is damaged.
    std::vector<Entry> entries() const {
        std::vector<Entry> all;
        const std::uint32_t count = size();
        for (std::uint32_t i = 0; i < count; ++i) all.push_back(entry(i));
        return all;
    }

    // Entry index's bytes, CRC-checked; throws Error.
    std::vector<std::uint8_t> read(std::uint32_t index) const {
        std::vector<std::uint8_t> bytes;
        const std::function<bool(const void*, std::size_t)> append = [&bytes](const void* data, std::size_t length) {
            const auto* first = static_cast<const std::uint8_t*>(data);
            bytes.insert(bytes.end(), first, first + length);
            return true;
        };
        read_to(index, append);
        return bytes;
    }

    // Entry index's bytes to write, in order (false from write stops: Error(QUILLON_CANCELLED)).
    void read_to(std::uint32_t index, const std::function<bool(const void*, std::size_t)>& write) const {
        detail::Callbacks callbacks;
        callbacks.write = &write;
        const Result result = quillon_archive_read_entry(raw_.get(), index, &detail::Callbacks::on_write, &callbacks);
        callbacks.rethrow();
        detail::check(result);
    }

    // What unpacking entry index would answer; QUILLON_OK for a sound entry. Never throws.
    Result test(std::uint32_t index) const noexcept { return quillon_archive_test_entry(raw_.get(), index); }

    // The sentence a report gives when entry index fails with result (for test or read_to's
    // Error); throws Error for an index out of range.
    std::string result_text(std::uint32_t index, Result result) const {
        const char* text = "";
        detail::check(quillon_archive_result_text(raw_.get(), index, result, &text));
        return text;
    }

    Report test_all(const ProgressCallback& progress = {}) const {
        detail::Callbacks callbacks;
        callbacks.progress = &progress;
        quillon_report* report = nullptr;
        const Result result = quillon_archive_test_all(raw_.get(), progress ? &detail::Callbacks::on_progress : nullptr,
                                                       &callbacks, &report);
        Report taken = detail::take_report(report, result);
        detail::check_call(result, callbacks);
        return taken;
    }

private:
    // QUILLON_ARCHIVE_* of the open archive.
    std::uint32_t flags() const {
        quillon_archive_info info{};
        info.size = sizeof info;
        detail::check(quillon_archive_get_info(raw_.get(), &info));
        return info.flags;
    }

    static Archive open_with(const std::filesystem::path& path, const char* password) {
        quillon_archive* raw = nullptr;
        detail::check(quillon_archive_open(detail::utf8_of(path).c_str(), password, &raw));
        return Archive(raw);
    }

    static Archive open_memory_with(const void* bytes, std::size_t size, const char* password) {
        quillon_archive* raw = nullptr;
        detail::check(quillon_archive_open_memory(bytes, size, password, &raw));
        return Archive(raw);
    }

    static quillon_open_options raw_options(const OpenOptions& options) {
        quillon_open_options raw{};
        detail::check(quillon_open_options_init(&raw));
        raw.password = options.password ? options.password->c_str() : nullptr;
        if (options.salvage) raw.flags |= QUILLON_OPEN_SALVAGE;
        return raw;
    }

    explicit Archive(quillon_archive* raw) : raw_(raw, &quillon_archive_close) {}
    std::unique_ptr<quillon_archive, decltype(&quillon_archive_close)> raw_;
};

}  // namespace Quillon

// quillon_archive: an open reader handle, its entries described, read to memory or to a
// callback, and tested.
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>

#include "api/reader_facade.h"
#include "capi/boundary.h"
#include "capi/entry_view.h"
#include "capi/options.h"
#include "capi/progress.h"
#include "capi/report.h"
#include "capi/result_words.h"
#include "platform/platform.h"
#include "platform/utf8_strings.h"

// Backs the C archive handle: the open functions check their arguments, build a ReaderHandle and
// wrap it in a quillon_archive, which the caller gives back to quillon_archive_close. Calls on a
// single entry go through describe, which bounds the index, and those that need its data through
// read_to, which sends it to a sink: a callback, a buffer or nowhere. Names, sentences and the
// comment are handed out as pointers into the handle's own strings, so closing the handle, or a
// later call that refills the same string, ends their use.
struct quillon_archive {
    std::unique_ptr<quillon::ReaderHandle> reader;
    std::string name;  // the last entry name handed out
    std::string text;  // the last sentence handed out
    // The archive comment, read the first time it is asked for (a read, not a change of state).
    mutable std::string comment;
    mutable bool comment_read = false;
};

namespace quillon::capi {
namespace {

// Writes *archive only on success; the open functions have set it to null before, so a failure
// leaves the caller with null.
quillon_result opened(std::unique_ptr<ReaderHandle> reader, quillon_archive** archive) {
    if (!reader) return QUILLON_CANNOT_OPEN;
    auto* made = new (std::nothrow) quillon_archive;
    // reader still belongs to the parameter here, so returning frees it.
    if (made == nullptr) return QUILLON_NO_MEMORY;
    made->reader = std::move(reader);
    *archive = made;
    return QUILLON_OK;
}

Salvage salvage_of(const quillon_open_options& options) {
    return (options.flags & QUILLON_OPEN_SALVAGE) != 0 ? Salvage::FromLocalHeaders : Salvage::No;
}

// Entry index described, or the reason it cannot be; an index beyond int32 is out of range.
ResultCode describe(const quillon_archive& archive, std::uint32_t index, EntryInfo* info) {
    // Compared before the cast: 2147483647 goes on to the reader, while 2147483648 would turn
    // negative as an int32.
    if (index > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) return RC_BAD_ARGUMENT;
    return archive.reader->entry_info(static_cast<std::int32_t>(index), info);
}

// Passes each piece of data to the caller's callback. It remembers a stop, so that read_entry can
// tell the caller's wish from a failed read.
class CallbackSink final : public EntrySink {
public:
    CallbackSink(quillon_write_callback write, void* context) : write_(write), context_(context) {}
    bool write(const std::uint8_t* bytes, std::uint32_t size) override {
        // Any answer other than QUILLON_CONTINUE stops, not one particular value.
        stopped_ = write_(context_, bytes, size) != QUILLON_CONTINUE;
        return !stopped_;
    }
    bool stopped() const { return stopped_; }

private:
    quillon_write_callback write_;
    void* context_;
    bool stopped_ = false;
};

// Fills a caller's buffer piece by piece and refuses the first piece that does not fit whole.
class MemorySink final : public EntrySink {
public:
    MemorySink(std::uint8_t* buffer, std::uint64_t capacity) : buffer_(buffer), capacity_(capacity) {}
    bool write(const std::uint8_t* bytes, std::uint32_t size) override {
        // length_ never exceeds capacity_, so the subtraction cannot wrap, as length_ + size
        // might. With capacity 10 and 8 bytes held, a piece of 3 is more than the 2 left: none of
        // it is copied and the 8 stay.
        if (size > capacity_ - length_) {
            overflowed_ = true;
            return false;
        }
        std::memcpy(buffer_ + length_, bytes, size);
        length_ += size;
        return true;
    }
    std::uint64_t length() const { return length_; }
    bool overflowed() const { return overflowed_; }

private:
    std::uint8_t* buffer_;
    std::uint64_t capacity_;
    std::uint64_t length_ = 0;
    bool overflowed_ = false;
};

// Accepts all data and keeps none, so that an entry is read through just for the result of reading
// it.
class DiscardingSink final : public EntrySink {
public:
    bool write(const std::uint8_t*, std::uint32_t) override { return true; }
};

// What reading entry index to sink answers; a folder entry has no data and reads as sound.
ResultCode read_to(quillon_archive& archive, std::uint32_t index, EntrySink& sink, EntryInfo* info) {
    // *info is filled before any data is read, so once this step succeeds callers can use it even
    // when the read itself fails.
    if (const ResultCode described = describe(archive, index, info); described != RC_OK) return described;
    if (info->folder) return RC_OK;
    return archive.reader->read_entry(static_cast<std::int32_t>(index), sink);
}

// Reads every entry in turn, goes on past those that fail, and gathers the failures as report
// items. Only a stop from the callback ends the loop early.
quillon_result test_all(quillon_archive& archive, quillon_progress_callback callback, void* context,
                        quillon_report** out) {
    Report report(new quillon_report);
    const auto count = static_cast<std::uint32_t>(archive.reader->entry_count());
    Progress progress(callback, context);
    // The totals come from the central directory, before anything is read.
    std::uint64_t bytes_total = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        EntryInfo info;
        // An entry that cannot be described still counts in the entry total but adds no bytes; a
        // folder adds none either.
        if (describe(archive, i, &info) == RC_OK && !info.folder) bytes_total += info.uncompressed_size;
    }
    progress.set_totals(count, bytes_total);
    // A caller that stops at once gets a report without items, and no entry is read.
    if (!progress.start()) return hand_out(std::move(report), QUILLON_CANCELLED, out);

    archive.reader->set_byte_progress(&progress);
    quillon_result result = QUILLON_OK;
    for (std::uint32_t i = 0; i < count && result == QUILLON_OK; ++i) {
        EntryInfo info{};
        const ResultCode described = describe(archive, i, &info);
        const std::string name = described == RC_OK ? platform::to_utf8(info.name) : std::string();
        progress.begin_entry(name, described == RC_OK ? info.uncompressed_size : 0);
        DiscardingSink sink;
        const ResultCode tested = described != RC_OK ? described : read_to(archive, i, sink, &info);
        // Asked before the entry's result, so that an entry during which the caller stopped is
        // counted neither as done nor as failed.
        if (progress.stopped()) {
            result = QUILLON_CANCELLED;
        } else if (tested == RC_OK) {
            ++report->entries_done;
        } else {
            add_item(*report, tested, platform::ERROR_SUCCESS, "", name, described == RC_OK ? &info : nullptr,
                     archive.reader->damage_of(static_cast<std::int32_t>(i)));
        }
        // A stop answered here counts even after the last entry, whose own outcome is already in
        // the report by then.
        if (!progress.end_entry()) result = QUILLON_CANCELLED;
    }
    archive.reader->set_byte_progress(nullptr);
    // Cancellation keeps precedence: of 5 entries with 1 failed, a full run gives
    // QUILLON_INCOMPLETE with entries_done 4, a stopped one QUILLON_CANCELLED with the items found
    // so far.
    if (result == QUILLON_OK && !report->items.empty()) result = QUILLON_INCOMPLETE;
    return hand_out(std::move(report), result, out);
}

}  // namespace
}  // namespace quillon::capi

using namespace quillon;
using namespace quillon::capi;

extern "C" quillon_result quillon_archive_open_with(const char* path, const quillon_open_options* options,
                                                    quillon_archive** archive, std::uint32_t* system_error) {
    if (archive != nullptr) *archive = nullptr;
    if (system_error != nullptr) *system_error = platform::ERROR_SUCCESS;
    quillon_open_options given;
    // The order matters: given is filled by read_options, so its flags may be looked at only after
    // that call returned true. An unknown flag is refused rather than ignored.
    if (path == nullptr || archive == nullptr || !read_options(options, &given) ||
        (given.flags & ~QUILLON_OPEN_SALVAGE) != 0) {
        return QUILLON_INVALID_ARGUMENT;
    }
    if (!platform::is_valid_utf8(path)) {
        if (system_error != nullptr) *system_error = platform::ERROR_NO_UNICODE_TRANSLATION;
        return QUILLON_INVALID_ARGUMENT;
    }
    return guarded([&] {
        const std::u16string name = platform::to_utf16(path);
        // Cleared first, so that a failure the system had no part in does not hand out an older
        // call's error.
        platform::set_last_error(platform::ERROR_SUCCESS);
        std::unique_ptr<ReaderHandle> reader = ReaderHandle::open_file(name.c_str(), given.password, salvage_of(given));
        // Taken at once, before another call can change the system's last error.
        if (!reader && system_error != nullptr) *system_error = platform::last_error();
        return opened(std::move(reader), archive);
    });
}

extern "C" quillon_result quillon_archive_open(const char* path, const char* password, quillon_archive** archive) {
    quillon_open_options options;
    // Sets the size field too, without which read_options would refuse the struct.
    quillon_open_options_init(&options);
    options.password = password;
    return quillon_archive_open_with(path, &options, archive, nullptr);
}

extern "C" quillon_result quillon_archive_open_memory_with(const void* bytes, std::uint64_t size,
                                                           const quillon_open_options* options,
                                                           quillon_archive** archive) {
    if (archive != nullptr) *archive = nullptr;
    quillon_open_options given;
    // The reader takes a 32-bit size, so anything above 4294967295 is refused here instead of
    // being cut by the cast below. Null bytes pass only with size 0, and the reader then decides.
    if ((bytes == nullptr && size > 0) || archive == nullptr || size > std::numeric_limits<std::uint32_t>::max() ||
        !read_options(options, &given) || (given.flags & ~QUILLON_OPEN_SALVAGE) != 0) {
        return QUILLON_INVALID_ARGUMENT;
    }
    return guarded([&] {
        return opened(ReaderHandle::open_memory(static_cast<const std::uint8_t*>(bytes),
                                                static_cast<std::uint32_t>(size), given.password, salvage_of(given)),
                      archive);
    });
}

extern "C" quillon_result quillon_archive_open_memory(const void* bytes, std::uint64_t size, const char* password,
                                                      quillon_archive** archive) {
    quillon_open_options options;
    quillon_open_options_init(&options);
    options.password = password;
    return quillon_archive_open_memory_with(bytes, size, &options, archive);
}

extern "C" quillon_result quillon_archive_get_info(const quillon_archive* archive, quillon_archive_info* info) {
    // The caller must have set info->size before the call: it is read here and tells write_sized
    // how far it may write.
    if (archive == nullptr || info == nullptr || !size_is_known(info)) return QUILLON_INVALID_ARGUMENT;
    quillon_archive_info filled{};
    filled.flags = (archive->reader->salvaged() ? QUILLON_ARCHIVE_SALVAGED : 0u) |
                   (archive->reader->comment_cut() ? QUILLON_ARCHIVE_COMMENT_CUT : 0u);
    filled.entry_count = static_cast<std::uint32_t>(archive->reader->entry_count());
    write_sized(filled, info);
    return QUILLON_OK;
}

extern "C" quillon_result quillon_archive_get_comment(const quillon_archive* archive, const char** comment,
                                                      std::uint64_t* length) {
    if (archive == nullptr || comment == nullptr) return QUILLON_INVALID_ARGUMENT;
    return quillon::capi::guarded([&] {
        // The first call fills the handle although it is const, so two threads must not make it at
        // the same time.
        if (!archive->comment_read) {
            archive->comment = archive->reader->comment();
            // Set only after the comment is stored: if reading it throws, the next call tries
            // again.
            archive->comment_read = true;
        }
        *comment = archive->comment.c_str();
        // Gives the full size even when the comment holds a zero byte, where the C string would
        // seem to end.
        if (length != nullptr) *length = archive->comment.size();
        return QUILLON_OK;
    });
}

extern "C" quillon_result quillon_archive_close(quillon_archive* archive) {
    // Deleting null does nothing, so closing a null handle is answered with QUILLON_OK as well.
    delete archive;
    return QUILLON_OK;
}

extern "C" quillon_result quillon_archive_entry_count(const quillon_archive* archive, std::uint32_t* count) {
    if (archive == nullptr || count == nullptr) return QUILLON_INVALID_ARGUMENT;
    *count = static_cast<std::uint32_t>(archive->reader->entry_count());
    return QUILLON_OK;
}

extern "C" quillon_result quillon_archive_get_entry(quillon_archive* archive, std::uint32_t index,
                                                    quillon_entry* entry) {
    if (archive == nullptr || entry == nullptr || !size_is_known(entry)) return QUILLON_INVALID_ARGUMENT;
    return guarded([&] {
        EntryInfo info;
        if (const ResultCode described = describe(*archive, index, &info); described != RC_OK) return described;
        quillon_entry filled{};
        // filled.name points into archive->name, so the next quillon_archive_get_entry on this
        // handle replaces the name the caller holds.
        describe_entry(info, archive->name, &filled);
        write_sized(filled, entry);
        return QUILLON_OK;
    });
}

extern "C" quillon_result quillon_archive_read_entry(quillon_archive* archive, std::uint32_t index,
                                                     quillon_write_callback write, void* context) {
    if (archive == nullptr || write == nullptr) return QUILLON_INVALID_ARGUMENT;
    return guarded([&] {
        CallbackSink sink(write, context);
        EntryInfo info;
        const ResultCode result = read_to(*archive, index, sink, &info);
        // A stop outranks whatever the reader made of the refused write.
        return sink.stopped() ? QUILLON_CANCELLED : result;
    });
}

extern "C" quillon_result quillon_archive_read_entry_to_memory(quillon_archive* archive, std::uint32_t index,
                                                               void* buffer, std::uint64_t capacity,
                                                               std::uint64_t* length) {
    // A null buffer is allowed with capacity 0, which lets a caller ask for the size needed first.
    if (archive == nullptr || length == nullptr || (buffer == nullptr && capacity > 0)) {
        return QUILLON_INVALID_ARGUMENT;
    }
    *length = 0;
    return guarded([&] {
        MemorySink sink(static_cast<std::uint8_t*>(buffer), capacity);
        EntryInfo info;
        const ResultCode result = read_to(*archive, index, sink, &info);
        // For an entry described as 500 bytes and capacity 0, the first piece with data overflows,
        // and *length becomes 500, the capacity to come back with. That number is the entry's
        // described size, not a count of bytes read.
        if (sink.overflowed()) {
            *length = info.uncompressed_size;
            return QUILLON_BUFFER_TOO_SMALL;
        }
        *length = sink.length();
        // After a failed read *length still tells how many bytes reached the buffer.
        return result;
    });
}

extern "C" quillon_result quillon_archive_test_entry(quillon_archive* archive, std::uint32_t index) {
    if (archive == nullptr) return QUILLON_INVALID_ARGUMENT;
    return guarded([&] {
        DiscardingSink sink;
        EntryInfo info;
        return read_to(*archive, index, sink, &info);
    });
}

extern "C" quillon_result quillon_archive_result_text(quillon_archive* archive, std::uint32_t index,
                                                      quillon_result result, const char** text) {
    // Bounding index by the entry count also keeps the cast for damage_of in range.
    if (archive == nullptr || text == nullptr || index >= static_cast<std::uint32_t>(archive->reader->entry_count())) {
        return QUILLON_INVALID_ARGUMENT;
    }
    return guarded([&] {
        EntryInfo info;
        // An entry that cannot be described is no error here; the sentence is then made without
        // its details.
        const bool described = describe(*archive, index, &info) == RC_OK;
        // Kept in the handle so that *text outlives this call; the next call for a sentence
        // replaces it.
        archive->text = failure_sentence(result, platform::ERROR_SUCCESS, described ? &info : nullptr,
                                         archive->reader->damage_of(static_cast<std::int32_t>(index)));
        *text = archive->text.c_str();
        return QUILLON_OK;
    });
}

extern "C" quillon_result quillon_archive_test_all(quillon_archive* archive, quillon_progress_callback progress,
                                                   void* progress_context, quillon_report** report) {
    if (report != nullptr) *report = nullptr;
    if (archive == nullptr) return QUILLON_INVALID_ARGUMENT;
    return guarded([&] { return test_all(*archive, progress, progress_context, report); });
}

// UnzipFile's steps: open, set the base folder, extract each entry, take the top-level name.
#include "api/unpack_archive.h"

#include <memory>
#include <new>

#include "api/reader_facade.h"
#include "platform/platform.h"
#include "reader/archive_reader.h"

namespace quillon {
namespace {

// Closes the handle, if it is one, when the call ends by any route.
struct HandleCloser {
    void operator()(ArchiveHandle* handle) const {
        if (is_reader_handle(handle)) close_reader(handle);
    }
};
using HandleGuard = std::unique_ptr<ArchiveHandle, HandleCloser>;

// The top-level name an entry name gives: up to its first separator, "/" or "\", where
// extraction splits the name too. "." and ".." give none, so that a caller who joins the result
// to the destination stays inside it.
std::u16string top_level_name(const char16_t* name) {
    std::u16string top(name);
    top = top.substr(0, top.find_first_of(u"/\\"));
    if (top == u"." || top == u"..") return {};
    return top;
}

// Whether the observer keeps the file that entry index would replace.
bool keeps_existing(ArchiveHandle* handle, std::int32_t index, const EntryInfo& info, UnpackObserver& observer) {
    if (info.folder) return false;
    const std::u16string target = std::u16string(reader_of(handle)->base_folder()) + info.name;
    const std::uint32_t attributes = platform::file_attributes(target.c_str());
    if (attributes == platform::INVALID_FILE_ATTRIBUTES || (attributes & platform::FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return false;
    }
    return !observer.replace_existing(target, index, info);
}

const char* password_of(const UnpackObserver* observer) {
    return observer != nullptr ? observer->password : nullptr;
}

Salvage salvage_of(const UnpackObserver* observer) { return observer != nullptr ? observer->salvage : Salvage::No; }

// Everything after opening: a null handle is an archive that could not be opened.
std::u16string unpack_opened(HandleGuard handle, const char16_t* destination_folder, UnpackObserver* observer) {
    if (!handle) return {};
    // A destination that cannot be the base folder must not send the entries anywhere else.
    if (set_base_folder(handle.get(), destination_folder) != RC_OK) return {};

    EntryInfo info;
    get_entry_info(handle.get(), -1, &info);
    const std::int32_t count = info.index;
    if (observer != nullptr) {
        reader_of(handle.get())->set_byte_progress(observer->byte_progress);
        if (reader_of(handle.get())->salvaged()) observer->directory_salvaged();
        observer->archive_opened(count);
    }
    try {
        std::u16string result;
        for (std::int32_t i = 0; i < count; ++i) {
            if (observer != nullptr && observer->stop_requested()) break;
            const ResultCode info_result = get_entry_info(handle.get(), i, &info);
            if (observer != nullptr && info_result == RC_OK) {
                if (!observer->include_entry(i, info)) continue;
                if (keeps_existing(handle.get(), i, info, *observer)) {
                    if (result.empty()) result = top_level_name(info.name);
                    continue;
                }
            }
            const ResultCode extract_result = extract_entry(handle.get(), i, info.name);
            if (observer != nullptr) {
                observer->entry_extracted(i, info, info_result == RC_OK && info.encrypted, info_result,
                                          extract_result);
            }
            if (result.empty()) result = top_level_name(info.name);
        }
        return result;
    } catch (const std::bad_alloc&) {
        return {};
    }
}

}  // namespace

std::u16string unpack_archive(const char16_t* archive_path, const char16_t* destination_folder,
                              UnpackObserver* observer) {
    return unpack_opened(HandleGuard(open_archive(archive_path, password_of(observer), salvage_of(observer))),
                         destination_folder, observer);
}

std::u16string unpack_archive_in_memory(const std::uint8_t* bytes, std::uint32_t size,
                                        const char16_t* destination_folder, UnpackObserver* observer) {
    return unpack_opened(
        HandleGuard(open_archive_in_memory(bytes, size, password_of(observer), salvage_of(observer))),
        destination_folder, observer);
}

}  // namespace quillon

// ReaderHandle: opening, and the entry record cleared before it is asked for.
#include "api/reader_facade.h"

#include <new>

namespace quillon {

std::unique_ptr<ReaderHandle> ReaderHandle::open(const void* location, std::uint32_t size, LocationKind kind,
                                                 const char* password, Salvage salvage) {
    // The constructor is private, so std::make_unique cannot reach it; the nothrow form turns a
    // failed allocation of the handle into null, which the next line tests before touching
    // reader_.
    std::unique_ptr<ReaderHandle> handle(new (std::nothrow) ReaderHandle(password));
    if (!handle || !handle->reader_.ok()) return nullptr;
    // On failure the unique_ptr destroys the handle and its reader, so a caller gets either an
    // opened archive or null.
    if (handle->reader_.open(location, size, kind, InputBuffering::Buffered, salvage) != RC_OK) return nullptr;
    return handle;
}

std::unique_ptr<ReaderHandle> ReaderHandle::open_file(const char16_t* path, const char* password, Salvage salvage) {
    return open(path, 0, LocationKind::FileName, password, salvage);
}

std::unique_ptr<ReaderHandle> ReaderHandle::open_memory(const std::uint8_t* bytes, std::uint32_t size,
                                                        const char* password, Salvage salvage) {
    return open(bytes, size, LocationKind::MemoryBlock, password, salvage);
}

ResultCode ReaderHandle::entry_info(std::int32_t index, EntryInfo* info) {
    if (info == nullptr) return RC_BAD_ARGUMENT;
    // Clearing comes before the index check, so even index -1 leaves an empty name and size 0 in a
    // reused record.
    info->index = 0;
    info->name.clear();
    info->uncompressed_size = 0;
    // Only negative values are refused here; an index past the last entry goes on to the reader.
    if (index < 0) return RC_BAD_ARGUMENT;
    return reader_.get_entry_info(index, info);
}

}  // namespace quillon

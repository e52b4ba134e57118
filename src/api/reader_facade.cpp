// The reader's facade operations: check the handle, then forward to its ArchiveReader.
#include "api/reader_facade.h"

#include <memory>
#include <new>

#include "reader/archive_reader.h"

namespace quillon {
namespace {

// Turns an ArchiveReader into a handle and back. Both open functions go through open_reader, which
// wraps a reader only after it has opened its archive, so a non-null handle starts with an open
// reader behind it. From then on the handle's holder owns both objects until close_reader frees
// them, and the handle must not be used after that. The other operations test the handle's kind
// before reader_of, since a handle may also belong to a writer.
ArchiveHandle* open_reader(const void* location, std::uint32_t size, LocationKind kind, const char* password,
                           Salvage salvage = Salvage::No) {
    std::unique_ptr<ArchiveReader> reader(new (std::nothrow) ArchiveReader(password));
    if (!reader || !reader->ok()) return nullptr;
    if (reader->open(location, size, kind, InputBuffering::Buffered, salvage) != RC_OK) return nullptr;
    // The unique_ptr still owns the reader here, so a failed handle allocation frees it on return;
    // release comes only once the handle exists.
    ArchiveHandle* handle = new (std::nothrow) ArchiveHandle{HandleKind::Reader, reader.get()};
    if (handle == nullptr) return nullptr;
    reader.release();
    return handle;
}

}  // namespace

ArchiveHandle* open_archive(const char16_t* path, const char* password, Salvage salvage) {
    return open_reader(path, 0, LocationKind::FileName, password, salvage);
}

ArchiveHandle* open_archive_in_memory(const std::uint8_t* bytes, std::uint32_t size, const char* password,
                                      Salvage salvage) {
    return open_reader(bytes, size, LocationKind::MemoryBlock, password, salvage);
}

ResultCode close_reader(ArchiveHandle* handle) {
    if (const ResultCode check = check_handle(handle, HandleKind::Reader); check != RC_OK) return check;
    ArchiveReader* reader = reader_of(handle);
    reader->close();
    delete reader;
    delete handle;
    return RC_OK;
}

ResultCode set_base_folder(ArchiveHandle* handle, const char16_t* folder) {
    if (const ResultCode check = check_handle(handle, HandleKind::Reader); check != RC_OK) return check;
    return reader_of(handle)->set_base_folder(folder);
}

ResultCode extract_entry(ArchiveHandle* handle, std::int32_t index, const char16_t* name, bool* kept) {
    // Cleared before the handle check, so a refused handle also leaves false here.
    if (kept != nullptr) *kept = false;
    if (const ResultCode check = check_handle(handle, HandleKind::Reader); check != RC_OK) return check;
    return reader_of(handle)->extract_entry(index, name, kept);
}

ResultCode read_entry(ArchiveHandle* handle, std::int32_t index, EntrySink& sink) {
    if (const ResultCode check = check_handle(handle, HandleKind::Reader); check != RC_OK) return check;
    return reader_of(handle)->read_entry(index, sink);
}

ResultCode get_entry_info(ArchiveHandle* handle, std::int32_t index, EntryInfo* info) {
    if (info != nullptr) {
        info->index = 0;
        info->name[0] = 0;
        info->uncompressed_size = 0;
    }
    if (const ResultCode check = check_handle(handle, HandleKind::Reader); check != RC_OK) return check;
    // Tested after the handle, so a writer handle with a null info gives RC_WRONG_KIND, not
    // RC_BAD_ARGUMENT.
    if (info == nullptr) return RC_BAD_ARGUMENT;
    return reader_of(handle)->get_entry_info(index, info);
}

}  // namespace quillon

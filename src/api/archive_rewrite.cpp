// Rewriting an archive: its catalog read, the kept entries copied span by span into a temporary
// archive, and the temporary put in place with the old archive's time.
#include "api/archive_rewrite.h"

#include "api/temporary_archive.h"
#include "reader/archive_catalog.h"
#include "writer/archive_writer.h"

namespace quillon {

ResultCode rewrite_archive(const char16_t* path, const std::vector<bool>* keep, const std::string* comment) {
    ArchiveCatalog catalog;
    if (const ResultCode read = read_catalog(path, &catalog); read != RC_OK) return read;
    if (keep != nullptr && keep->size() != catalog.entries.size()) return RC_BAD_ARGUMENT;
    for (const CatalogEntry& entry : catalog.entries) {
        if (!entry.sound) {
            platform::set_last_error(platform::ERROR_SUCCESS);
            return RC_BAD_ENTRY;
        }
    }
    platform::FileInformation facts{};
    if (!platform::file_information(catalog.file(), &facts)) return RC_CANNOT_OPEN;

    TemporaryArchive temporary(path);
    ArchiveWriter* writer = temporary.writer();
    if (writer == nullptr) return RC_CANNOT_OPEN;
    // What lies in front of the first entry (a self-extractor's program) stays in front; the
    // entries' offsets then count from the start of the file, as every reader takes them.
    if (const ResultCode copied = writer->append_bytes(catalog.file(), 0, catalog.first_entry); copied != RC_OK) {
        temporary.discard();
        return copied;
    }
    for (std::size_t i = 0; i < catalog.entries.size(); ++i) {
        if (keep != nullptr && !(*keep)[i]) continue;
        CatalogEntry& entry = catalog.entries[i];
        const ResultCode copied = writer->append_copied(catalog.file(), entry.start, entry.end - entry.start,
                                                        std::move(entry.central_record));
        if (copied != RC_OK) {
            temporary.discard();
            return copied;
        }
    }
    writer->set_comment(comment != nullptr ? *comment : catalog.comment);
    // Windows cannot replace a file that is open.
    catalog = ArchiveCatalog{};
    return temporary.put_in_place(&facts.write_time);
}

}  // namespace quillon

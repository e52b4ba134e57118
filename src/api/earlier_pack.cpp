// Opening the earlier archive of a pack and listing the entries it may give.
#include "api/earlier_pack.h"

#include <new>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "platform/fault_injection.h"
#include "zipformat/records.h"

namespace quillon {

// Turns the archive at a path into a map from entry name to reusable entry, which a later pack
// draws on. The opening object runs this function on a second thread or inline and parks the state
// and last error in its members; its finish joins before reading them. After the entries are used,
// the release object closes the archive and then frees the map. So the map may be read only
// between finish and release.
EarlierPackState open_earlier_pack(const std::u16string& path, bool checksum, EarlierPack* pack) {
    if (platform::file_attributes(path.c_str()) == platform::INVALID_FILE_ATTRIBUTES) {
        const std::uint32_t error = platform::last_error();
        // Only these two errors mean Missing. After any other, such as denied access, the catalog
        // read below is still tried, and its failure gives Unusable.
        if (error == platform::ERROR_FILE_NOT_FOUND || error == platform::ERROR_PATH_NOT_FOUND) {
            return EarlierPackState::Missing;
        }
    }
    try {
        if (read_catalog(path.c_str(), &pack->catalog) != RC_OK) return EarlierPackState::Unusable;
        platform::FileInformation facts{};
        if (!platform::file_information(pack->catalog.file(), &facts)) return EarlierPackState::Unusable;
        pack->earlier.file = pack->catalog.file();
        pack->earlier.written = facts.write_time;
        // The cast widens the high half before the shift: size_high 1 with size_low 5 gives
        // 4294967301.
        pack->earlier.size = static_cast<std::uint64_t>(facts.size_high) << 32 | facts.size_low;
        pack->earlier.checksum = checksum;

        std::unordered_set<std::string> twice;
        pack->earlier.entries.reserve(pack->catalog.entries.size());
        // The catalog keeps only the open file from here on: its records move to the map.
        for (CatalogEntry& entry : pack->catalog.entries) {
            if (!entry.sound) {
                platform::set_last_error(platform::ERROR_SUCCESS);
                return EarlierPackState::Unusable;
            }
            const std::uint32_t method = entry.record.method;
            const bool plain = (entry.record.flags & (records::FLAG_ENCRYPTED | records::FLAG_DATA_DESCRIPTOR)) == 0;
            if (!plain || (method != records::METHOD_STORED && method != records::METHOD_DEFLATED)) continue;
            EarlierEntry earlier;
            earlier.central_record = std::move(entry.central_record);
            earlier.local_header_offset = entry.local_header_offset;
            earlier.data_position = entry.data_position;
            earlier.compressed_size = entry.record.compressed_size;
            earlier.uncompressed_size = entry.record.uncompressed_size;
            earlier.crc32 = entry.record.crc32;
            earlier.flags = static_cast<std::uint16_t>(entry.record.flags);
            earlier.method = static_cast<std::uint16_t>(method);
            // A repeated name keeps its first entry in the map until the loop ends. Erasing it at
            // once would let a third entry of that name be inserted as if it were unique.
            if (!pack->earlier.entries.emplace(entry.name, std::move(earlier)).second) twice.insert(entry.name);
        }
        for (const std::string& name : twice) pack->earlier.entries.erase(name);
        return EarlierPackState::Opened;
    } catch (const std::bad_alloc&) {
        // Drops the partly filled map, so an Unusable result leaves no entries behind.
        pack->earlier.entries.clear();
        platform::set_last_error(platform::ERROR_NOT_ENOUGH_MEMORY);
        return EarlierPackState::Unusable;
    }
}

EarlierPackOpening::EarlierPackOpening(std::u16string path, bool checksum, bool on_thread, EarlierPack* pack)
    : path_(std::move(path)), checksum_(checksum), pack_(pack) {
    if (on_thread) {
        try {
            thread_ = std::thread([this, schedule = platform::active_fault_schedule] {
                platform::set_fault_schedule(schedule);
                open();
            });
            // The thread now does the opening; falling through would run it a second time on the
            // same pack.
            return;
        } catch (const std::system_error&) {
            // No thread to spare: the calling thread opens it.
        }
    }
    open();
}

EarlierPackOpening::~EarlierPackOpening() {
    // Destroying a joinable std::thread ends the program, and the running task still writes to
    // this object and the pack.
    if (thread_.joinable()) thread_.join();
}

void EarlierPackOpening::open() {
    state_ = open_earlier_pack(path_, checksum_, pack_);
    // Saved on the thread that did the opening, since finish may run on another.
    error_ = platform::last_error();
}

EarlierPackState EarlierPackOpening::finish() {
    // Not joinable after an inline opening or an earlier finish, so repeated calls give the same
    // answer.
    if (thread_.joinable()) thread_.join();
    platform::set_last_error(error_);
    return state_;
}

EarlierPackRelease::EarlierPackRelease(std::unique_ptr<EarlierPack> pack, bool on_thread) {
    if (!pack) return;
    // Done before any thread starts, so the archive is closed when the constructor returns.
    pack->catalog.cursor.reset();
    if (!on_thread) return;
    try {
        // The body is empty because destroying the captured pack is the work.
        thread_ = std::thread([freed = std::move(pack)] {});
    } catch (const std::system_error&) {
        // No thread to spare: the entries went with the task, freed here.
    }
}

EarlierPackRelease::~EarlierPackRelease() {
    if (thread_.joinable()) thread_.join();
}

}  // namespace quillon

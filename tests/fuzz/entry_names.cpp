// Fuzz target: any bytes as the name in an entry's central directory record. The name the
// reader hands out never begins with a separator or a drive prefix, and joined to a base folder
// it never leads out of that folder (a last part ".." aside, see without_final_parent).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "api/reader_facade.h"
#include "fuzz/fuzz_check.h"
#include "platform/utf8_strings.h"
#include "reader/zip_builder.h"
#include "zipformat/records.h"

namespace quillon::fuzz {
namespace {

bool is_separator(char16_t c) { return c == u'/' || c == u'\\'; }

void check_name(const std::u16string& name) {
    const std::string text = platform::to_utf8(name);
    if (!name.empty() && is_separator(name[0])) property_failed("no leading separator", text);
    if (name.size() > 1 && name[1] == u':') property_failed("no drive prefix", text);
    std::vector<std::string> parts;
    if (!resolve_below(without_final_parent(text), &parts))
        property_failed("the name stays below the base folder", text);
}

}  // namespace
}  // namespace quillon::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillon;
    // A central directory name has a 16-bit length.
    if (size > 0xFFFF) return 0;
    test::BuildEntry entry;
    entry.name.assign(reinterpret_cast<const char*>(data), size);
    entry.data = test::bytes_of("x");
    // The 20 bytes right before the end record are where a ZIP64 locator stands; a comment of
    // that length keeps the name out of them, so a name is never read as a locator.
    entry.comment = test::Bytes(records::zip64_locator::FIXED_SIZE, 0);
    const test::BuiltArchive archive = test::build_zip({entry});

    const std::unique_ptr<ReaderHandle> handle =
        ReaderHandle::open_memory(archive.bytes.data(), static_cast<std::uint32_t>(archive.bytes.size()), nullptr);
    if (!handle) fuzz::property_failed("an archive with any name opens", "");
    EntryInfo info;
    if (handle->entry_info(0, &info) == RC_OK) fuzz::check_name(info.name);
    return 0;
}

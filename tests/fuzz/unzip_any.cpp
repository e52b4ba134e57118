// Fuzz target: any bytes as an archive, unpacked from memory into a fresh folder, salvaged from
// the local headers when the central directory cannot be used. Nothing may be created outside
// that folder and no file may be longer than its entry's declared size.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "api/unpack_archive.h"
#include "fuzz/fuzz_check.h"
#include "platform/platform.h"
#include "platform/utf8_strings.h"
#include "support/test_support.h"

namespace quillon::fuzz {
namespace {

namespace fs = test::fs;

// Encrypted entries in the seed corpus use this password.
constexpr char SEED_PASSWORD[] = "fuzz";

// Remembers, for each place below the destination, the largest size an entry declared for it.
class DeclaredSizes : public UnpackCaller {
public:
    DeclaredSizes() {
        password = SEED_PASSWORD;
        salvage = Salvage::FromLocalHeaders;
    }

    void archive_opened(std::int32_t) override {}
    void entry_extracted(std::int32_t, const EntryInfo& info, bool, ResultCode, ResultCode, const char*) override {
        const std::string name = platform::to_utf8(info.name);
        std::vector<std::string> parts;
        if (!resolve_below(without_final_parent(name), &parts))
            property_failed("entry name stays below the destination", name);
        std::string place;
        for (const std::string& part : parts) place += (place.empty() ? "" : "/") + part;
        std::uint64_t& largest = largest_size[place];
        largest = std::max(largest, info.uncompressed_size);
    }

    std::map<std::string, std::uint64_t> largest_size;
};

// The single name in folder, or a failure naming what else is there.
void expect_only(const fs::path& folder, const char* name) {
    for (const auto& item : fs::directory_iterator(folder)) {
        if (item.path().filename() != name) {
            property_failed("nothing is created outside the destination", item.path().string());
        }
    }
}

void check_destination(const fs::path& destination, const DeclaredSizes& declared) {
    for (const auto& item : fs::recursive_directory_iterator(destination)) {
        if (!item.is_regular_file()) continue;
        const std::u8string relative = item.path().lexically_relative(destination).generic_u8string();
        const std::string place(relative.begin(), relative.end());
        const auto found = declared.largest_size.find(place);
        if (found == declared.largest_size.end()) property_failed("every file belongs to an entry", place);
        if (item.file_size() > found->second) {
            property_failed("no file is longer than its entry's declared size",
                            place + ": " + std::to_string(item.file_size()) + " > " + std::to_string(found->second));
        }
    }
}

}  // namespace
}  // namespace quillon::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillon;
    using namespace quillon::fuzz;
    // sandbox/outer/dest, with the current folder in outer: an entry that lands beside the
    // destination, one level above it, or in the current folder shows up in sandbox or outer.
    const test::TempDir sandbox;
    const fs::path outer = sandbox.path() / "outer";
    const fs::path destination = outer / "dest";
    fs::create_directories(destination);
    if (chdir(outer.c_str()) != 0) property_failed("the sandbox is usable", outer.string());

    DeclaredSizes declared;
    const std::u16string base = test::u16(destination);
    unpack_archive_in_memory(data, static_cast<std::uint32_t>(size), base.c_str(), &declared);

    expect_only(sandbox.path(), "outer");
    expect_only(outer, "dest");
    check_destination(destination, declared);
    if (chdir(sandbox.path().parent_path().c_str()) != 0) property_failed("the sandbox is usable", "leaving it");
    return 0;
}

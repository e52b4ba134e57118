// Salvaging a cut archive: without a usable central directory, the local headers are walked
// from the start; every entry whose data are found whole reads as it was written, the others
// are listed and refused, and an archive that opens normally is never salvaged.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "reader/reader_test_util.h"
#include "platform/utf8_strings.h"
#include "reader/salvage.h"
#include "support/schedule_scope.h"
#include "zipformat/records.h"

namespace quillon {
namespace {

using test::Bytes;
using test::BuildEntry;
using test::le32;
using test::mess_with;

constexpr std::uint16_t DEFERRED = records::FLAG_DATA_DESCRIPTOR;

BuildEntry entry(const std::string& name, const std::string& text, std::uint16_t method) {
    return {.name = name, .data = test::bytes_of(text), .method = method};
}

// Deferred sizes: zeros in the local header and a data descriptor after the data.
BuildEntry deferred(BuildEntry built) {
    built.flags = DEFERRED;
    built.zero_local_sizes = true;
    built.data_descriptor = true;
    return built;
}

const std::string TEXT = "a line of text that deflates, a line of text that deflates\n";

std::vector<BuildEntry> mixed_entries() {
    BuildEntry secret = deferred(entry("site/secret.txt", TEXT, 8));
    secret.password = "pw";
    BuildEntry wide = entry("site/wide.txt", TEXT + "wide", 8);
    wide.zip64_local = true;
    return {entry("site/", "", 0),
            entry("site/stored.txt", TEXT + "stored", 0),
            entry("site/deflated.txt", TEXT + "deflated", 8),
            deferred(entry("site/streamed.txt", TEXT + "streamed", 8)),
            deferred(entry("site/stored-streamed.txt", TEXT + "PK\x07\x08 inside", 0)),
            secret,
            wide,
            entry("site/last.txt", TEXT + "last", 8)};
}

std::unique_ptr<ArchiveReader> salvage(const Bytes& bytes, ResultCode* result = nullptr) {
    auto reader = std::make_unique<ArchiveReader>("pw");
    const ResultCode code =
        reader->open(bytes.data(), static_cast<std::uint32_t>(bytes.size()), LocationKind::MemoryBlock,
                     InputBuffering::Buffered, Salvage::FromLocalHeaders);
    if (result != nullptr) *result = code;
    return code == RC_OK ? std::move(reader) : nullptr;
}

// The names reader lists and what reading each entry gives.
struct Outcome {
    std::string name;
    ResultCode result;
    Bytes bytes;
    bool operator==(const Outcome&) const = default;
};

std::vector<Outcome> outcomes(ArchiveReader& reader) {
    std::vector<Outcome> found;
    EntryInfo info;
    reader.get_entry_info(-1, &info);
    const std::int32_t count = info.index;
    for (std::int32_t i = 0; i < count; ++i) {
        EXPECT_EQ(reader.get_entry_info(i, &info), RC_OK) << i;
        const std::string name = platform::to_utf8(info.name);
        test::CollectingSink sink;
        const ResultCode result = info.folder ? RC_OK : reader.read_entry(i, sink);
        found.push_back({name, result, sink.bytes});
    }
    return found;
}

void PrintTo(const Outcome& outcome, std::ostream* out) {
    *out << outcome.name << ": " << outcome.result << ", " << outcome.bytes.size() << " bytes";
}

// What the entries give when recovered; lost names the ones that are not.
std::vector<Outcome> expected_outcomes(const std::vector<BuildEntry>& entries, const std::vector<std::string>& lost) {
    std::vector<Outcome> expected;
    for (const BuildEntry& built : entries) {
        const bool is_lost = std::find(lost.begin(), lost.end(), built.name) != lost.end();
        expected.push_back({built.name, is_lost ? RC_DATA_FAILED : RC_OK, is_lost ? Bytes{} : built.data});
    }
    return expected;
}

struct Cut {
    const char* name;
    // Where the archive ends, in the built archive.
    std::function<std::size_t(const test::BuiltArchive&)> length;
    std::vector<std::string> lost;  // beside the encrypted entry, whose end nobody can find
    std::size_t listed = 8;         // the entries whose headers stand before the cut
};

class SalvageCutTest : public testing::TestWithParam<Cut> {};

TEST_P(SalvageCutTest, RecoversEveryEntryFoundWhole) {
    const std::vector<BuildEntry> entries = mixed_entries();
    const auto built = test::build_zip(entries);
    Bytes bytes(built.bytes.begin(), built.bytes.begin() + static_cast<std::ptrdiff_t>(GetParam().length(built)));

    ResultCode result = RC_OK;
    EXPECT_EQ(test::open_memory(bytes, nullptr, &result), nullptr);
    EXPECT_EQ(result, RC_CANNOT_OPEN);
    auto reader = salvage(bytes);
    ASSERT_NE(reader, nullptr);
    EXPECT_TRUE(reader->salvaged());
    std::vector<std::string> lost = GetParam().lost;
    lost.push_back("site/secret.txt");
    const std::vector<BuildEntry> listed(entries.begin(),
                                         entries.begin() + static_cast<std::ptrdiff_t>(GetParam().listed));
    EXPECT_EQ(outcomes(*reader), expected_outcomes(listed, lost));
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, SalvageCutTest,
    testing::Values(
        Cut{"NoEndRecord", [](const auto& built) { return built.end_offset; }, {}},
        Cut{"InTheCentralDirectory", [](const auto& built) { return built.central_offsets[2] + 9; }, {}},
        Cut{"AtTheCentralDirectory", [](const auto& built) { return built.central_offsets[0]; }, {}},
        Cut{"InTheLastEntrysData", [](const auto& built) { return built.data_offsets.back() + 3; }, {"site/last.txt"}},
        Cut{"InAStreamedEntrysData",
            [](const auto& built) { return built.data_offsets[3] + 3; },
            {"site/streamed.txt"},
            4}),
    [](const auto& info) { return std::string(info.param.name); });

// Damaged data in the middle: the walk finds the headers after it.
TEST(SalvageTest, DamagedStreamedEntryLeavesTheOthersRecovered) {
    const std::vector<BuildEntry> entries = mixed_entries();
    const auto built = test::build_zip(entries);
    Bytes bytes(built.bytes.begin(), built.bytes.begin() + static_cast<std::ptrdiff_t>(built.central_offsets[0]));
    bytes = mess_with(bytes, built.data_offsets[3], Bytes(6, 0xFF));  // not a deflate stream any more
    auto reader = salvage(bytes);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(outcomes(*reader), expected_outcomes(entries, {"site/streamed.txt", "site/secret.txt"}));
}

// Stored data that hold local headers (an archive without its end record, which the end record
// search would otherwise find) are one entry, not the inner archive's entries.
TEST(SalvageTest, StoredArchiveInsideIsOneEntry) {
    const auto inner = test::build_zip({entry("inner.txt", TEXT, 0)});
    const Bytes inner_cut(inner.bytes.begin(), inner.bytes.begin() + static_cast<std::ptrdiff_t>(inner.end_offset));
    const std::vector<BuildEntry> entries = {{.name = "inner.zip", .data = inner_cut}, entry("after.txt", TEXT, 8)};
    const auto built = test::build_zip(entries);
    const Bytes bytes(built.bytes.begin(), built.bytes.begin() + static_cast<std::ptrdiff_t>(built.end_offset));
    auto reader = salvage(bytes);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(outcomes(*reader), expected_outcomes(entries, {}));
}

TEST(SalvageTest, UnreadableFirstCentralRecordIsSalvaged) {
    const std::vector<BuildEntry> entries = {entry("a.txt", TEXT, 8), entry("b.txt", TEXT + "b", 0)};
    const auto built = test::build_zip(entries);
    const Bytes bytes = mess_with(built.bytes, built.central_offsets[0], le32(0));
    auto reader = salvage(bytes);
    ASSERT_NE(reader, nullptr);
    EXPECT_TRUE(reader->salvaged());
    EXPECT_EQ(outcomes(*reader), expected_outcomes(entries, {}));
}

TEST(SalvageTest, ArchiveThatOpensIsNotSalvaged) {
    const auto built = test::build_zip(mixed_entries());
    auto reader = salvage(built.bytes);
    ASSERT_NE(reader, nullptr);
    EXPECT_FALSE(reader->salvaged());
    EntryInfo info;
    ASSERT_EQ(reader->get_entry_info(1, &info), RC_OK);
    test::CollectingSink sink;
    EXPECT_EQ(reader->read_entry(1, sink), RC_OK);
}

TEST(SalvageTest, NothingThatLooksLikeALocalHeaderIsNoArchive) {
    for (const Bytes& bytes : {test::random_bytes(5000, 8), test::bytes_of("PK\x03\x04"), Bytes(100, 0)}) {
        ResultCode result = RC_OK;
        EXPECT_EQ(salvage(bytes, &result), nullptr);
        EXPECT_EQ(result, RC_CANNOT_OPEN);
    }
}

// A salvaged entry is a folder when its name ends in a separator, else a file; there is no
// central record to say more.
TEST(SalvageTest, FoldersAreKnownByTheirTrailingSeparator) {
    const auto built = test::build_zip({entry("top/", "", 0), entry("top/file", TEXT, 0)});
    const Bytes bytes(built.bytes.begin(), built.bytes.begin() + static_cast<std::ptrdiff_t>(built.end_offset));
    auto reader = salvage(bytes);
    ASSERT_NE(reader, nullptr);
    EntryInfo info;
    ASSERT_EQ(reader->get_entry_info(0, &info), RC_OK);
    EXPECT_TRUE(info.folder);
    ASSERT_EQ(reader->get_entry_info(1, &info), RC_OK);
    EXPECT_FALSE(info.folder);
    EXPECT_EQ(info.uncompressed_size, TEXT.size());
}

}  // namespace
}  // namespace quillon

namespace quillon {
namespace {

// A local header with no data sizes (flag bit 3), stored, and a one-byte name: its data end at
// a data descriptor that never comes.
Bytes endless_stored_header() {
    Bytes header = test::le32(records::local::SIGNATURE);
    for (const Bytes& field : {test::le16(20), test::le16(DEFERRED), test::le16(0), le32(0), le32(0), le32(0), le32(0),
                               test::le16(1), test::le16(0)}) {
        header.insert(header.end(), field.begin(), field.end());
    }
    header.push_back('x');
    return header;
}

// A local header whose name is as long as a header can give, so that it spans the headers after it.
Bytes long_name_header() {
    Bytes header = endless_stored_header();
    header.pop_back();
    return mess_with(header, records::local::NAME_LENGTH_AT, test::le16(0xFFFF));
}

Bytes repeated(const Bytes& unit, std::size_t size) {
    Bytes bytes;
    while (bytes.size() + unit.size() <= size) bytes.insert(bytes.end(), unit.begin(), unit.end());
    bytes.resize(size, 0);
    return bytes;
}

// Counts the reads of the input file, the work a salvage does.
class ReadCounter final : public platform::FaultSchedule {
public:
    platform::FaultEffect before_call(platform::FileCall call, const char16_t*) override {
        if (call == platform::FileCall::Read) ++reads;
        return platform::FaultEffect::None;
    }
    std::uint64_t reads = 0;
};

struct SalvageCost {
    std::uint64_t reads = 0;
    std::uint64_t entries = 0;
    std::uint64_t name_bytes = 0;  // of the names kept
};

SalvageCost salvage_cost(const Bytes& bytes) {
    test::TempDir dir;
    test::write_bytes(dir.path() / "hostile.zip", bytes);
    const std::u16string path = dir.u16("hostile.zip");
    ReadCounter counter;
    SalvageCost cost;
    ArchiveReader reader(nullptr);
    {
        test::ScheduleScope scope(&counter);
        EXPECT_EQ(
            reader.open(path.c_str(), 0, LocationKind::FileName, InputBuffering::Buffered, Salvage::FromLocalHeaders),
            RC_OK);
    }
    cost.reads = counter.reads;
    if (reader.cursor() == nullptr) return cost;
    cost.entries = reader.cursor()->salvaged.size();
    for (std::size_t i = 0; i < reader.cursor()->salvaged.size(); ++i)
        cost.name_bytes += reader.cursor()->salvaged[i].name.size();
    reader.close();
    return cost;
}

// Hostile input holds a candidate header every few bytes. Salvage reads each byte a bounded
// number of times and keeps a bounded part of each name, so twice the input costs about twice
// the work and the names kept stay a small part of the input: the bound, not the size, is what
// these inputs show.
TEST(SalvageBoundsTest, HostileHeadersCostInProportionToTheInput) {
    constexpr std::size_t SIZE = 512 * 1024;
    const struct {
        const char* name;
        Bytes unit;
    } inputs[] = {{"stored data waiting for a descriptor", endless_stored_header()},
                  {"names that span the headers after them", long_name_header()}};
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.name);
        const SalvageCost small = salvage_cost(repeated(input.unit, SIZE));
        const SalvageCost large = salvage_cost(repeated(input.unit, 2 * SIZE));
        EXPECT_LE(large.reads, 3 * small.reads + 8) << small.reads << " reads, then " << large.reads;
        EXPECT_LE(large.name_bytes, 2 * SIZE / 16);
        EXPECT_LE(large.entries, 2 * SIZE / input.unit.size() + 1);
    }
}

// A candidate header inside the extra field of one before it starts its data before the first
// one's data: the descriptor scan, which began at the first one's data, begins afresh for it.
TEST(SalvageBoundsTest, HeaderInsideAnEarlierExtraFieldIsScannedAfresh) {
    const Bytes inner = endless_stored_header();
    Bytes outer = mess_with(endless_stored_header(), records::local::EXTRA_LENGTH_AT,
                            test::le16(static_cast<std::uint16_t>(inner.size() + 16)));
    outer.insert(outer.end(), inner.begin(), inner.end());
    outer.resize(outer.size() + 16 + 4096, 'd');
    ResultCode result = RC_OK;
    auto reader = salvage(outer, &result);
    if (reader != nullptr) {
        EXPECT_LE(reader->cursor()->salvaged.size(), 2u);
    }
}

}  // namespace
}  // namespace quillon

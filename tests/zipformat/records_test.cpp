// The record layout tables hold together: in each record the fields, at the widths the ZIP
// format gives them, follow one another from the signature to the end of the fixed part with no
// gap and no overlap, so code and tests that reach a field by its offset reach that field.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "zipformat/records.h"

namespace quillon {
namespace {

// Walks the offset constants of five ZIP records from front to back. LAYOUTS pairs each offset
// from records.h with a width written out here, and the parameterized test runs once for each
// Layout, carrying the end of one field forward as the required start of the next. The widths are
// a second source, independent of the constants, so a shifted offset fails at its own field.
struct Field {
    const char* name;
    std::uint32_t at;
    std::uint32_t width;
};

struct Layout {
    const char* record;
    // Size of the record without any variable-length part such as a name or extra field; the last
    // field has to end exactly here.
    std::uint32_t fixed_size;
    std::vector<Field> fields;  // in the order the record holds them
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Layout's namespace;
// failures then print the record's name.
void PrintTo(const Layout& layout, std::ostream* out) { *out << layout.record; }

namespace local = records::local;
namespace central = records::central;
namespace end = records::end;
namespace zip64_end = records::zip64_end;
namespace zip64_locator = records::zip64_locator;

// Row order matters, since each row is checked against the one before it. The local header's rows
// start at 0, 4, 6, 8, 10, 12, 14, 18, 22, 26 and 28 and end at 30.
const Layout LAYOUTS[] = {
    {"LocalHeader",
     local::FIXED_SIZE,
     {{"signature", local::SIGNATURE_AT, 4},
      {"version needed", local::VERSION_NEEDED_AT, 2},
      {"flags", local::FLAGS_AT, 2},
      {"method", local::METHOD_AT, 2},
      {"time", local::DOS_TIME_AT, 2},
      {"date", local::DOS_DATE_AT, 2},
      {"crc-32", local::CRC32_AT, 4},
      {"compressed size", local::COMPRESSED_SIZE_AT, 4},
      {"uncompressed size", local::UNCOMPRESSED_SIZE_AT, 4},
      {"name length", local::NAME_LENGTH_AT, 2},
      {"extra length", local::EXTRA_LENGTH_AT, 2}}},
    {"CentralHeader",
     central::FIXED_SIZE,
     {{"signature", central::SIGNATURE_AT, 4},
      {"version made by", central::VERSION_MADE_BY_AT, 2},
      {"version needed", central::VERSION_NEEDED_AT, 2},
      {"flags", central::FLAGS_AT, 2},
      {"method", central::METHOD_AT, 2},
      {"time", central::DOS_TIME_AT, 2},
      {"date", central::DOS_DATE_AT, 2},
      {"crc-32", central::CRC32_AT, 4},
      {"compressed size", central::COMPRESSED_SIZE_AT, 4},
      {"uncompressed size", central::UNCOMPRESSED_SIZE_AT, 4},
      {"name length", central::NAME_LENGTH_AT, 2},
      {"extra length", central::EXTRA_LENGTH_AT, 2},
      {"comment length", central::COMMENT_LENGTH_AT, 2},
      {"disk number start", central::DISK_START_AT, 2},
      {"internal attributes", central::INTERNAL_ATTRIBUTES_AT, 2},
      {"external attributes", central::EXTERNAL_ATTRIBUTES_AT, 4},
      {"local header offset", central::LOCAL_HEADER_OFFSET_AT, 4}}},
    {"EndRecord",
     end::FIXED_SIZE,
     {{"signature", end::SIGNATURE_AT, 4},
      {"this disk", end::DISK_NUMBER_AT, 2},
      {"directory disk", end::DIRECTORY_DISK_AT, 2},
      {"records on this disk", end::DISK_RECORDS_AT, 2},
      {"records in all", end::TOTAL_RECORDS_AT, 2},
      {"directory size", end::DIRECTORY_SIZE_AT, 4},
      {"directory offset", end::DIRECTORY_OFFSET_AT, 4},
      {"comment length", end::COMMENT_LENGTH_AT, 2}}},
    {"Zip64EndRecord",
     zip64_end::FIXED_SIZE,
     {{"signature", zip64_end::SIGNATURE_AT, 4},
      {"record size", zip64_end::RECORD_SIZE_AT, 8},
      {"version made by", zip64_end::VERSION_MADE_BY_AT, 2},
      {"version needed", zip64_end::VERSION_NEEDED_AT, 2},
      {"this disk", zip64_end::DISK_NUMBER_AT, 4},
      {"directory disk", zip64_end::DIRECTORY_DISK_AT, 4},
      {"records on this disk", zip64_end::DISK_RECORDS_AT, 8},
      {"records in all", zip64_end::TOTAL_RECORDS_AT, 8},
      {"directory size", zip64_end::DIRECTORY_SIZE_AT, 8},
      {"directory offset", zip64_end::DIRECTORY_OFFSET_AT, 8}}},
    {"Zip64Locator",
     zip64_locator::FIXED_SIZE,
     {{"signature", zip64_locator::SIGNATURE_AT, 4},
      {"end record disk", zip64_locator::END_DISK_AT, 4},
      {"end record offset", zip64_locator::END_OFFSET_AT, 8},
      {"total disks", zip64_locator::TOTAL_DISKS_AT, 4}}},
};

class RecordLayoutTest : public testing::TestWithParam<Layout> {};

TEST_P(RecordLayoutTest, FieldsFollowOneAnotherToTheFixedSize) {
    std::uint32_t next = 0;
    for (const Field& field : GetParam().fields) {
        EXPECT_EQ(field.at, next) << field.name;
        // Goes on from the field's actual offset, not the expected one, so one misplaced field
        // does not fail all the rows after it. With the local flags at 7 instead of 6, next
        // becomes 9, the method at 8 fails too, and the time at 10 passes again.
        next = field.at + field.width;
    }
    // Catches a row missing at the end, which the loop cannot notice. The central header's last
    // field starts at 42 and is 4 wide, giving 46.
    EXPECT_EQ(next, GetParam().fixed_size);
}

// The record name becomes part of the test name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Records, RecordLayoutTest, testing::ValuesIn(LAYOUTS),
                         [](const auto& info) { return std::string(info.param.record); });

}  // namespace
}  // namespace quillon

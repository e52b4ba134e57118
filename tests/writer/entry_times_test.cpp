// Entry times and attributes: the folder entry's attributes and time, the fixed time.
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/time_zone.h"
#include "writer/entry_times.h"
#include "zipformat/time_forms.h"

namespace quillon {
namespace {

TEST(FolderEntryTest, AttributesSayADirectoryTheOwnerMayUse) { EXPECT_EQ(FOLDER_ENTRY_ATTRIBUTES, 0x41C00010u); }

// The folder entry takes the current time as a file written now would: the true UTC instant
// in its Unix times, its local wall-clock time in the MS-DOS fields.
TEST(FolderTimesTest, TakeTheCurrentInstant) {
    platform::FileTime before{}, after{};
    platform::utc_time_now(&before);
    const EntryTimes times = current_times();
    platform::utc_time_now(&after);

    EXPECT_LE(unix_seconds(before), times.modify_time);
    EXPECT_GE(unix_seconds(after), times.modify_time);
    EXPECT_EQ(times.access_time, times.modify_time);
    EXPECT_EQ(times.create_time, times.modify_time);
    EXPECT_LE(local_dos_date_time(before), times.dos_date_time);
    EXPECT_GE(local_dos_date_time(after), times.dos_date_time);
}

// A fixed instant fills the MS-DOS fields with its UTC calendar fields in every zone, so the
// archive's bytes do not depend on where it is packed.
TEST(FixedTimesTest, MsDosFieldsShowTheInstantsUtcFieldsInEveryZone) {
    const platform::FileTime instant = file_time_of_unix(1715953559);  // 2024-05-17 13:45:59 UTC
    const test::ZoneRestorer restorer;
    for (const char* zone : {"UTC0", "CET-1CEST,M3.5.0,M10.5.0/3", "EST5EDT,M3.2.0,M11.1.0", "IST-5:30"}) {
        SCOPED_TRACE(zone);
        test::use_time_zone(zone);
        const EntryTimes times = times_at(instant);
        EXPECT_EQ(times.dos_date_time, 0x58B16DBDu);
        EXPECT_EQ(times.modify_time, 1715953559);
        EXPECT_EQ(times.access_time, 1715953559);
        EXPECT_EQ(times.create_time, 1715953559);
    }
}

}  // namespace
}  // namespace quillon

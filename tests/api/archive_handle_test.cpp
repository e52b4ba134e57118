// The handle checks: presence first, then kind, and is_reader_handle never fails.
#include <gtest/gtest.h>

#include "api/archive_handle.h"

namespace quillon {
namespace {

// Pins the order and results of the handle checks using handles built on the stack. A null handle
// must give RC_BAD_ARGUMENT for either requested kind, never RC_WRONG_KIND, which is kept for a
// handle that exists. The boolean query folds both cases into false.
TEST(ArchiveHandleTest, NoHandleIsRefusedBeforeTheKindIsLookedAt) {
    EXPECT_EQ(check_handle(nullptr, HandleKind::Reader), RC_BAD_ARGUMENT);
    EXPECT_EQ(check_handle(nullptr, HandleKind::Writer), RC_BAD_ARGUMENT);
}

TEST(ArchiveHandleTest, HandleOfTheOtherKindIsRefused) {
    // The second member stays null in both handles, so the expected results rest on the kind
    // alone.
    ArchiveHandle reader{HandleKind::Reader, nullptr};
    ArchiveHandle writer{HandleKind::Writer, nullptr};
    EXPECT_EQ(check_handle(&reader, HandleKind::Writer), RC_WRONG_KIND);
    EXPECT_EQ(check_handle(&writer, HandleKind::Reader), RC_WRONG_KIND);
    EXPECT_EQ(check_handle(&reader, HandleKind::Reader), RC_OK);
    EXPECT_EQ(check_handle(&writer, HandleKind::Writer), RC_OK);
}

TEST(ArchiveHandleTest, IsReaderHandleAnswersOnlyForAReader) {
    ArchiveHandle reader{HandleKind::Reader, nullptr};
    ArchiveHandle writer{HandleKind::Writer, nullptr};
    EXPECT_FALSE(is_reader_handle(nullptr));
    EXPECT_FALSE(is_reader_handle(&writer));
    EXPECT_TRUE(is_reader_handle(&reader));
}

}  // namespace
}  // namespace quillon

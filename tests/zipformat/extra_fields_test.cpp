// The walk over an extra field block hands out every field whose header lies inside the block,
// with what of its data is there, and never reads past the block's end.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "zipformat/extra_fields.h"

namespace quillon {
namespace {

struct WalkCase {
    const char* label;
    std::vector<std::uint8_t> block;
    std::string fields;  // "tag:size/present" for each field handed out
};

const WalkCase WALK_CASES[] = {
    {"Empty", {}, ""},
    {"OneWhole", {0x55, 0x54, 0x01, 0x00, 0x03}, "5455:1/1 "},
    {"TwoWhole", {0x01, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x02, 0x00, 0xAA, 0xBB}, "1:0/0 a:2/2 "},
    {"LastCut", {0x01, 0x00, 0x08, 0x00, 0xAA, 0xBB}, "1:8/2 "},
    {"CutFieldEndsTheWalk", {0x01, 0x00, 0x09, 0x00, 0x02, 0x00, 0x00, 0x00}, "1:9/4 "},
    {"HeaderAtTheEndWithoutData", {0x01, 0x00, 0x05, 0x00}, "1:5/0 "},
    {"BytesShortOfAHeader", {0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00}, "1:0/0 "},
};

class ExtraFieldWalkTest : public testing::TestWithParam<WalkCase> {};

TEST_P(ExtraFieldWalkTest, HandsOutTheFieldsInsideTheBlock) {
    const WalkCase& c = GetParam();
    ExtraFieldWalk walk(c.block.data(), c.block.size());
    ExtraField field;
    std::string fields;
    char text[32];
    while (walk.next(&field)) {
        ASSERT_LE(field.data + field.present, c.block.data() + c.block.size());
        std::snprintf(text, sizeof text, "%x:%zu/%zu ", field.tag, field.size, field.present);
        fields += text;
        EXPECT_EQ(field.whole(), field.size == field.present);
    }
    EXPECT_EQ(fields, c.fields);
}

INSTANTIATE_TEST_SUITE_P(Blocks, ExtraFieldWalkTest, testing::ValuesIn(WALK_CASES),
                         [](const testing::TestParamInfo<WalkCase>& info) { return std::string(info.param.label); });

TEST(ExtraFieldWalkTest, ANullBlockHasNoFields) {
    ExtraFieldWalk walk(nullptr, 8);
    ExtraField field;
    EXPECT_FALSE(walk.next(&field));
}

}  // namespace
}  // namespace quillon

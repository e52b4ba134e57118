// Which names are stored rather than deflated: only a whole final segment from the stored list.
#include <gtest/gtest.h>

#include "support/test_support.h"
#include "writer/stored_extensions.h"

namespace quillon {
namespace {

TEST(StoredExtensionTest, OnlyTheWholeFinalSegmentCountsIgnoringAsciiCase) {
    const std::pair<const char*, bool> cases[] = {
        {"a.zip", true},    {"b.TGZ", true},        {"archive.ZIP", true},   {"old.Z", true},   {"a.z", true},
        {"pack.tgz", true}, {"x.zoo", true},        {"x.arc", true},         {"x.lzh", true},   {"x.arj", true},
        {"x.gz", true},     {"dir/x.Gz", true},     {"a.zip/readme", false}, {"a.zipx", false}, {"file.zipx", false},
        {"readme", false},  {"a.zip.txt", false},   {".zip", true},          {"zip", false},    {"a.", false},
        {"a.bz2", false},   {"\xC3\xA9.zip", true},
    };
    for (const auto& [name, stored] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(is_stored_extension(test::u16(std::string(name))), stored);
    }
}

}  // namespace
}  // namespace quillon

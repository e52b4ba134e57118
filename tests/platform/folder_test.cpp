// Folders keep the FindFirstFileW/GetFileAttributesW/CreateDirectoryW contract, paths and the current folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_test_host.h"
#include "platform/scoped_handles.h"
#include "support/test_support.h"

namespace quillon::platform {
namespace {

using test::ScopedSearch;
using test::TempDir;

// Keeps a copy of the FindData fields the tests compare, since a search refills one FindData for
// every item. The name is turned into UTF-8 so that it can be compared with plain string literals.
struct Item {
    std::string name;
    std::uint32_t attributes;
    std::uint32_t size;
};

// Every item a search of spec yields, in order; the last error after the end goes to *end_error.
std::vector<Item> search_all(const std::u16string& spec, std::uint32_t* end_error,
                             FindDetail detail = FindDetail::Everything) {
    std::vector<Item> items;
    FindData item{};
    // The last error is read right after this call, before anything else can replace it. If the
    // search does not open, the result is empty and *end_error holds find_first's own error; an
    // opened search ends with the error of the last find_next instead.
    ScopedSearch search(find_first(spec.c_str(), &item, detail));
    *end_error = last_error();
    if (!search) return items;
    // find_first has already filled item with the first match, so it is stored before find_next is
    // asked for another. A plain while loop on find_next would lose that first item.
    do {
        items.push_back({test::utf8(item.name), item.attributes, item.size_low});
    } while (find_next(search.get(), &item));
    *end_error = last_error();
    return items;
}

std::vector<std::string> names_of(const std::vector<Item>& items) {
    std::vector<std::string> names;
    for (const Item& item : items) names.push_back(item.name);
    return names;
}

// The result points into items, so the vector must outlive it and must not change meanwhile. Names
// are compared exactly, case included, and an absent name gives null.
const Item* find_item(const std::vector<Item>& items, const std::string& name) {
    for (const Item& item : items) {
        if (item.name == name) return &item;
    }
    return nullptr;
}

// Googletest builds a new fixture for each test, so links or files one test adds are not seen by
// the next. b.txt is written before a.txt so that a sorted listing cannot come from creation order
// alone, and sub/inner.txt would show up if a search went below the folder it was given.
class FolderSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::write_text(dir.path() / "b.txt", "bb");
        test::write_text(dir.path() / "a.txt", "a");
        test::write_text(dir.path() / "Zebra", "zzz");
        // The name is given as UTF-16 so that the filesystem library converts it. The expected
        // UTF-8 form spells each é as the two bytes C3 A9.
        test::write_text(dir.path() / test::fs::path(u"\u00E9t\u00E9.txt"), "e");
        test::fs::create_directory(dir.path() / "sub");
        test::write_text(dir.path() / "sub" / "inner.txt", "inner");
    }
    TempDir dir;
};

TEST_F(FolderSearchTest, YieldsDotsThenEveryItemThenNoMoreFiles) {
    std::uint32_t end_error = 0;
    const std::vector<Item> items = search_all(dir.u16() + u"/*", &end_error);
    EXPECT_EQ(end_error, ERROR_NO_MORE_FILES);
    const std::vector<std::string> names = names_of(items);
    // The two index accesses below need this to stop the test when the list is too short.
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[0], ".");
    EXPECT_EQ(names[1], "..");
    if (test::posix_backend()) {
        // Code-unit order: upper case before lower case, "é" (U+00E9) after ASCII.
        EXPECT_EQ(names,
                  (std::vector<std::string>{".", "..", "Zebra", "a.txt", "b.txt", "sub", "\xC3\xA9t\xC3\xA9.txt"}));
    } else {
        // Only the POSIX backend is held to an order here; the sets compare the names alone.
        EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
                  (std::set<std::string>{".", "..", "Zebra", "a.txt", "b.txt", "sub", "\xC3\xA9t\xC3\xA9.txt"}));
    }
}

TEST_F(FolderSearchTest, FoldersCarryTheDirectoryBitAndFilesTheirSize) {
    std::uint32_t end_error = 0;
    const std::vector<Item> items = search_all(dir.u16() + u"/*", &end_error);
    for (const char* folder : {".", "..", "sub"}) {
        SCOPED_TRACE(folder);
        const Item* item = find_item(items, folder);
        ASSERT_NE(item, nullptr);
        EXPECT_NE(item->attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    }
    // b.txt holds "bb", hence the size of 2 expected below.
    const Item* file = find_item(items, "b.txt");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_EQ(file->size, 2u);
}

TEST_F(FolderSearchTest, PatternSelectsNames) {
    // The names must be listed in sorted order, because the results are sorted before the
    // comparison. std::string compares characters as unsigned values, so the name that begins with
    // byte C3 belongs after a.txt and b.txt.
    struct Case {
        const char16_t* pattern;
        std::vector<std::string> names;
    };
    // "?" stands for exactly one character, so "?.txt" takes a.txt but not the three-letter été.
    // "*e*r*" finds Zebra through its e and the later r. None of these patterns may bring in "."
    // or "..", and "s*" gives the folder itself, not what it holds.
    const Case cases[] = {
        {u"/*.txt", {"a.txt", "b.txt", "\xC3\xA9t\xC3\xA9.txt"}},
        {u"/?.txt", {"a.txt", "b.txt"}},
        {u"/s*", {"sub"}},
        {u"/*e*r*", {"Zebra"}},
        {u"/b.txt", {"b.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(test::utf8(c.pattern));
        std::uint32_t end_error = 0;
        std::vector<std::string> names = names_of(search_all(dir.u16() + c.pattern, &end_error));
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.names);
        // Each pattern matches something, so the search opens and then runs out. A pattern without
        // any match fails in find_first with a different error, as the next test shows.
        EXPECT_EQ(end_error, ERROR_NO_MORE_FILES);
    }
}

TEST_F(FolderSearchTest, NothingToSearchIsTold) {
    FindData item{};
    // A failed search is a null handle here. The error tells the two causes apart: the folder
    // exists but nothing in it matches, or the folder to search is itself missing.
    EXPECT_EQ(find_first((dir.u16() + u"/*.none").c_str(), &item), nullptr);
    EXPECT_EQ(last_error(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(find_first((dir.u16() + u"/missing/*").c_str(), &item), nullptr);
    EXPECT_EQ(last_error(), ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(find_close(nullptr));
}

TEST_F(FolderSearchTest, BackslashSeparatesTheSpecification) {
    std::uint32_t end_error = 0;
    // On POSIX a backslash is an ordinary name character to the system, so this passes only if the
    // library splits the specification at it.
    const std::vector<std::string> names = names_of(search_all(dir.u16() + u"\\sub\\*", &end_error));
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), (std::set<std::string>{".", "..", "inner.txt"}));
}

TEST_F(FolderSearchTest, LinksReportWhatTheyPointTo) {
    if (!test::posix_backend()) GTEST_SKIP() << "links are made with POSIX calls";
    test::fs::create_directory_symlink(dir.path() / "sub", dir.path() / "link-to-sub");
    test::fs::create_symlink(dir.path() / "b.txt", dir.path() / "link-to-b");
    test::fs::create_symlink(dir.path() / "gone", dir.path() / "link-to-nothing");
    std::uint32_t end_error = 0;
    const std::vector<Item> items = search_all(dir.u16() + u"/link*", &end_error);
    // The checks below go by position, so the order has to be settled first: b, nothing, sub. A
    // link without a target is still listed, as an item that is not a folder.
    ASSERT_EQ(names_of(items), (std::vector<std::string>{"link-to-b", "link-to-nothing", "link-to-sub"}));
    EXPECT_EQ(items[0].attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    // The size is that of b.txt, 2 bytes, not the length of the path stored in the link.
    EXPECT_EQ(items[0].size, 2u);
    EXPECT_EQ(items[1].attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_NE(items[2].attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
}

// The walk's search for kinds only: the same names in the same order, each a folder exactly
// where the full search says so, links followed.
TEST_F(FolderSearchTest, AKindOnlySearchTellsTheSameFolders) {
    if (test::posix_backend()) {
        test::fs::create_directory_symlink(dir.path() / "sub", dir.path() / "link-to-sub");
        test::fs::create_symlink(dir.path() / "b.txt", dir.path() / "link-to-b");
        test::fs::create_symlink(dir.path() / "gone", dir.path() / "link-to-nothing");
    }
    std::uint32_t end_error = 0;
    const std::vector<Item> everything = search_all(dir.u16() + u"/*", &end_error);
    const std::vector<Item> kinds = search_all(dir.u16() + u"/*", &end_error, FindDetail::KindOnly);
    EXPECT_EQ(end_error, ERROR_NO_MORE_FILES);
    ASSERT_EQ(names_of(kinds), names_of(everything));
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        SCOPED_TRACE(kinds[i].name);
        // Only the directory bit is compared; the other attributes and the size are left open for
        // a kind-only search.
        EXPECT_EQ(kinds[i].attributes & FILE_ATTRIBUTE_DIRECTORY, everything[i].attributes & FILE_ATTRIBUTE_DIRECTORY);
    }
    // Comparing the two searches would not notice both being wrong in the same way, so one known
    // folder and one known file are checked outright.
    EXPECT_NE(find_item(kinds, "sub")->attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_EQ(find_item(kinds, "b.txt")->attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
}

TEST_F(FolderSearchTest, PosixLeavesOutNamesThatAreNotUtf8) {
    if (!test::posix_backend()) GTEST_SKIP() << "Windows names are always UTF-16";
    // Byte FF never occurs in UTF-8. The second name really contains U+FFFD, the character that
    // lenient decoders put in place of bad bytes, so replacing instead of leaving out would make
    // the two names look the same. The sizes, 1 and 29 bytes, tell which file was listed.
    test::write_text(dir.path() / std::string("bad\xFF.txt"), "?");
    test::write_text(dir.path() / std::string("bad\xEF\xBF\xBD.txt"), "U+FFFD itself is a valid name");
    std::uint32_t end_error = 0;
    const std::vector<Item> items = search_all(dir.u16() + u"/bad*", &end_error);
    ASSERT_EQ(names_of(items), (std::vector<std::string>{"bad\xEF\xBF\xBD.txt"}));
    EXPECT_EQ(items[0].size, 29u);
}

// Such names are legal on POSIX, but a library path takes "\\" for a separator: ..\\x would
// name ../x. They are left out and counted, files and folders alike.
TEST_F(FolderSearchTest, PosixLeavesOutNamesThatHoldABackslash) {
    if (!test::posix_backend()) GTEST_SKIP() << "no Windows name holds a backslash";
    const test::fs::path hostile = dir.path() / "hostile";
    // On POSIX each of these is a single name, not a path. The prefixes f and d let a file and a
    // folder be made from the same text without clashing.
    for (const char* name : {"..\\x", "a\\..\\..\\x", "\\x", "x\\"}) {
        test::write_text(hostile / (std::string("f") + name), "?");
        test::fs::create_directories(hostile / (std::string("d") + name));
    }
    test::write_text(hostile / "kept.txt", "kept");
    // The counter runs on across searches, so only its growth is checked. Four names, each as a
    // file and as a folder, make 8; kept.txt and the dot entries add nothing.
    const std::uint64_t before = names_left_out();
    std::uint32_t end_error = 0;
    EXPECT_EQ(names_of(search_all(test::u16(hostile) + u"/*", &end_error)),
              (std::vector<std::string>{".", "..", "kept.txt"}));
    EXPECT_EQ(names_left_out() - before, 8u);
}

TEST_F(FolderSearchTest, PosixSearchesBeyondTheFixedBufferLength) {
    if (!test::posix_backend()) GTEST_SKIP() << "Windows keeps its own path limit";
    test::fs::path deep = dir.path();
    // Eight parts of 60 characters with their separators add 488 units to the path, well past
    // MAX_PATH, while each part stays below the 255-byte limit for a name.
    for (int level = 0; level < 8; ++level) deep /= std::string(60, static_cast<char>('a' + level));
    test::write_text(deep / "far.txt", "far");
    const std::u16string spec = test::u16(deep) + u"/*.txt";
    ASSERT_GT(spec.size(), MAX_PATH);
    std::uint32_t end_error = 0;
    EXPECT_EQ(names_of(search_all(spec, &end_error)), (std::vector<std::string>{"far.txt"}));

    // 5,000 units exceed PATH_MAX, and the expected error names the length, not a missing folder.
    const std::u16string too_long = dir.u16() + u"/" + std::u16string(5000, u'x') + u"/*";
    FindData item{};
    EXPECT_EQ(find_first(too_long.c_str(), &item), nullptr);
    EXPECT_EQ(last_error(), ERROR_FILENAME_EXCED_RANGE);
}

struct PathLimitCase {
    const char* label;
    std::u16string path;
    bool fits_posix;
    bool fits_windows;
};

// count copies of text, one after the other or with "/" between them.
std::u16string repeated(const std::u16string& text, std::size_t count, const std::u16string& between = u"") {
    // Starting from one copy puts between only where two copies meet: "ab", 3 and "/" give
    // ab/ab/ab. A count of 0 gives the same single copy as 1.
    std::u16string path = text;
    for (std::size_t i = 1; i < count; ++i) path += between + text;
    return path;
}

// POSIX takes a path whose UTF-8 form with its terminator fits in PATH_MAX (4,096) bytes, each
// part of at most NAME_MAX (255) bytes; Windows one whose units with the terminator fit in
// MAX_PATH, whatever its parts.
TEST(PathLimitsTest, FollowTheSystemsRules) {
    const auto ascii = [](std::size_t length) { return test::u16(test::long_relative_path(length, 'a')); };
    // Sixteen copies with 15 slashes make 16 * 255 + 15 = 4,095 bytes, which just fits on POSIX
    // with the terminator, yet only 1,375 units. Counting units would therefore let the longer
    // "OneByteMore" path through.
    const std::u16string euros(85, u'\u20AC');  // 255 bytes in 85 units
    // U+1F600 takes two units but four bytes: 63 of them and "abc" make 255 bytes, 64 make 256. An
    // unpaired surrogate counts as three bytes, so 85 fit in a part and 86, at 258, do not. The
    // backslash case passes on POSIX only as two parts of 200 bytes; taken as one name it would be
    // 401.
    const PathLimitCase cases[] = {
        {"Short", u"dest/a/b.txt", true, true},
        {"Units259", ascii(259), true, true},
        {"Units260", ascii(260), true, false},
        {"Bytes4095", ascii(4095), true, false},
        {"Bytes4096", ascii(4096), false, false},
        {"PartOf255Bytes", std::u16string(255, u'p'), true, true},
        {"PartOf256Bytes", std::u16string(256, u'p'), false, true},
        {"PartOf256BytesIn128Units", std::u16string(128, u'\u00E9'), false, true},
        {"PartOf255BytesWithPairs", repeated(u"\U0001F600", 63) + u"abc", true, true},
        {"PartOf256BytesInPairs", repeated(u"\U0001F600", 64), false, true},
        {"UnpairedSurrogatesTakeThreeBytes", std::u16string(85, char16_t{0xD800}), true, true},
        {"UnpairedSurrogatesPastThePart", std::u16string(86, char16_t{0xDC00}), false, true},
        {"BackslashSeparates", std::u16string(200, u'p') + u"\\" + std::u16string(200, u'p'), true, false},
        {"BytesCountNotUnits", repeated(euros, 16, u"/"), true, false},
        {"OneByteMore", repeated(euros, 16, u"/") + u"a", false, false},
    };
    for (const PathLimitCase& c : cases) {
        SCOPED_TRACE(c.label);
        const bool fits = test::posix_backend() ? c.fits_posix : c.fits_windows;
        // Clearing the error first shows that path_fits leaves it alone on success and sets it
        // only on refusal.
        set_last_error(ERROR_SUCCESS);
        EXPECT_EQ(path_fits(c.path.c_str()), fits);
        EXPECT_EQ(last_error(), fits ? ERROR_SUCCESS : ERROR_FILENAME_EXCED_RANGE);
    }
    // The terminator is not counted: 4,096 - 1 on POSIX and 260 - 1 on Windows.
    EXPECT_EQ(longest_path(), test::posix_backend() ? 4095u : MAX_PATH - 1);
}

TEST(FileAttributesTest, TellFoldersFilesAndMissingItems) {
    TempDir dir;
    test::write_text(dir.path() / "file.txt", "x");
    test::fs::create_directory(dir.path() / "folder");
    const std::uint32_t folder = file_attributes(dir.u16("folder").c_str());
    const std::uint32_t file = file_attributes(dir.u16("file.txt").c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set, so without these checks a failed call would pass
    // for a folder below.
    ASSERT_NE(folder, INVALID_FILE_ATTRIBUTES);
    ASSERT_NE(file, INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(folder & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_EQ(file & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY), 0u);
    EXPECT_NE(file & FILE_ATTRIBUTE_ARCHIVE, 0u);

    // A missing last part and a missing folder on the way to it give different errors, as they do
    // for searches.
    EXPECT_EQ(file_attributes(dir.u16("missing.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(last_error(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(file_attributes(dir.u16("missing/file.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(last_error(), ERROR_PATH_NOT_FOUND);
}

TEST(FileAttributesTest, MissingOwnerWriteIsReadOnly) {
    TempDir dir;
    test::write_text(dir.path() / "file.txt", "x");
    // The remove option takes away just the named bits and leaves the read permissions as they
    // are.
    test::fs::permissions(dir.path() / "file.txt",
                          test::fs::perms::owner_write | test::fs::perms::group_write | test::fs::perms::others_write,
                          test::fs::perm_options::remove);
    EXPECT_NE(file_attributes(dir.u16("file.txt").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
}

TEST(CreateDirectoryTest, CreatesOneFolderAndRefusesTheRest) {
    TempDir dir;
    ASSERT_TRUE(create_directory(dir.u16("made").c_str())) << last_error();
    EXPECT_NE(file_attributes(dir.u16("made").c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    ASSERT_TRUE(create_directory((dir.u16() + u"\\made\\inner").c_str())) << last_error();
    // Asks the standard library instead of file_attributes, so the result does not rest on the
    // code under test alone.
    EXPECT_TRUE(test::fs::is_directory(dir.path() / "made" / "inner"));

    test::write_text(dir.path() / "file.txt", "x");
    struct Case {
        const char* path;
        std::uint32_t error;
    };
    // A file that holds the name gives the same error as a folder would. "missing/child" fails
    // because parents are not created along the way.
    const Case cases[] = {
        {"made", ERROR_ALREADY_EXISTS},
        {"file.txt", ERROR_ALREADY_EXISTS},
        {"missing/child", ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_FALSE(create_directory(dir.u16(c.path).c_str()));
        EXPECT_EQ(last_error(), c.error);
    }
}

TEST(FileIdentityTest, SameObjectUnderEverySpelling) {
    TempDir dir;
    test::write_text(dir.path() / "sub" / "file.txt", "x");
    test::write_text(dir.path() / "other.txt", "y");
    FileIdentity direct{};
    FileIdentity roundabout{};
    FileIdentity other{};
    FileIdentity folder{};
    ASSERT_TRUE(file_identity(dir.u16("sub/file.txt").c_str(), &direct)) << last_error();
    // Going into sub, out, in again and through "." ends at sub/file.txt, so the identity must
    // depend on the object reached and not on the text of the path.
    ASSERT_TRUE(file_identity((dir.u16() + u"\\sub\\..\\sub\\.\\file.txt").c_str(), &roundabout)) << last_error();
    ASSERT_TRUE(file_identity(dir.u16("other.txt").c_str(), &other));
    ASSERT_TRUE(file_identity(dir.u16("sub").c_str(), &folder)) << last_error();
    EXPECT_EQ(direct, roundabout);
    EXPECT_NE(direct, other);
    EXPECT_NE(direct, folder);
    FileIdentity missing{};
    EXPECT_FALSE(file_identity(dir.u16("missing").c_str(), &missing));
}

TEST(FileIdentityTest, LinksShareTheIdentityOfTheirTarget) {
    if (!test::posix_backend()) GTEST_SKIP() << "links are made with POSIX calls";
    TempDir dir;
    test::fs::create_directory(dir.path() / "target");
    test::fs::create_directory_symlink(dir.path() / "target", dir.path() / "link");
    FileIdentity target{};
    FileIdentity link{};
    ASSERT_TRUE(file_identity(dir.u16("target").c_str(), &target));
    ASSERT_TRUE(file_identity(dir.u16("link").c_str(), &link));
    // Equality means that file_identity follows the link; the link's own identity would differ
    // from the folder's.
    EXPECT_EQ(target, link);
}

TEST(CurrentDirectoryTest, CopiesTheFolderOnlyWhenItFits) {
    const std::u16string expected = test::u16(test::fs::current_path());
    const auto length = static_cast<std::uint32_t>(expected.size());
    // When the buffer is too small, the return value is the size needed, terminator included. On
    // success it is the length without the terminator. For a path of 10 units, sizes 0 and 10 both
    // return 11, and size 11 returns 10.
    EXPECT_EQ(current_directory(0, nullptr), length + 1);

    // Room for the path, its terminator and three spare marks, which reveal a write past the end.
    std::u16string buffer(length + 4, u'#');
    // One unit short, as the terminator has no room. Nothing may be written then, not even a
    // cut-off path.
    EXPECT_EQ(current_directory(length, buffer.data()), length + 1);
    EXPECT_EQ(buffer, std::u16string(length + 4, u'#'));

    EXPECT_EQ(current_directory(length + 1, buffer.data()), length);
    EXPECT_EQ(buffer.substr(0, length), expected);
    EXPECT_EQ(buffer[length], u'\0');
    EXPECT_EQ(buffer.substr(length + 1), u"###");
}

}  // namespace
}  // namespace quillon::platform

// How quillon_pack stores entries when asked (levels, storing, the folder's contents at the root,
// a first file, name order, Unix modes) and what quillon_unpack's mode and path flags do, checked
// in the archive's own records and by unpacking.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "capi/capi_support.h"
#include "platform/platform.h"
#include "quillon/quillon_c.h"

namespace quillon::test {
namespace {

// What the central directory records of one entry.
struct Recorded {
    std::string name;
    // The high byte names the host system whose attribute format the entry uses and the low byte a
    // format version, so tests compare made_by >> 8.
    std::uint16_t made_by = 0;
    std::uint16_t method = 0;
    std::uint32_t compressed_size = 0;
    std::uint32_t size = 0;
    // On a Unix host the high 16 bits hold the file type and mode; the low byte holds the DOS
    // attributes, where 0x10 marks a folder.
    std::uint32_t external = 0;
};

// Zip fields are little-endian, so the loop starts at the last byte and shifts earlier ones in
// below it: the bytes 50 4B 05 06 give 0x06054B50. The result is 32 bits wide, so width may be at
// most 4, and at + width must lie within bytes.
std::uint32_t little(const Bytes& bytes, std::size_t at, int width) {
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
    return value;
}

// The central directory of an archive without a comment, in order.
std::vector<Recorded> central_directory(const fs::path& archive) {
    // The fixed part of the end record. Only without an archive comment does the record start
    // exactly this far from the end of the file, which is why no search for its signature is
    // needed.
    constexpr std::size_t END_RECORD = 22;
    constexpr std::size_t HEADER = 46;
    const Bytes bytes = read_bytes(archive);
    // These checks are EXPECT rather than ASSERT because gtest's fatal assertions return without a
    // value and so compile only in functions returning void.
    EXPECT_GE(bytes.size(), END_RECORD);
    const std::size_t end = bytes.size() - END_RECORD;
    EXPECT_EQ(little(bytes, end, 4), 0x06054B50u);
    // Offset 16 of the end record holds where the directory starts, and offset 10 the number of
    // entries, which fixes how many headers the loop reads.
    std::size_t at = little(bytes, end + 16, 4);
    std::vector<Recorded> entries(little(bytes, end + 10, 2));
    for (Recorded& entry : entries) {
        EXPECT_EQ(little(bytes, at, 4), 0x02014B50u);
        entry.made_by = static_cast<std::uint16_t>(little(bytes, at + 4, 2));
        entry.method = static_cast<std::uint16_t>(little(bytes, at + 10, 2));
        entry.compressed_size = little(bytes, at + 20, 4);
        entry.size = little(bytes, at + 24, 4);
        entry.external = little(bytes, at + 38, 4);
        const std::size_t name_length = little(bytes, at + 28, 2);
        entry.name.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at + HEADER),
                          bytes.begin() + static_cast<std::ptrdiff_t>(at + HEADER + name_length));
        // Name, extra field and comment follow the 46 fixed bytes with lengths of their own.
        // Leaving one out of the sum would make the next signature check read from the wrong
        // place.
        at += HEADER + name_length + little(bytes, at + 30, 2) + little(bytes, at + 32, 2);
    }
    return entries;
}

// A stored file entry, as any writer on Unix makes it.
BuildEntry stored_file(const std::string& name, const std::string& text) {
    BuildEntry entry;
    entry.name = name;
    entry.data = bytes_of(text);
    return entry;
}

// Loses the directory's order, and of two entries with one name the later stays. Callers look
// names up with operator[], so they need a map that is not const, and a name that is not there
// yields a Recorded with zeros.
std::map<std::string, Recorded> by_name(const std::vector<Recorded>& entries) {
    std::map<std::string, Recorded> named;
    for (const Recorded& entry : entries) named[entry.name] = entry;
    return named;
}

// Keeps the order of the directory, which by_name gives up, for the tests that check order.
std::vector<std::string> names_of(const std::vector<Recorded>& entries) {
    std::vector<std::string> names;
    for (const Recorded& entry : entries) names.push_back(entry.name);
    return names;
}

// Each test gets its own fixture object, hence its own temporary folder and its own count of
// unpackings. Tests change the files SetUp wrote before packing, without affecting one another.
class PackChoicesTest : public testing::Test {
protected:
    // doc/ holds text that deflates well, random bytes that do not, an already compressed
    // kind by its name, and files below two sub-folders.
    void SetUp() override {
        // 4000 + 8 = 4008 bytes, the size the level test expects for the stored entry; change the
        // two together.
        write_text(folder_ / "notes.txt", std::string(4000, 'a') + "the end\n");
        // The length 3000 is also expected as the compressed size once this entry is stored.
        write_bytes(folder_ / "noise.bin", random_bytes(3000, 7));
        // The content shrinks well in spite of the name, so this entry is stored only if a pattern
        // asks for it.
        write_text(folder_ / "photo.png", std::string(2000, 'p'));
        write_text(folder_ / "b" / "two.txt", "two\n");
        write_text(folder_ / "a" / "one.txt", "one\n");
        write_text(folder_ / "mimetype", "application/epub+zip");
    }

    // Any folder, and a fixed time so that two packs of the same files give the same bytes
    // (a folder entry otherwise takes the time it is written).
    static quillon_pack_options options() {
        constexpr std::int64_t FIXED_TIME = 1700000000;  // 2023-11-14 22:13:20 UTC
        quillon_pack_options options;
        EXPECT_EQ(quillon_pack_options_init(&options), QUILLON_OK);
        options.flags = QUILLON_PACK_ANY_FOLDER | QUILLON_PACK_FIXED_TIME;
        options.fixed_time = FIXED_TIME;
        return options;
    }

    // The strings from u8 are temporaries that live until the full call expression ends, so the
    // pointers stay valid while quillon_pack runs but must not be kept after it.
    quillon_result pack(const quillon_pack_options& options, const fs::path& archive) const {
        return quillon_pack(u8(folder_).c_str(), u8(archive).c_str(), &options, nullptr);
    }

    // Unpacks archive into a fresh folder and gives that folder.
    fs::path unpacked(const fs::path& archive, std::uint32_t flags = 0) {
        // The counter gives out1, out2 and so on within one test, so files left by an earlier
        // unpacking can't satisfy a later check.
        const fs::path destination = dir_.path() / ("out" + std::to_string(++unpacks_));
        quillon_unpack_options options;
        EXPECT_EQ(quillon_unpack_options_init(&options), QUILLON_OK);
        options.flags = flags;
        // Expects complete success. Tests that await QUILLON_INCOMPLETE or need the report call
        // quillon_unpack themselves.
        EXPECT_EQ(quillon_unpack(u8(archive).c_str(), u8(destination).c_str(), &options, nullptr), QUILLON_OK);
        return destination;
    }

    // Must stay above folder_, whose initializer calls dir_.path(): members are initialized in the
    // order of declaration.
    TempDir dir_;
    fs::path folder_ = dir_.path() / "doc";
    int unpacks_ = 0;
};

TEST_F(PackChoicesTest, EveryLevelRoundTripsAndGivesTheSameBytesAtEveryThreadCount) {
    std::vector<std::uint32_t> text_sizes;
    for (std::uint32_t level = 0; level <= QUILLON_LEVEL_MAX; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        quillon_pack_options chosen = options();
        chosen.level = level;
        const fs::path one = dir_.path() / ("one" + std::to_string(level) + ".zip");
        const fs::path four = dir_.path() / ("four" + std::to_string(level) + ".zip");
        ASSERT_EQ(pack(chosen, one), QUILLON_OK);
        chosen.threads = 4;
        ASSERT_EQ(pack(chosen, four), QUILLON_OK);
        EXPECT_EQ(read_bytes(one), read_bytes(four));
        // Taken by value because the map is a temporary that is gone after this statement.
        const Recorded text = by_name(central_directory(one))["doc/notes.txt"];
        // Method 0 is stored and 8 is deflate; level 0 is the one that stores.
        EXPECT_EQ(text.method, level == 0 ? 0 : 8);
        text_sizes.push_back(text.compressed_size);
        EXPECT_EQ(read_bytes(unpacked(one) / "doc" / "notes.txt"), read_bytes(folder_ / "notes.txt"));
    }
    // Store keeps every byte; deflating levels shrink the text.
    EXPECT_EQ(text_sizes[0], 4008u);
    // Sizes were pushed in level order, so begin() + 1 leaves out level 0. If the largest of the
    // rest is below 100 bytes, each of them is.
    EXPECT_LT(*std::max_element(text_sizes.begin() + 1, text_sizes.end()), 100u);
}

TEST_F(PackChoicesTest, DefaultLevelWritesWhatPackingWithoutOneWrites) {
    quillon_pack_options chosen = options();
    chosen.size = sizeof chosen;
    const fs::path by_default = dir_.path() / "default.zip";
    ASSERT_EQ(pack(chosen, by_default), QUILLON_OK);
    // The first archive used whatever level the options held after initialization; this one names
    // the default outright. Comparing whole files works because options() fixes the time.
    chosen.level = QUILLON_LEVEL_DEFAULT;
    const fs::path level8 = dir_.path() / "level8.zip";
    ASSERT_EQ(pack(chosen, level8), QUILLON_OK);
    EXPECT_EQ(read_bytes(by_default), read_bytes(level8));
}

TEST_F(PackChoicesTest, WhatDeflateDoesNotShrinkIsStoredWhenAsked) {
    // The patterns are plain char pointers so that the vector's data() can be handed to the C
    // interface as its array.
    struct Case {
        const char* label;
        std::uint32_t flags;
        std::vector<const char*> stored;
        std::map<std::string, std::uint16_t> methods;
    };
    // Random bytes gain nothing from deflate, so storing the larger turns only noise.bin from 8 to
    // 0. Patterns are written relative to the packed folder, without "doc/": "*.png" picks
    // doc/photo.png and "a/" picks doc/a/one.txt, while noise.bin stays deflated.
    const Case cases[] = {
        {"as before", 0, {}, {{"doc/noise.bin", 8}, {"doc/photo.png", 8}, {"doc/notes.txt", 8}}},
        {"store the larger",
         QUILLON_PACK_STORE_LARGER,
         {},
         {{"doc/noise.bin", 0}, {"doc/photo.png", 8}, {"doc/notes.txt", 8}}},
        {"by pattern", 0, {"*.png", "a/"}, {{"doc/noise.bin", 8}, {"doc/photo.png", 0}, {"doc/a/one.txt", 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        for (const std::uint32_t threads : {1u, 3u}) {
            quillon_pack_options chosen = options();
            chosen.flags |= c.flags;
            // The array belongs to cases and so outlives the call. For an empty vector data() may
            // be null, which goes with a count of 0.
            chosen.stored_patterns = c.stored.data();
            chosen.stored_count = static_cast<std::uint32_t>(c.stored.size());
            chosen.threads = threads;
            // The name depends on the thread count alone, so later cases pack over the archives of
            // earlier ones.
            const fs::path archive = dir_.path() / ("store" + std::to_string(threads) + ".zip");
            ASSERT_EQ(pack(chosen, archive), QUILLON_OK);
            std::map<std::string, Recorded> entries = by_name(central_directory(archive));
            for (const auto& [name, method] : c.methods) EXPECT_EQ(entries[name].method, method) << name;
            if ((c.flags & QUILLON_PACK_STORE_LARGER) != 0) {
                EXPECT_EQ(entries["doc/noise.bin"].compressed_size, 3000u);
            }
            EXPECT_EQ(read_bytes(unpacked(archive) / "doc" / "noise.bin"), read_bytes(folder_ / "noise.bin"));
        }
    }
}

TEST_F(PackChoicesTest, ContentsFirstFileAndNameOrder) {
    struct Case {
        const char* label;
        std::uint32_t flags;
        const char* first;
        std::vector<std::string> names;
    };
    // Sorted order is not plain order of the full names: a folder's own files come before those of
    // its sub-folders, so photo.png precedes a/one.txt. Packing the contents drops both the "doc/"
    // prefix and the folder's own entry.
    const Case cases[] = {
        {"sorted",
         QUILLON_PACK_SORTED,
         nullptr,
         {"doc/", "doc/mimetype", "doc/noise.bin", "doc/notes.txt", "doc/photo.png", "doc/a/one.txt", "doc/b/two.txt"}},
        {"contents",
         QUILLON_PACK_SORTED | QUILLON_PACK_CONTENTS,
         nullptr,
         {"mimetype", "noise.bin", "notes.txt", "photo.png", "a/one.txt", "b/two.txt"}},
        {"contents, one first",
         QUILLON_PACK_SORTED | QUILLON_PACK_CONTENTS,
         "b/two.txt",
         {"b/two.txt", "mimetype", "noise.bin", "notes.txt", "photo.png", "a/one.txt"}},
        {"folder entry before the first",
         QUILLON_PACK_SORTED,
         "notes.txt",
         {"doc/", "doc/notes.txt", "doc/mimetype", "doc/noise.bin", "doc/photo.png", "doc/a/one.txt", "doc/b/two.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        quillon_pack_options chosen = options();
        chosen.flags |= c.flags;
        // Given relative to the packed folder even where entries carry the "doc/" prefix; null
        // asks for no particular first file.
        chosen.first_file = c.first;
        const fs::path archive = dir_.path() / "order.zip";
        ASSERT_EQ(pack(chosen, archive), QUILLON_OK);
        const std::vector<Recorded> entries = central_directory(archive);
        EXPECT_EQ(names_of(entries), c.names);
        if (c.first != nullptr) {
            // The first file is stored without any pattern asking for it; notes.txt would
            // otherwise be deflated. It sits at index 1 when the "doc/" entry leads, else at 0.
            EXPECT_EQ(entries[c.names[0] == "doc/" ? 1 : 0].method, 0);
        }
    }
}

TEST_F(PackChoicesTest, FirstFileMustBeAFileInTheFolder) {
    // A name that does not exist, a folder, and an empty name. Unlike null, the empty string
    // counts as a choice and is refused, and no archive is left behind.
    for (const char* first : {"missing.txt", "a", ""}) {
        SCOPED_TRACE(first);
        quillon_pack_options chosen = options();
        chosen.first_file = first;
        const fs::path archive = dir_.path() / "first.zip";
        EXPECT_EQ(pack(chosen, archive), QUILLON_INVALID_ARGUMENT);
        EXPECT_FALSE(fs::exists(archive));
    }
    quillon_pack_options chosen = options();
    chosen.level = QUILLON_LEVEL_MAX + 1;
    EXPECT_EQ(pack(chosen, dir_.path() / "level.zip"), QUILLON_INVALID_ARGUMENT);
}

TEST_F(PackChoicesTest, UnixModesAreRecordedUnderHostUnixAndRestored) {
    using fs::perms;
    fs::permissions(folder_ / "notes.txt", perms::owner_read | perms::owner_write);
    fs::permissions(folder_ / "a" / "one.txt",
                    perms::owner_all | perms::group_read | perms::group_exec | perms::others_read | perms::others_exec);
    for (const bool asked : {false, true}) {
        SCOPED_TRACE(asked ? "unix modes" : "as before");
        quillon_pack_options chosen = options();
        if (asked) chosen.flags |= QUILLON_PACK_UNIX_MODES;
        const fs::path archive = dir_.path() / "modes.zip";
        ASSERT_EQ(pack(chosen, archive), QUILLON_OK);
        std::map<std::string, Recorded> entries = by_name(central_directory(archive));
        // Modes are recorded under a Unix host only if asked for and if the system keeps them, so
        // elsewhere both rounds take the branch below.
        const bool unix_host = asked && platform::keeps_unix_modes();
        for (const auto& [name, entry] : entries) EXPECT_EQ(entry.made_by >> 8, unix_host ? 3 : 11) << name;
        if (!unix_host) {
            // The high half 0x41C0 is 040700 in octal, a folder open to its owner alone, and 0x10
            // is the DOS folder bit.
            EXPECT_EQ(entries["doc/"].external, 0x41C00010u);
            continue;
        }
        // 0100000 marks a regular file and 040000 a folder; the digits after it are the
        // permissions.
        EXPECT_EQ(entries["doc/notes.txt"].external >> 16, 0100600u);
        EXPECT_EQ(entries["doc/a/one.txt"].external >> 16, 0100755u);
        EXPECT_EQ(entries["doc/"].external >> 16, 040755u);
        const fs::path out = unpacked(archive);
        EXPECT_EQ(fs::status(out / "doc" / "notes.txt").permissions(), perms::owner_read | perms::owner_write);
        // Without the exact-modes flag the umask may take group and other bits away, so only the
        // owner's execute bit is checked here.
        EXPECT_EQ(fs::status(out / "doc" / "a" / "one.txt").permissions() & perms::owner_exec, perms::owner_exec);
    }
}

// Folder entries made on Unix get their modes once filled, as files do: within the umask unless
// the exact modes are asked for, set-id and sticky bits only on request.
TEST_F(PackChoicesTest, UnpackGivesFoldersTheirUnixModes) {
    if (!platform::keeps_unix_modes()) GTEST_SKIP() << "this system keeps no Unix modes";
    using fs::perms;
    constexpr unsigned UMASK = 077;
    // 0555 grants no write permission even to the owner, so unpacking works only if top/ gets its
    // mode after shared/ and list.txt are in it. In 042775 the leading 2 of the mode is the
    // set-group-id bit.
    BuildEntry top{.name = "top/", .external = 040555u << 16};
    BuildEntry shared{.name = "top/shared/", .external = 042775u << 16};
    const fs::path archive = dir_.path() / "folders.zip";
    write_bytes(archive, build_zip({top, shared, stored_file("top/shared/list.txt", "list")}).bytes);
    const perms owner_read_search = perms::owner_read | perms::owner_exec;
    const perms group_rwx_other_rx = perms::group_all | perms::others_read | perms::others_exec;
    struct Case {
        std::uint32_t flags;
        perms top;
        perms shared;
    };
    // With umask 077, 0555 becomes 0500 and 0775 becomes 0700. Exact modes give 0555 and 0775,
    // still without set-group-id; the special flag adds it, giving 02775.
    const Case cases[] = {
        {0, owner_read_search, perms::owner_all},
        {QUILLON_UNPACK_EXACT_MODES,
         owner_read_search | perms::group_read | perms::group_exec | perms::others_read | perms::others_exec,
         perms::owner_all | group_rwx_other_rx},
        {QUILLON_UNPACK_EXACT_MODES | QUILLON_UNPACK_SPECIAL_MODES,
         owner_read_search | perms::group_read | perms::group_exec | perms::others_read | perms::others_exec,
         perms::owner_all | group_rwx_other_rx | perms::set_gid},
    };
    unsigned previous = 0;
    // The mask belongs to the whole process, so it is put back after the loop. The checks in
    // between are EXPECT, so one that fails still lets the test reach that line.
    ASSERT_TRUE(set_file_creation_mask(UMASK, &previous));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        const fs::path out = unpacked(archive, c.flags);
        EXPECT_EQ(read_bytes(out / "top" / "shared" / "list.txt"), bytes_of("list"));
        EXPECT_EQ(fs::status(out / "top").permissions(), c.top);
        EXPECT_EQ(fs::status(out / "top" / "shared").permissions(), c.shared);
        // Removing shared/ needs write permission on top/, which neither 0500 nor 0555 grants.
        fs::permissions(out / "top", perms::owner_all, fs::perm_options::add);  // for the sandbox's removal
    }
    set_file_creation_mask(previous, &previous);
}

TEST_F(PackChoicesTest, LinksAreStoredAsLinksAndMadeAgainInside) {
    if (!platform::keeps_unix_modes()) GTEST_SKIP() << "links are not kept as links here";
    fs::create_symlink("notes.txt", folder_ / "to-notes");
    // Seen from linked/doc/a, three steps up pass doc and linked and end in the sandbox folder,
    // one level above the destination. The target need not exist for the link to be made.
    fs::create_symlink("../../../outside", folder_ / "a" / "away");
    quillon_pack_options chosen = options();
    chosen.flags |= QUILLON_PACK_STORE_LINKS;
    const fs::path archive = dir_.path() / "links.zip";
    ASSERT_EQ(pack(chosen, archive), QUILLON_OK);
    std::map<std::string, Recorded> entries = by_name(central_directory(archive));
    // 0120000 is the type of a symbolic link; the entry's data is the target's text, hence the
    // size of 9 below.
    EXPECT_EQ(entries["doc/to-notes"].external >> 16, 0120777u);
    EXPECT_EQ(entries["doc/to-notes"].size, 9u);  // "notes.txt"

    const fs::path destination = dir_.path() / "linked";
    quillon_unpack_options unpack;
    ASSERT_EQ(quillon_unpack_options_init(&unpack), QUILLON_OK);
    unpack.flags = QUILLON_UNPACK_LINKS;
    quillon_report* report = nullptr;
    // One link is refused while the rest is unpacked, so the result is incomplete rather than a
    // failure, and the report's first item names the link.
    EXPECT_EQ(quillon_unpack(u8(archive).c_str(), u8(destination).c_str(), &unpack, &report), QUILLON_INCOMPLETE);
    quillon_report_item item{};
    item.size = sizeof item;
    ASSERT_EQ(quillon_report_get_item(report, 0, &item), QUILLON_OK);
    EXPECT_EQ(item.result, QUILLON_LINK_OUTSIDE);
    EXPECT_EQ(std::string(item.entry_name), "doc/a/away");
    quillon_report_free(report);
    EXPECT_EQ(fs::read_symlink(destination / "doc" / "to-notes"), fs::path("notes.txt"));
    // symlink_status looks at the link itself. Plain fs::exists follows it, and as the target does
    // not exist, it would report false even if the link had been made.
    EXPECT_FALSE(fs::exists(fs::symlink_status(destination / "doc" / "a" / "away")));
    // Without the flag a link entry is a file holding its target, as before.
    EXPECT_EQ(read_bytes(unpacked(archive) / "doc" / "to-notes"), bytes_of("notes.txt"));
}

TEST_F(PackChoicesTest, JunkPathsUnpacksEveryFileIntoTheDestination) {
    const fs::path archive = dir_.path() / "junk.zip";
    ASSERT_EQ(pack(options(), archive), QUILLON_OK);
    const fs::path out = unpacked(archive, QUILLON_UNPACK_JUNK_PATHS);
    std::vector<std::string> found;
    // The iterator does not descend, so finding only regular files here shows that no folder was
    // made. Its order is unspecified, hence the sort before comparing.
    for (const fs::directory_entry& item : fs::directory_iterator(out)) {
        EXPECT_TRUE(item.is_regular_file()) << item.path();
        found.push_back(item.path().filename().string());
    }
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found,
              (std::vector<std::string>{"mimetype", "noise.bin", "notes.txt", "one.txt", "photo.png", "two.txt"}));
    EXPECT_EQ(read_bytes(out / "two.txt"), read_bytes(folder_ / "b" / "two.txt"));
}

TEST_F(PackChoicesTest, NamesLeadingOutAreReportedAsRenamed) {
    const fs::path archive = dir_.path() / "outside.zip";
    write_bytes(
        archive,
        build_zip({stored_file("../evil.txt", "x"), stored_file("/abs.txt", "y"), stored_file("fine.txt", "z")}).bytes);
    const fs::path destination = dir_.path() / "renamed";
    quillon_report* report = nullptr;
    EXPECT_EQ(quillon_unpack(u8(archive).c_str(), u8(destination).c_str(), nullptr, &report), QUILLON_INCOMPLETE);
    quillon_report_summary summary{};
    summary.size = sizeof summary;
    ASSERT_EQ(quillon_report_get_summary(report, &summary), QUILLON_OK);
    // Renamed entries still count as done: all three are written, yet the result is
    // QUILLON_INCOMPLETE because two did not keep their names.
    EXPECT_EQ(summary.entries_done, 3u);
    std::vector<std::string> renamed;
    for (std::uint64_t i = 0; i < summary.item_count; ++i) {
        quillon_report_item item{};
        item.size = sizeof item;
        ASSERT_EQ(quillon_report_get_item(report, i, &item), QUILLON_OK);
        EXPECT_EQ(item.result, QUILLON_RENAMED);
        // The item carries the name the file was given, not the one in the archive: "../evil.txt"
        // appears as "evil.txt". Storing it as std::string lets the list be compared after the
        // report is freed.
        renamed.emplace_back(item.entry_name);
    }
    quillon_report_free(report);
    EXPECT_EQ(renamed, (std::vector<std::string>{"evil.txt", "abs.txt"}));
    EXPECT_TRUE(fs::exists(destination / "evil.txt"));
    // This is where "../evil.txt" would have landed if followed from the destination.
    EXPECT_FALSE(fs::exists(dir_.path() / "evil.txt"));
}

}  // namespace
}  // namespace quillon::test

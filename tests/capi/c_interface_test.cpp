// The C interface as a host uses it, through the shared library (quillon_c.dll under Wine):
// pack and unpack with their options, progress that moves within a large file, cancel at any
// entry, reports that name each failure in words, and archives read from disk or memory.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "api/site_fixture.h"
#include "capi/capi_support.h"
#include "platform/platform.h"
#include "quillon/quillon_c.h"
#include "reader/method_samples.h"

namespace quillon::test {
namespace {

// Tests share one fixture: its pack and unpack run the library on a small site folder and turn the
// report that comes back into a ReportView. take copies the texts out of the report before freeing
// it, since the summary and items hold bare pointers into it. ProgressLog is handed over as the
// callback's context; it records each call and then decides whether the library goes on.
// entry_names reads an archive back through the same interface. The fixture's paths are plain
// members that tests may reassign, and a later pack writes to the same archive path, so the order
// of steps within a test matters.
struct ReportView {
    quillon_report_summary summary{};  // its texts point into message and top_level_name
    std::string message, top_level_name;
    std::vector<quillon_report_item> items;
    std::vector<std::string> paths, names, messages;  // copies, as the item texts die with the report
};

// The report's summary and items, copied; the report is freed.
ReportView take(quillon_report* report) {
    // EXPECT is used throughout because gtest's ASSERT returns without a value, which a function
    // with a result cannot do.
    ReportView view;
    // The caller states the struct's size before the call; the library refuses one smaller than
    // the struct it first knew and never learns the size any other way. The same holds for each
    // struct filled below.
    view.summary.size = sizeof view.summary;
    EXPECT_EQ(quillon_report_get_summary(report, &view.summary), QUILLON_OK);
    // A std::string cannot be assigned from a null pointer, so these two lines count on the
    // summary giving both texts for any report, also that of a refused call. They have to run
    // before the report is freed.
    view.message = view.summary.message;
    view.top_level_name = view.summary.top_level_name;
    // Index i of paths, names and messages belongs to items[i]. Tests read the numbers from items
    // and the texts from the three vectors.
    for (std::uint64_t i = 0; i < view.summary.item_count; ++i) {
        quillon_report_item item{};
        item.size = sizeof item;
        EXPECT_EQ(quillon_report_get_item(report, i, &item), QUILLON_OK);
        view.items.push_back(item);
        view.paths.emplace_back(item.path);
        view.names.emplace_back(item.entry_name);
        view.messages.emplace_back(item.message);
    }
    // The index one past the last item must be refused. With no items that is index 0, so this
    // also checks empty reports, and it runs for each report a test takes.
    quillon_report_item beyond{};
    beyond.size = sizeof beyond;
    EXPECT_EQ(quillon_report_get_item(report, view.summary.item_count, &beyond), QUILLON_INVALID_ARGUMENT);
    // From here on the text pointers inside view.items dangle; result, system_error and
    // entry_flags are plain values and stay usable.
    quillon_report_free(report);
    // The summary's pointers are cleared so that a ReportView copied out by the fixture carries no
    // stale ones; message and top_level_name hold the text instead.
    view.summary.message = nullptr;
    view.summary.top_level_name = nullptr;
    return view;
}

// Every progress call, and an answer for each.
struct ProgressLog {
    // The progress struct is copied by value, but its current_name points to text that is good
    // only during the call, so the text is copied into name beside it.
    struct Call {
        quillon_progress progress;
        std::string name;
    };
    std::vector<Call> calls;
    // By default nothing stops the run. A replacement is given the library's own struct during the
    // call, so it may read current_name, which code looking at calls afterwards may not.
    std::function<bool(const quillon_progress&)> stop_when = [](const quillon_progress&) { return false; };

    // A static member converts to the plain function pointer the C interface takes, and the log
    // travels as the context. The call is recorded before the answer is worked out, so the call
    // that stops a run is the last one in calls. Nothing locks the vector: it relies on calls that
    // never overlap.
    static int32_t record(void* context, const quillon_progress* progress) {
        auto* log = static_cast<ProgressLog*>(context);
        log->calls.push_back({*progress, progress->current_name});
        return log->stop_when(*progress) ? QUILLON_STOP : QUILLON_CONTINUE;
    }

    // The entry_bytes_done values reported while name was the current entry.
    std::vector<std::uint64_t> bytes_within(const std::string& name) const {
        // Zeros and repeated values are kept, in call order, so that a caller can check that the
        // count never falls.
        std::vector<std::uint64_t> seen;
        for (const Call& call : calls) {
            if (call.name == name) seen.push_back(call.progress.entry_bytes_done);
        }
        return seen;
    }
};

// Names come in the order of the archive's indexes, so position i here is the entry that
// quillon_archive_get_entry gives for i.
std::vector<std::string> entry_names(const fs::path& archive) {
    quillon_archive* opened = nullptr;
    EXPECT_EQ(quillon_archive_open(u8(archive).c_str(), nullptr, &opened), QUILLON_OK);
    std::vector<std::string> names;
    std::uint32_t count = 0;
    quillon_archive_entry_count(opened, &count);
    for (std::uint32_t i = 0; i < count; ++i) {
        quillon_entry entry{};
        entry.size = sizeof entry;
        EXPECT_EQ(quillon_archive_get_entry(opened, i, &entry), QUILLON_OK);
        // The copy has to be made before the archive is closed below, as entry.name is a pointer
        // the library handed out.
        names.emplace_back(entry.name);
    }
    quillon_archive_close(opened);
    return names;
}

// A test gets a fresh sandbox with a packable site in it, an archive path and a destination. Tests
// may point these members elsewhere, and pack and unpack use whatever they hold at the time of the
// call.
class CInterfaceTest : public testing::Test {
protected:
    // Passing null options asks for the defaults. A report is expected from any outcome, also from
    // refused arguments, because take reads it unconditionally; its own result must equal the
    // returned one. The view is filled only when the caller wants it.
    quillon_result pack(const quillon_pack_options* options, ReportView* view = nullptr) {
        quillon_report* report = nullptr;
        // The strings made by u8 are temporaries that live until the end of this full expression,
        // which is long enough for the call but not for keeping their pointers.
        const quillon_result result = quillon_pack(u8(site_).c_str(), u8(archive_).c_str(), options, &report);
        ReportView taken = take(report);
        EXPECT_EQ(taken.summary.result, result);
        if (view != nullptr) *view = taken;
        return result;
    }

    // Works as pack does, from archive_ to destination_. It does not empty the destination, so a
    // test that unpacks twice sees the earlier files unless it removes them first.
    quillon_result unpack(const quillon_unpack_options* options, ReportView* view = nullptr) {
        quillon_report* report = nullptr;
        const quillon_result result = quillon_unpack(u8(archive_).c_str(), u8(destination_).c_str(), options, &report);
        ReportView taken = take(report);
        EXPECT_EQ(taken.summary.result, result);
        if (view != nullptr) *view = taken;
        return result;
    }

    // The struct starts out uninitialised, and the init call is what gives it its size and
    // defaults. Tests then change just the fields they are about.
    static quillon_pack_options pack_options() {
        quillon_pack_options options;
        EXPECT_EQ(quillon_pack_options_init(&options), QUILLON_OK);
        return options;
    }

    static quillon_unpack_options unpack_options() {
        quillon_unpack_options options;
        EXPECT_EQ(quillon_unpack_options_init(&options), QUILLON_OK);
        return options;
    }

    // Members are built in this order and destroyed in reverse: dir_ must come first, as the three
    // paths below are made from it.
    TempDir dir_;
    // The project holds index.html, project.json and css/main.css, and packs to four entries: 0 is
    // site/, 1 site/index.html, 2 site/project.json and 3 site/css/main.css. Many tests rely on
    // these indexes.
    fs::path site_ = make_project(dir_.path());
    // The archive lies beside the site folder, not in it, so packing does not come across its own
    // output.
    fs::path archive_ = dir_.path() / "site.zip";
    // Neither of the two folders exists at the start, so an unpack has to make both. The name
    // "deeper" is also looked for in a report's paths.
    fs::path destination_ = dir_.path() / "out" / "deeper";
};

TEST_F(CInterfaceTest, PacksAProjectAndDescribesEveryEntry) {
    ReportView report;
    ASSERT_EQ(pack(nullptr, &report), QUILLON_OK);
    // Packing counts the three files and not the folder entry site/, so this is 3 while the
    // archive holds 4 entries. Unpacking counts the folder entry too.
    EXPECT_EQ(report.summary.entries_done, 3u);
    EXPECT_EQ(report.summary.item_count, 0u);
    EXPECT_EQ(report.message, "done");

    quillon_archive* archive = nullptr;
    ASSERT_EQ(quillon_archive_open(u8(archive_).c_str(), nullptr, &archive), QUILLON_OK);
    std::uint32_t count = 0;
    ASSERT_EQ(quillon_archive_entry_count(archive, &count), QUILLON_OK);
    ASSERT_EQ(count, 4u);
    // One struct serves several calls: its size is set once and the later calls depend on it still
    // being there.
    quillon_entry entry{};
    entry.size = sizeof entry;
    ASSERT_EQ(quillon_archive_get_entry(archive, 0, &entry), QUILLON_OK);
    EXPECT_STREQ(entry.name, "site/");
    EXPECT_NE(entry.flags & QUILLON_ENTRY_FOLDER, 0u);
    ASSERT_EQ(quillon_archive_get_entry(archive, 3, &entry), QUILLON_OK);
    EXPECT_STREQ(entry.name, "site/css/main.css");
    const Bytes css = read_bytes(site_ / "css" / "main.css");
    EXPECT_EQ(entry.uncompressed_size, css.size());
    EXPECT_EQ(entry.crc32, crc32(0, css.data(), static_cast<uInt>(css.size())));
    EXPECT_EQ(entry.method, 8u);
    EXPECT_EQ(entry.flags & (QUILLON_ENTRY_FOLDER | QUILLON_ENTRY_ENCRYPTED), 0u);
    EXPECT_NE(entry.flags & QUILLON_ENTRY_READABLE, 0u);
    EXPECT_NE(entry.flags & QUILLON_ENTRY_HAS_TIMES, 0u);
    // ZIP's DOS time field counts in steps of two seconds, so a difference of up to 2 is allowed.
    // The conversion to double is for EXPECT_NEAR and loses nothing for times of this size.
    EXPECT_NEAR(static_cast<double>(entry.modified_time),
                static_cast<double>(write_time_of(site_ / "css" / "main.css")), 2.0);
    EXPECT_EQ(quillon_archive_get_entry(archive, 4, &entry), QUILLON_INVALID_ARGUMENT);
    // Index 0 is valid, so the refusal can come only from the size, which is too small for the
    // struct.
    entry.size = 8;
    EXPECT_EQ(quillon_archive_get_entry(archive, 0, &entry), QUILLON_INVALID_ARGUMENT);
    quillon_archive_close(archive);
}

TEST_F(CInterfaceTest, PackOptionsShapeTheArchive) {
    // Each file tests one edge of the patterns below: a logs folder and a build folder at the top,
    // a build folder further down, and a plain file that is named logs.
    write_text(site_ / "logs" / "today.log", "x");
    write_text(site_ / "build" / "out.o", "x");
    write_text(site_ / "css" / "build" / "kept.css", "x");
    write_text(site_ / "notes" / "logs", "a file named logs");

    quillon_pack_options options = pack_options();
    // A trailing slash matches folders alone, so the file notes/logs stays. A leading slash ties
    // the pattern to the packed folder, so build/ goes but css/build/ stays. A pattern without
    // either applies at any depth.
    const char* excludes[] = {"logs/", "/build", "*.html"};
    options.exclude_patterns = excludes;
    options.exclude_count = 3;
    options.flags = QUILLON_PACK_FIXED_TIME;
    // The value is even, so it survives two-second steps unchanged and can be compared for
    // equality below.
    options.fixed_time = 1700000000;
    ReportView report;
    ASSERT_EQ(pack(&options, &report), QUILLON_OK);
    // One for each pattern: logs, build and index.html. Both folders hold a single file, so the
    // number would be 3 whether folders or their files are counted.
    EXPECT_EQ(report.summary.left_out, 3u);
    const std::vector<std::string> names = entry_names(archive_);
    // The comparison is made as sets, so this test does not fix the order of the entries.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
              (std::set<std::string>{"site/", "site/project.json", "site/css/main.css", "site/css/build/kept.css",
                                     "site/notes/logs"}));

    quillon_archive* archive = nullptr;
    ASSERT_EQ(quillon_archive_open(u8(archive_).c_str(), nullptr, &archive), QUILLON_OK);
    for (std::uint32_t i = 0; i < names.size(); ++i) {
        quillon_entry entry{};
        entry.size = sizeof entry;
        ASSERT_EQ(quillon_archive_get_entry(archive, i, &entry), QUILLON_OK);
        // The fixed time applies to the folder entry at index 0 as well as to the files.
        EXPECT_EQ(entry.modified_time, 1700000000) << entry.name;
    }
    quillon_archive_close(archive);
}

TEST_F(CInterfaceTest, EmptyFoldersGetFolderEntriesWhenAsked) {
    fs::create_directories(site_ / "assets");
    fs::create_directories(site_ / "logs");
    // deep holds a folder and so is not empty itself: an entry is expected for deep/er/ and none
    // for deep/.
    fs::create_directories(site_ / "deep" / "er");
    ASSERT_EQ(pack(nullptr), QUILLON_OK);
    EXPECT_EQ(entry_names(archive_).size(), 4u);

    quillon_pack_options options = pack_options();
    options.flags = QUILLON_PACK_EMPTY_FOLDERS;
    const char* excludes[] = {"logs/"};
    options.exclude_patterns = excludes;
    options.exclude_count = 1;
    ReportView report;
    ASSERT_EQ(pack(&options, &report), QUILLON_OK);
    // Folder entries are not counted as done: the archive gains two, and the number stays at the
    // three files.
    EXPECT_EQ(report.summary.entries_done, 3u);
    const std::vector<std::string> names = entry_names(archive_);
    // The first four names are the top folder and the three files, as in a default pack, and the
    // entries of empty folders follow them. The excluded logs folder is absent even though it is
    // empty.
    const std::set<std::string> folders(names.begin() + 4, names.end());
    EXPECT_EQ(folders, (std::set<std::string>{"site/assets/", "site/deep/er/"}));

    // A round trip keeps them.
    ASSERT_EQ(unpack(nullptr), QUILLON_OK);
    EXPECT_TRUE(fs::is_directory(destination_ / "site" / "assets"));
    EXPECT_TRUE(fs::is_directory(destination_ / "site" / "deep" / "er"));
    EXPECT_FALSE(fs::exists(destination_ / "site" / "logs"));
}

TEST_F(CInterfaceTest, ProjectCheckAndFolderErrors) {
    fs::remove(site_ / "project.json");
    ReportView report;
    EXPECT_EQ(pack(nullptr, &report), QUILLON_NOT_A_PROJECT);
    EXPECT_FALSE(fs::exists(archive_));
    EXPECT_EQ(report.message, "not a project folder: it holds no readable project.json");

    quillon_pack_options options = pack_options();
    options.flags = QUILLON_PACK_ANY_FOLDER;
    EXPECT_EQ(pack(&options), QUILLON_OK);
    // The top folder and the two files that remain after project.json was removed.
    EXPECT_EQ(entry_names(archive_).size(), 3u);

    site_ = dir_.path() / "missing";
    EXPECT_EQ(pack(nullptr, &report), QUILLON_NOT_A_FOLDER);
    ASSERT_EQ(report.items.size(), 1u);
    EXPECT_EQ(report.messages[0], "cannot use the folder: no such folder");
    // This is archive_'s path as well: the text written here replaces the archive packed above,
    // which the test needs no more.
    site_ = dir_.path() / "site.zip";
    write_text(site_, "a file");
    EXPECT_EQ(pack(nullptr, &report), QUILLON_NOT_A_FOLDER);
    EXPECT_EQ(report.messages[0], "cannot use the folder: a file of that name is in the way");
}

TEST_F(CInterfaceTest, BadArgumentsAreRefusedBeforeAnythingHappens) {
    quillon_pack_options options = pack_options();
    // Four bytes cannot hold even the first fields. The pack helper still takes a report, so
    // refused arguments must produce one too.
    options.size = 4;
    EXPECT_EQ(pack(&options), QUILLON_INVALID_ARGUMENT);
    // The options are made anew for each case, so that each call has a single fault and the result
    // can be put down to it.
    options = pack_options();
    options.flags = QUILLON_PACK_FIXED_TIME;
    options.fixed_time = 100;  // before 1980
    EXPECT_EQ(pack(&options), QUILLON_INVALID_ARGUMENT);
    options = pack_options();
    // The count announces a pattern, but no array was given.
    options.exclude_count = 1;
    EXPECT_EQ(pack(&options), QUILLON_INVALID_ARGUMENT);
    EXPECT_FALSE(fs::exists(archive_));
    // Called directly because the helper can never pass a null path. The report argument is null
    // too, which the interface allows.
    EXPECT_EQ(quillon_pack(nullptr, "a.zip", nullptr, nullptr), QUILLON_INVALID_ARGUMENT);

    quillon_unpack_options unpacking = unpack_options();
    unpacking.overwrite = QUILLON_OVERWRITE_ASK;  // without a callback
    EXPECT_EQ(unpack(&unpacking), QUILLON_INVALID_ARGUMENT);
    quillon_archive* archive = nullptr;
    EXPECT_EQ(quillon_archive_open(nullptr, nullptr, &archive), QUILLON_INVALID_ARGUMENT);
    EXPECT_EQ(quillon_archive_open(u8(dir_.path() / "none.zip").c_str(), nullptr, &archive), QUILLON_CANNOT_OPEN);
    // Both failed opens leave the handle null, so a host may test the handle as well as the
    // result.
    EXPECT_EQ(archive, nullptr);
    const char* text = nullptr;
    EXPECT_EQ(quillon_system_error_text(platform::ERROR_ACCESS_DENIED, &text), QUILLON_OK);
    EXPECT_STREQ(text, "permission denied");
}

// Any thread count packs and unpacks: a wild one (40,000; -1 as unsigned) is lowered to what the
// machine can run instead of starting threads until the host aborts, and the archive is the
// same at every count.
TEST_F(CInterfaceTest, AnyThreadCountPacksTheSameArchive) {
    std::vector<Bytes> archives;
    for (const std::uint32_t threads : {0u, 1u, 3u, 40000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(threads);
        quillon_pack_options options = pack_options();
        // A fixed time keeps the files' own times out of the bytes that are compared at the end.
        options.flags = QUILLON_PACK_FIXED_TIME;
        options.fixed_time = 1700000000;
        options.threads = threads;
        ASSERT_EQ(pack(&options), QUILLON_OK);
        archives.push_back(read_bytes(archive_));
        quillon_unpack_options unpacking = unpack_options();
        unpacking.threads = threads;
        ASSERT_EQ(unpack(&unpacking), QUILLON_OK);
        EXPECT_EQ(read_bytes(destination_ / "site" / "css" / "main.css"), bytes_of("body { margin: 0 }\n"));
        // Each round must unpack into nothing, or the check of main.css could pass on the file
        // left by the round before.
        fs::remove_all(destination_);
    }
    // The first archive, packed with threads set to 0, is the yardstick for the others.
    for (const Bytes& archive : archives) EXPECT_EQ(archive, archives.front());
}

// A struct as a caller built against a later header gives it: the fields known here, then one
// more, which the library must neither need nor touch.
template <typename Known>
struct Later {
    // The value is not zero, so the checks catch a library that clears the tail as well as one
    // that writes other data there.
    static constexpr std::uint64_t TAIL = 0x5EED5EED5EED5EEDu;
    // The size announced is that of the whole struct, tail included, and so larger than any the
    // library knows. This has to come after known is copied, as the copy brings its own size
    // along.
    explicit Later(const Known& fields = {}) : known(fields) { known.size = sizeof *this; }
    // known must be the first member: its address is what the library gets, and the tail then lies
    // within the size announced, just as in a struct that has grown at its end.
    Known known;
    std::uint64_t later = TAIL;
};

// A struct of any size from the first released header's on is taken: a larger one (a caller
// built against a later header) is read and written only as far as the fields known here, its
// tail untouched; a smaller one is refused.
TEST_F(CInterfaceTest, StructsOfEverySizeFromTheFirstReleaseAreTaken) {
    Later<quillon_pack_options> later_pack(pack_options());
    EXPECT_EQ(pack(&later_pack.known), QUILLON_OK);
    quillon_pack_options small = pack_options();
    // The offset of the last field equals the size of a struct that ends just before it, so this
    // is the largest size that leaves a whole field out.
    small.size = offsetof(quillon_pack_options, progress_context);  // without its last field
    EXPECT_EQ(pack(&small), QUILLON_INVALID_ARGUMENT);
    Later<quillon_unpack_options> later_unpack(unpack_options());
    EXPECT_EQ(unpack(&later_unpack.known), QUILLON_OK);

    // A pack of a missing folder is the quick way to a report that holds an item. It leaves
    // archive_ alone: the archive opened further down is still the one packed above, with its four
    // entries.
    quillon_report* report = nullptr;
    ASSERT_EQ(quillon_pack(u8(dir_.path() / "missing").c_str(), u8(archive_).c_str(), nullptr, &report),
              QUILLON_NOT_A_FOLDER);
    Later<quillon_report_summary> summary;
    EXPECT_EQ(quillon_report_get_summary(report, &summary.known), QUILLON_OK);
    EXPECT_EQ(summary.known.result, QUILLON_NOT_A_FOLDER);
    // The caller's size must come back unchanged, not lowered to the size the library knows.
    EXPECT_EQ(summary.known.size, sizeof summary);
    EXPECT_EQ(summary.later, summary.TAIL);
    Later<quillon_report_item> item;
    EXPECT_EQ(quillon_report_get_item(report, 0, &item.known), QUILLON_OK);
    EXPECT_EQ(item.known.result, QUILLON_NOT_A_FOLDER);
    EXPECT_EQ(item.later, item.TAIL);
    quillon_report_item short_item{};
    short_item.size = offsetof(quillon_report_item, message);
    EXPECT_EQ(quillon_report_get_item(report, 0, &short_item), QUILLON_INVALID_ARGUMENT);
    quillon_report_free(report);

    // The init call fills the struct first, and Later then copies it and raises the size.
    quillon_open_options open_options;
    quillon_open_options_init(&open_options);
    Later<quillon_open_options> later_open(open_options);
    quillon_archive* archive = nullptr;
    ASSERT_EQ(quillon_archive_open_with(u8(archive_).c_str(), &later_open.known, &archive, nullptr), QUILLON_OK);
    Later<quillon_entry> entry;
    EXPECT_EQ(quillon_archive_get_entry(archive, 0, &entry.known), QUILLON_OK);
    EXPECT_STREQ(entry.known.name, "site/");
    EXPECT_EQ(entry.later, entry.TAIL);
    Later<quillon_archive_info> info;
    EXPECT_EQ(quillon_archive_get_info(archive, &info.known), QUILLON_OK);
    EXPECT_EQ(info.known.entry_count, 4u);
    EXPECT_EQ(info.later, info.TAIL);
    quillon_archive_info short_info{};
    // As with the options above, the size stops just short of a field the library needs.
    short_info.size = offsetof(quillon_archive_info, reserved);
    EXPECT_EQ(quillon_archive_get_info(archive, &short_info), QUILLON_INVALID_ARGUMENT);
    quillon_archive_close(archive);
}

// A path, name or pattern that is not UTF-8 is refused before anything happens (it would
// otherwise become U+FFFD, and two byte names one), with a word where there is a report.
TEST_F(CInterfaceTest, PathsThatAreNotUtf8AreRefused) {
    // In UTF-8 the byte E9 opens a sequence of three bytes. Here it is followed by the end of the
    // string or by ".zip", so the path is not valid either way.
    const std::string bad = u8(dir_.path()) + "/name\xE9";
    ReportView view;
    quillon_report* report = nullptr;
    EXPECT_EQ(quillon_pack(u8(site_).c_str(), (bad + ".zip").c_str(), nullptr, &report), QUILLON_INVALID_ARGUMENT);
    view = take(report);
    ASSERT_EQ(view.items.size(), 1u);
    EXPECT_EQ(view.items[0].result, QUILLON_INVALID_ARGUMENT);
    EXPECT_EQ(view.messages[0], "the path is not valid UTF-8");
    // Report texts are themselves UTF-8, so the stray byte is shown as U+FFFD, whose bytes are EF
    // BF BD. The replacement appears in the report but must never reach the disk.
    EXPECT_EQ(view.paths[0], u8(dir_.path()) + "/name\xEF\xBF\xBD.zip");
    EXPECT_EQ(quillon_pack(bad.c_str(), u8(archive_).c_str(), nullptr, nullptr), QUILLON_INVALID_ARGUMENT);
    // The byte FF occurs nowhere in valid UTF-8.
    const char* const patterns[] = {"css\xFF"};
    quillon_pack_options options = pack_options();
    options.exclude_patterns = patterns;
    options.exclude_count = 1;
    EXPECT_EQ(pack(&options), QUILLON_INVALID_ARGUMENT);

    // A good archive is needed from here on, so that the refusals below come from the bad path or
    // pattern and not from a missing archive.
    ASSERT_EQ(pack(nullptr), QUILLON_OK);
    EXPECT_EQ(quillon_unpack(u8(archive_).c_str(), bad.c_str(), nullptr, nullptr), QUILLON_INVALID_ARGUMENT);
    EXPECT_EQ(quillon_unpack((bad + ".zip").c_str(), u8(destination_).c_str(), nullptr, nullptr),
              QUILLON_INVALID_ARGUMENT);
    quillon_unpack_options unpacking = unpack_options();
    unpacking.include_patterns = patterns;
    unpacking.include_count = 1;
    EXPECT_EQ(unpack(&unpacking), QUILLON_INVALID_ARGUMENT);
    quillon_archive* archive = nullptr;
    std::uint32_t system_error = 0;
    EXPECT_EQ(quillon_archive_open_with((bad + ".zip").c_str(), nullptr, &archive, &system_error),
              QUILLON_INVALID_ARGUMENT);
    EXPECT_EQ(system_error, platform::ERROR_NO_UNICODE_TRANSLATION);
    std::int32_t matches = 0;
    // C0 AF is an overlong form of "/", which UTF-8 forbids. Accepted, it would smuggle a
    // separator into the name.
    EXPECT_EQ(quillon_path_matches("*.css", "main\xC0\xAF.css", &matches), QUILLON_INVALID_ARGUMENT);
    EXPECT_FALSE(fs::exists(destination_));
    // Looks for "name" in whatever lies in the sandbox, which finds a file made under the bad name
    // and also one made under its replaced form.
    for (const fs::directory_entry& item : fs::directory_iterator(dir_.path())) {
        EXPECT_EQ(item.path().filename().u8string().find(u8"name"), std::u8string::npos) << item.path();
    }
}

// Progress within one large file, as packing reads it, unpacking writes it and testing reads it.
TEST_F(CInterfaceTest, ProgressMovesWithinALargeFile) {
    site_ = make_project(dir_.path() / "large", true);
    // With threads, each file's begin, bytes and end still come together, on this thread.
    ProgressLog packing_with_threads;
    quillon_pack_options options = pack_options();
    options.progress = &ProgressLog::record;
    options.progress_context = &packing_with_threads;
    options.threads = 4;
    ASSERT_EQ(pack(&options), QUILLON_OK);
    ProgressLog packing;
    // The options are reused with just the log and the thread count changed, so the two logs
    // differ by threading alone.
    options.progress_context = &packing;
    options.threads = 1;
    ASSERT_EQ(pack(&options), QUILLON_OK);
    // A call with no bytes done marks the begin of an entry. Names and running counts of these
    // calls must agree in both logs, while the number of calls between them is free to differ.
    const auto begins = [](const ProgressLog& log) {
        std::vector<std::pair<std::string, std::uint64_t>> seen;
        for (const auto& call : log.calls) {
            if (call.progress.entry_bytes_done == 0) seen.emplace_back(call.name, call.progress.entries_done);
        }
        return seen;
    };
    EXPECT_EQ(begins(packing_with_threads), begins(packing));

    ProgressLog unpacking;
    quillon_unpack_options unpack_with = unpack_options();
    unpack_with.progress = &ProgressLog::record;
    unpack_with.progress_context = &unpacking;
    ASSERT_EQ(unpack(&unpack_with), QUILLON_OK);

    ProgressLog testing;
    quillon_archive* archive = nullptr;
    ASSERT_EQ(quillon_archive_open(u8(archive_).c_str(), nullptr, &archive), QUILLON_OK);
    quillon_report* report = nullptr;
    ASSERT_EQ(quillon_archive_test_all(archive, &ProgressLog::record, &testing, &report), QUILLON_OK);
    quillon_report_free(report);
    quillon_archive_close(archive);

    // The same demands are made of packing, unpacking and testing, since each moves the large
    // file's bytes through its own loop.
    for (const ProgressLog* log : {&packing, &unpacking, &testing}) {
        const std::vector<std::uint64_t> within = log->bytes_within("site/big.bin");
        std::set<std::uint64_t> distinct;
        for (std::uint64_t bytes : within) {
            // The values 0 and the full size are left out, so begin and end calls do not count:
            // three distinct values must lie strictly within the file.
            if (bytes > 0 && bytes < LARGE_FILE_SIZE) distinct.insert(bytes);
        }
        EXPECT_GE(distinct.size(), 3u) << "progress froze within the large file";
        EXPECT_TRUE(std::is_sorted(within.begin(), within.end()));
        const quillon_progress& last = log->calls.back().progress;
        EXPECT_EQ(last.entries_done, last.entries_total);
        // At least, not exactly: the small files add their bytes to the large file's.
        EXPECT_GE(last.bytes_done, LARGE_FILE_SIZE);
    }
    EXPECT_EQ(unpacking.calls.back().progress.bytes_total, unpacking.calls.back().progress.bytes_done);
}

// Cancel while the first, a middle or the last file is packed (the last one large, so that the
// stop also comes within a file): QUILLON_CANCELLED, no call after the stop, the earlier archive
// as it was and no temporary file beside it.
TEST_F(CInterfaceTest, CancelledPackKeepsTheEarlierArchive) {
    // The earlier archive need not be a ZIP file: it is only compared byte for byte, to show that
    // it was not touched.
    const Bytes earlier = bytes_of("the earlier archive");
    const fs::path large = site_ / "zz-large.bin";
    write_bytes(large, random_bytes(LARGE_FILE_SIZE, 9));
    const std::vector<std::string> files = {"site/index.html", "site/css/main.css", "site/zz-large.bin"};
    for (const std::string& stop_in : files) {
        for (const std::uint32_t threads : {1u, 4u}) {
            for (const bool within : {false, true}) {
                // files.back() is the large file, and stopping after some of its bytes is tried
                // with that one alone.
                if (within && stop_in != files.back()) continue;
                SCOPED_TRACE(stop_in + (within ? " (within)" : "") + " threads " + std::to_string(threads));
                write_bytes(archive_, earlier);
                ProgressLog log;
                log.stop_when = [&](const quillon_progress& progress) {
                    // With within unset, the first call that names the file stops the run. With it
                    // set, the run goes on until some of the file's bytes are reported.
                    return std::string(progress.current_name) == stop_in && (!within || progress.entry_bytes_done > 0);
                };
                quillon_pack_options options = pack_options();
                options.progress = &ProgressLog::record;
                options.progress_context = &log;
                options.threads = threads;
                // log and its lambda refer to locals of this round, which is fine as the library
                // calls them only while pack runs.
                EXPECT_EQ(pack(&options), QUILLON_CANCELLED);
                // (current_name of a kept copy points to text of the past: the copied name counts.)
                EXPECT_EQ(log.calls.back().name, stop_in) << "called again after it answered stop";
                EXPECT_TRUE(!within || log.calls.back().progress.entry_bytes_done > 0);
                EXPECT_EQ(read_bytes(archive_), earlier);
                std::vector<std::string> beside;
                // Any file left beside the archive, whatever its name, makes this list longer than
                // the two names expected. The list is sorted because a directory iterator promises
                // no order.
                for (const auto& item : fs::directory_iterator(dir_.path())) {
                    beside.push_back(u8(item.path().filename()));
                }
                std::sort(beside.begin(), beside.end());
                EXPECT_EQ(beside, (std::vector<std::string>{"site", "site.zip"}));
            }
        }
    }
}

// Cancel while entry n is unpacked: that entry is finished, no later one is written.
TEST_F(CInterfaceTest, CancelledUnpackStopsAfterTheCurrentEntry) {
    ASSERT_EQ(pack(nullptr), QUILLON_OK);
    // The files stand in the archive's order. The comparison i <= stop_at below depends on it.
    const std::vector<std::string> files = {"site/index.html", "site/project.json", "site/css/main.css"};
    for (std::size_t stop_at = 0; stop_at < files.size(); ++stop_at) {
        SCOPED_TRACE(files[stop_at]);
        fs::remove_all(destination_);
        ProgressLog log;
        log.stop_when = [&](const quillon_progress& progress) {
            // The stop is answered at the first call that names the file, before it is written
            // out, and the file must still be complete in the destination.
            return std::string(progress.current_name) == files[stop_at];
        };
        quillon_unpack_options options = unpack_options();
        options.progress = &ProgressLog::record;
        options.progress_context = &log;
        ReportView report;
        EXPECT_EQ(unpack(&options, &report), QUILLON_CANCELLED);
        for (std::size_t i = 0; i < files.size(); ++i) {
            EXPECT_EQ(fs::exists(destination_ / files[i]), i <= stop_at) << files[i];
        }
        // Stopping at files[1], for example, leaves site/, index.html and project.json done: 1 + 2
        // = 3.
        EXPECT_EQ(report.summary.entries_done, stop_at + 2);  // the folder entry, then the files
    }
}

TEST_F(CInterfaceTest, PackReportNamesEachFileThatWasNotAdded) {
    write_text(site_ / "locked.txt", "in use");
    const std::u16string locked = u16(site_ / "locked.txt");
    // The handle allows no sharing and has to stay open for the whole pack, which then meets a
    // sharing violation.
    platform::FileHandle holder = platform::open_file(locked.c_str(), platform::GENERIC_WRITE,
                                                      platform::FILE_SHARE_NONE, platform::OPEN_EXISTING, 0);
    ASSERT_NE(holder, nullptr);
    ReportView report;
    const quillon_result result = pack(nullptr, &report);
    // Closed before the checks, because a failed ASSERT leaves the test at once and would keep the
    // file held.
    platform::close_file(holder);
    EXPECT_EQ(result, QUILLON_INCOMPLETE);
    ASSERT_EQ(report.items.size(), 1u);
    EXPECT_EQ(report.items[0].result, QUILLON_CANNOT_OPEN);
    EXPECT_EQ(report.items[0].system_error, platform::ERROR_SHARING_VIOLATION);
    EXPECT_NE(report.paths[0].find("site/locked.txt"), std::string::npos);
    EXPECT_EQ(report.names[0], "site/locked.txt");
    EXPECT_EQ(report.messages[0], "cannot open or create the file: the file is in use");
    // The three files of the project are packed in spite of the one that failed.
    EXPECT_EQ(report.summary.entries_done, 3u);
    EXPECT_EQ(report.message, "some files or entries failed or were passed over");
}

// Names that no path can name (on POSIX: not UTF-8, or holding "\\", which a path takes for a
// separator) are left out of the archive and counted in the summary, not listed as items.
TEST_F(CInterfaceTest, PackReportCountsTheNamesNoPathCanName) {
    if (!platform::keeps_unix_modes()) GTEST_SKIP() << "every name on disk is UTF-16 here";
    write_text(site_ / "bad\xFF.txt", "x");
    // The folder counts as one name and is not entered: with the bad file that makes 2, and
    // inner.txt adds nothing.
    fs::create_directories(site_ / "a\\b");
    write_text(site_ / "a\\b" / "inner.txt", "never reached");
    ReportView report;
    // With several threads, folders are searched on other threads too: each name counts once.
    for (const std::uint32_t threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        quillon_pack_options options = pack_options();
        options.threads = threads;
        ASSERT_EQ(pack(&options, &report), QUILLON_OK);
        EXPECT_EQ(report.summary.names_left_out, 2u);
        // Names left out this way do not make the pack incomplete: the result is OK and the
        // summary's count is the only trace.
        EXPECT_TRUE(report.items.empty());
        EXPECT_EQ(report.summary.entries_done, 3u);
    }

    // The next pack counts its own: none.
    fs::remove(site_ / "bad\xFF.txt");
    fs::remove_all(site_ / "a\\b");
    // The same ReportView is filled again, so a count carried over inside the library would show
    // here.
    ASSERT_EQ(pack(nullptr, &report), QUILLON_OK);
    EXPECT_EQ(report.summary.names_left_out, 0u);
}

// A file without read permission; where permissions do not keep this user out (root), a FIFO,
// which the library refuses to open so that packing cannot wait on it.
TEST_F(CInterfaceTest, PackReportNamesAnUnreadableFile) {
    const fs::path secret = site_ / "secret.txt";
    write_text(secret, "secret");
    fs::permissions(secret, fs::perms::none);
    // Opening succeeds for root whatever the mode says, so the file is then swapped for a FIFO of
    // the same name and the rest of the test runs unchanged.
    if (std::ifstream(secret).good()) {
        fs::permissions(secret, fs::perms::owner_all);  // Windows keeps a read-only file from removal
        fs::remove(secret);
        if (run_command("mkfifo " + shell_quote(secret.string())) != 0) {
            GTEST_SKIP() << "permissions do not keep this user out, and no FIFO can be made";
        }
    }
    ReportView report;
    EXPECT_EQ(pack(nullptr, &report), QUILLON_INCOMPLETE);
    // The mode is given back before the ASSERT below, which may leave the test early, so that the
    // sandbox can be cleaned up.
    fs::permissions(secret, fs::perms::owner_all);
    ASSERT_EQ(report.items.size(), 1u);
    EXPECT_EQ(report.names[0], "site/secret.txt");
    // The same words are expected for the unreadable file and for the FIFO, so a refused FIFO is
    // reported as permission denied.
    EXPECT_EQ(report.messages[0], "cannot open or create the file: permission denied");
}

// Links below the folder: one leading inside is followed and its real folder packed too; one
// leading outside is left out and named unless every link is followed; one leading nowhere is
// left out and named either way; one below an excluded path is left out without an item.
TEST_F(CInterfaceTest, LinksAreFollowedInsideAndLeftOutOutside) {
    write_text(dir_.path() / "outside" / "secret.txt", "not for the archive");
    // Creating a link throws where the system or the user's rights do not allow it, and the test
    // is then skipped.
    try {
        // Relative targets are resolved from the folder that holds the link: "css" is site/css,
        // "../outside" lies beside the site folder, and the link in skipped needs one more step
        // up.
        fs::create_directory_symlink("css", site_ / "alias");
        fs::create_directory_symlink("../outside", site_ / "ext");
        fs::create_symlink("nothing", site_ / "gone");
        fs::create_directories(site_ / "skipped");
        fs::create_symlink("../../outside/secret.txt", site_ / "skipped" / "leak.txt");
    } catch (const fs::filesystem_error& error) {
        GTEST_SKIP() << "no links here: " << error.what();
    }
    const char* const exclude[] = {"skipped"};
    struct Item {
        quillon_result result;
        std::string path;
        std::string message;
        // The defaulted comparison lets whole vectors of items be compared, so their order and
        // number are checked along with their contents.
        bool operator==(const Item&) const = default;
    };
    const Item outside{QUILLON_LINK_OUTSIDE, u8(site_ / "ext"), "left out: a link that leads outside the folder"};
    const Item nowhere{QUILLON_LINK_DANGLING, u8(site_ / "gone"), "left out: a link that leads nowhere"};
    struct Case {
        const char* label;
        std::uint32_t flags;
        bool has_outside_file;
        std::vector<Item> items;
    };
    const Case cases[] = {
        {"links inside only", 0, false, {outside, nowhere}},
        {"every link", QUILLON_PACK_FOLLOW_LINKS, true, {nowhere}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        quillon_pack_options options = pack_options();
        options.flags = c.flags;
        options.exclude_patterns = exclude;
        options.exclude_count = 1;
        ReportView report;
        // Both runs are incomplete: even when links are followed outside, the one that leads
        // nowhere remains as an item.
        EXPECT_EQ(pack(&options, &report), QUILLON_INCOMPLETE);
        std::vector<Item> items;
        for (std::size_t i = 0; i < report.items.size(); ++i) {
            items.push_back({report.items[i].result, report.paths[i], report.messages[i]});
        }
        EXPECT_EQ(items, c.items);
        const std::vector<std::string> names = entry_names(archive_);
        EXPECT_EQ(std::count(names.begin(), names.end(), "site/css/main.css"), 1);
        // The linked folder is packed a second time under the link's own name, so main.css appears
        // once at each place.
        EXPECT_EQ(std::count(names.begin(), names.end(), "site/alias/main.css"), 1);
        EXPECT_EQ(std::count(names.begin(), names.end(), "site/ext/secret.txt"), c.has_outside_file ? 1 : 0);
        EXPECT_EQ(std::count(names.begin(), names.end(), "site/skipped/leak.txt"), 0);
    }
}

// A file whose read fails (the process's own memory at address 0) is "cannot be read" with the
// system's reason, not damaged data, and the other files follow.
TEST_F(CInterfaceTest, FileThatCannotBeReadIsNamedAsSuch) {
    std::error_code error;
    // The overload with an error code does not throw, so a system without links reaches the skip
    // below.
    fs::create_symlink("/proc/self/mem", site_ / "mem", error);
    // fs::exists follows the link, so it is false on a system that has no /proc, where the link
    // itself could still be made.
    if (error || !fs::exists(site_ / "mem")) GTEST_SKIP() << "no link to /proc/self/mem here";
    for (const std::uint32_t threads : {1u, 3u}) {
        SCOPED_TRACE(threads);
        quillon_pack_options options = pack_options();
        // The target lies outside the folder: without this flag the link would be left out and the
        // read never tried.
        options.flags = QUILLON_PACK_FOLLOW_LINKS;
        options.threads = threads;
        ReportView report;
        EXPECT_EQ(pack(&options, &report), QUILLON_INCOMPLETE);
        ASSERT_EQ(report.items.size(), 1u);
        if (report.items[0].result == QUILLON_CANNOT_OPEN) GTEST_SKIP() << "/proc/self/mem cannot be opened here";
        EXPECT_EQ(report.items[0].result, QUILLON_CANNOT_READ);
        EXPECT_EQ(report.names[0], "site/mem");
        // rfind from position 0 tests for a prefix. What follows it is the system's own wording,
        // which the test leaves open.
        EXPECT_EQ(report.messages[0].rfind("cannot be read: ", 0), 0u) << report.messages[0];
        EXPECT_EQ(report.summary.entries_done, 3u);
    }
}

// Archives whose entries fail in each way the reader tells apart.
TEST_F(CInterfaceTest, UnpackReportNamesEachEntryThatFailed) {
    BuildEntry good{"good.txt", bytes_of("good\n")};
    BuildEntry damaged{"damaged.txt", bytes_of("these bytes will not inflate as they are"), 8};
    BuildEntry locked{"locked.txt", bytes_of("secret\n")};
    locked.password = "right";
    // The data are arbitrary bytes. The method number alone decides the outcome, as the entry is
    // refused before anything is decoded.
    BuildEntry other{"ppmd.bin", bytes_of("not really PPMd"), 98};
    BuiltArchive built = build_zip({good, damaged, locked, other});
    // The deflate stream of damaged.txt: a reserved block type (3) in its first byte.
    built.bytes[built.data_offsets[1]] = 0x07;
    write_bytes(archive_, built.bytes);

    quillon_unpack_options options = unpack_options();
    options.password = "wrong";
    ReportView report;
    ASSERT_EQ(unpack(&options, &report), QUILLON_INCOMPLETE);
    EXPECT_EQ(report.summary.entries_done, 1u);
    EXPECT_EQ(report.top_level_name, "good.txt");
    // One item for each failed entry, in the archive's order, and none for good.txt.
    ASSERT_EQ(report.items.size(), 3u);
    EXPECT_EQ(report.names[0], "damaged.txt");
    EXPECT_EQ(report.names[1], "locked.txt");
    EXPECT_EQ(report.items[0].result, QUILLON_DATA_FAILED);
    EXPECT_EQ(report.messages[0], quillon_result_text(QUILLON_DATA_FAILED));
    EXPECT_EQ(report.items[1].result, QUILLON_BAD_PASSWORD);
    EXPECT_EQ(report.messages[1], "encrypted: the password is wrong or missing");
    // Another method is not damage: it is named, and says what it uses.
    EXPECT_EQ(report.names[2], "ppmd.bin");
    EXPECT_EQ(report.items[2].result, QUILLON_UNSUPPORTED);
    EXPECT_EQ(report.messages[2], "compressed with method 98 (PPMd), which Quillon does not read");
    EXPECT_NE(report.paths[0].find("deeper"), std::string::npos);
    EXPECT_EQ(report.items[1].entry_flags & QUILLON_ENTRY_ENCRYPTED, QUILLON_ENTRY_ENCRYPTED);
    EXPECT_EQ(report.items[0].entry_flags & QUILLON_ENTRY_ENCRYPTED, 0u);

    // Testing finds the same entries, and reading the entry with the right password works.
    quillon_archive* archive = nullptr;
    // The handle is opened with the right password, so locked.txt now passes, while the other two
    // fail for reasons that have nothing to do with a password.
    ASSERT_EQ(quillon_archive_open(u8(archive_).c_str(), "right", &archive), QUILLON_OK);
    quillon_entry entry{};
    entry.size = sizeof entry;
    ASSERT_EQ(quillon_archive_get_entry(archive, 2, &entry), QUILLON_OK);
    EXPECT_NE(entry.flags & QUILLON_ENTRY_ENCRYPTED, 0u);
    EXPECT_EQ(quillon_archive_test_entry(archive, 2), QUILLON_OK);
    EXPECT_EQ(quillon_archive_test_entry(archive, 1), QUILLON_DATA_FAILED);
    ASSERT_EQ(quillon_archive_get_entry(archive, 3, &entry), QUILLON_OK);
    EXPECT_EQ(entry.method, 98u);
    // A missing READABLE flag tells a host beforehand that the entry cannot be read, without
    // testing it.
    EXPECT_EQ(entry.flags & QUILLON_ENTRY_READABLE, 0u);
    EXPECT_EQ(quillon_archive_test_entry(archive, 3), QUILLON_UNSUPPORTED);
    // The words a report would give, for a caller that tests or reads entries itself.
    const char* text = nullptr;
    ASSERT_EQ(quillon_archive_result_text(archive, 3, QUILLON_UNSUPPORTED, &text), QUILLON_OK);
    EXPECT_STREQ(text, "compressed with method 98 (PPMd), which Quillon does not read");
    // The words depend on the entry as well as the result: for the encrypted entry 2 a data
    // failure may also mean a wrong password, while the plain entry 1 gets the general text.
    ASSERT_EQ(quillon_archive_result_text(archive, 2, QUILLON_DATA_FAILED, &text), QUILLON_OK);
    EXPECT_STREQ(text, "encrypted: the password is wrong or missing, or the data are damaged");
    ASSERT_EQ(quillon_archive_result_text(archive, 1, QUILLON_DATA_FAILED, &text), QUILLON_OK);
    EXPECT_STREQ(text, quillon_result_text(QUILLON_DATA_FAILED));
    EXPECT_EQ(quillon_archive_result_text(archive, 4, QUILLON_DATA_FAILED, &text), QUILLON_INVALID_ARGUMENT);
    quillon_report* tested = nullptr;
    EXPECT_EQ(quillon_archive_test_all(archive, nullptr, nullptr, &tested), QUILLON_INCOMPLETE);
    const ReportView test_report = take(tested);
    // Two and not three as in the unpack above: this handle has the right password. The folderless
    // archive has four entries, of which good.txt and locked.txt pass.
    ASSERT_EQ(test_report.names.size(), 2u);
    EXPECT_EQ(test_report.names[0], "damaged.txt");
    EXPECT_EQ(test_report.items[1].result, QUILLON_UNSUPPORTED);
    quillon_archive_close(archive);
}

// An entry whose target is too long for the system (a part of 300 characters passes every
// system's limit) is reported with that reason, and the others are unpacked; its name is read
// whole, never cut.
TEST_F(CInterfaceTest, TargetTooLongForTheSystemIsReportedWithItsReason) {
    const std::string too_long = std::string(300, 'p') + "/x.txt";
    write_bytes(archive_, build_zip({{"good.txt", bytes_of("good\n")}, {too_long, bytes_of("long\n")}}).bytes);
    ReportView report;
    ASSERT_EQ(unpack(nullptr, &report), QUILLON_INCOMPLETE);
    EXPECT_EQ(report.summary.entries_done, 1u);
    ASSERT_EQ(report.items.size(), 1u);
    EXPECT_EQ(report.names[0], too_long);
    // The entry fails at its target path, so this is a failure to open with the system's reason,
    // not a fault in the archive.
    EXPECT_EQ(report.items[0].result, QUILLON_CANNOT_OPEN);
    EXPECT_EQ(report.items[0].system_error, platform::ERROR_FILENAME_EXCED_RANGE);
    EXPECT_EQ(report.messages[0], "cannot open or create the file: the path is too long for this system");
    EXPECT_EQ(read_bytes(destination_ / "good.txt"), bytes_of("good\n"));

    quillon_archive* archive = nullptr;
    ASSERT_EQ(quillon_archive_open(u8(archive_).c_str(), nullptr, &archive), QUILLON_OK);
    quillon_entry entry{};
    entry.size = sizeof entry;
    ASSERT_EQ(quillon_archive_get_entry(archive, 1, &entry), QUILLON_OK);
    EXPECT_EQ(std::string(entry.name), too_long);
    // Testing writes no file, so the length of the name does not matter and the same entry passes.
    EXPECT_EQ(quillon_archive_test_entry(archive, 1), QUILLON_OK);
    quillon_archive_close(archive);
}

// A stream cut short in a method a library decodes: the report, the archive's words for the
// entry and a test of every entry give that library's reason, not the general one. The
// Deflate64 stream is cut in its match, the others in their middle.
TEST_F(CInterfaceTest, DamagedStreamsAreWordedWithTheDecodersReason) {
    const Bytes text = test::method_sample_text();
    struct Cut {
        const char* name;
        std::uint16_t method;
        // A reference, so each stream must outlive the array. That is why the Deflate64 stream is
        // held in a variable of its own.
        const Bytes& stream;
        const char* words;  // found in the reason
    };
    // A plain deflate stream is used for Deflate64: both formats share the same block structure,
    // and only its first half is read.
    const Bytes deflate64 = test::deflate_raw(text);
    const Cut cuts[] = {{"bzip2", records::METHOD_BZIP2, test::BZIP2_SAMPLE, "bzip2"},
                        {"xz", records::METHOD_XZ, test::XZ_SAMPLE, "ends early"},
                        {"zstd", records::METHOD_ZSTD, test::ZSTD_SAMPLE, "ends early"},
                        {"deflate64", records::METHOD_DEFLATE64, deflate64, "Deflate64"}};
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(cut.name);
        // The stream is cut after its first half, rounded down, so the decoder runs out of input
        // before the stream ends. Whole, it would decode to text.
        const Bytes half(cut.stream.begin(), cut.stream.begin() + cut.stream.size() / 2);
        const BuiltArchive built = build_zip({{.name = "f", .data = text, .method = cut.method, .stored_data = half}});
        quillon_archive* archive = nullptr;
        // built lives until the end of the round and so outlasts the archive opened on its bytes.
        ASSERT_EQ(quillon_archive_open_memory(built.bytes.data(), built.bytes.size(), nullptr, &archive), QUILLON_OK);
        quillon_entry entry{};
        entry.size = sizeof entry;
        ASSERT_EQ(quillon_archive_get_entry(archive, 0, &entry), QUILLON_OK);
        if ((entry.flags & QUILLON_ENTRY_READABLE) == 0) {  // a build without that library
            quillon_archive_close(archive);
            continue;
        }
        quillon_report* unpacked = nullptr;
        ASSERT_EQ(
            quillon_unpack_memory(built.bytes.data(), built.bytes.size(), u8(destination_).c_str(), nullptr, &unpacked),
            QUILLON_INCOMPLETE);
        const ReportView report = take(unpacked);
        ASSERT_EQ(report.items.size(), 1u);
        EXPECT_EQ(report.items[0].result, QUILLON_DATA_FAILED);
        const std::string expected = report.messages[0];
        // The reason stands in brackets after the general words, so the prefix is fixed and the
        // part after it is searched for the decoder's own wording.
        EXPECT_EQ(expected.rfind("the data is damaged (", 0), 0u) << expected;
        EXPECT_NE(expected.find(cut.words), std::string::npos) << expected;

        // The test runs the decoder through this handle first, and the words are then asked for
        // the failure it has just met.
        ASSERT_EQ(quillon_archive_test_entry(archive, 0), QUILLON_DATA_FAILED);
        const char* words = nullptr;
        ASSERT_EQ(quillon_archive_result_text(archive, 0, QUILLON_DATA_FAILED, &words), QUILLON_OK);
        EXPECT_EQ(words, expected);
        quillon_report* tested = nullptr;
        EXPECT_EQ(quillon_archive_test_all(archive, nullptr, nullptr, &tested), QUILLON_INCOMPLETE);
        // at(0) throws if the report has no item, which fails the test plainly where an index
        // would read past the end.
        EXPECT_EQ(take(tested).messages.at(0), expected);
        quillon_archive_close(archive);
    }
}

TEST_F(CInterfaceTest, ArchiveInMemoryIsReadAndUnpacked) {
    ASSERT_EQ(pack(nullptr), QUILLON_OK);
    const Bytes bytes = read_bytes(archive_);
    quillon_archive* archive = nullptr;
    ASSERT_EQ(quillon_archive_open_memory(bytes.data(), bytes.size(), nullptr, &archive), QUILLON_OK);
    const Bytes expected = read_bytes(site_ / "index.html");
    std::uint64_t length = 0;
    Bytes buffer(expected.size());
    // Index 1 is site/index.html, and the buffer is exactly as long as the file: no spare byte is
    // needed.
    ASSERT_EQ(quillon_archive_read_entry_to_memory(archive, 1, buffer.data(), buffer.size(), &length), QUILLON_OK);
    EXPECT_EQ(length, expected.size());
    EXPECT_EQ(buffer, expected);
    // One byte too few is refused, but length still gives the size needed, so a host can ask first
    // and allocate afterwards.
    EXPECT_EQ(quillon_archive_read_entry_to_memory(archive, 1, buffer.data(), buffer.size() - 1, &length),
              QUILLON_BUFFER_TOO_SMALL);
    EXPECT_EQ(length, expected.size());
    // A folder entry has no data, so a null buffer of no length is enough and the read succeeds.
    EXPECT_EQ(quillon_archive_read_entry_to_memory(archive, 0, nullptr, 0, &length), QUILLON_OK);
    EXPECT_EQ(length, 0u);

    // To a callback, which may stop the read.
    Bytes streamed;
    // The data may come in several pieces, so each is appended. A lambda that captures nothing
    // converts to the function pointer, and the target buffer comes in as the context.
    auto collect = [](void* context, const void* data, uint32_t size) -> int32_t {
        auto* out = static_cast<Bytes*>(context);
        out->insert(out->end(), static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
        return QUILLON_CONTINUE;
    };
    ASSERT_EQ(quillon_archive_read_entry(archive, 1, collect, &streamed), QUILLON_OK);
    EXPECT_EQ(streamed, expected);
    auto refuse = [](void*, const void*, uint32_t) -> int32_t { return QUILLON_STOP; };
    EXPECT_EQ(quillon_archive_read_entry(archive, 1, refuse, nullptr), QUILLON_CANCELLED);
    quillon_archive_close(archive);

    quillon_report* report = nullptr;
    ASSERT_EQ(quillon_unpack_memory(bytes.data(), bytes.size(), u8(destination_).c_str(), nullptr, &report),
              QUILLON_OK);
    EXPECT_EQ(take(report).top_level_name, "site");
    EXPECT_EQ(read_bytes(destination_ / "site" / "css" / "main.css"), read_bytes(site_ / "css" / "main.css"));
    const Bytes junk = bytes_of("no archive here");
    EXPECT_EQ(quillon_archive_open_memory(junk.data(), junk.size(), nullptr, &archive), QUILLON_CANNOT_OPEN);
}

// A download cut before its central directory: refused as it is, unpacked from its local
// headers when salvage is asked for.
TEST_F(CInterfaceTest, SalvageUnpacksACutArchive) {
    ASSERT_EQ(pack(nullptr), QUILLON_OK);
    const Bytes whole = read_bytes(archive_);
    ASSERT_GT(whole.size(), 100u);
    // The end record takes 22 bytes and the four central records more than 200, so cutting 100
    // bytes ends the file inside the central directory. The entries' local headers and data come
    // earlier and are whole.
    write_bytes(archive_, Bytes(whole.begin(), whole.end() - 100));
    EXPECT_EQ(unpack(nullptr), QUILLON_CANNOT_OPEN);
    quillon_unpack_options options = unpack_options();
    options.flags = QUILLON_UNPACK_SALVAGE;
    ReportView report;
    // A salvaged unpack is never a plain success: the result stays incomplete, with an item for
    // the archive itself, even if the files came out well.
    EXPECT_EQ(unpack(&options, &report), QUILLON_INCOMPLETE);
    EXPECT_GE(report.summary.entries_done, 2u);
    EXPECT_EQ(read_bytes(destination_ / "site" / "index.html"), read_bytes(site_ / "index.html"));
    ASSERT_FALSE(report.items.empty());
    EXPECT_EQ(report.items[0].result, QUILLON_SALVAGED);
    EXPECT_EQ(report.paths[0], u8(archive_));
    EXPECT_EQ(report.messages[0], quillon_result_text(QUILLON_SALVAGED));
    // A flag bit the library does not know is refused, not ignored.
    options.flags = 0x80;
    EXPECT_EQ(unpack(&options), QUILLON_INVALID_ARGUMENT);
}

// An archive whose comment was cut short opens and unpacks whole, as every peer does, and says
// so: a report item for the unpack, a flag for the open archive.
TEST_F(CInterfaceTest, CommentCutShortIsReadWithAWarning) {
    ASSERT_EQ(pack(nullptr), QUILLON_OK);
    quillon_report* set = nullptr;
    ASSERT_EQ(quillon_set_comment(u8(archive_).c_str(), "a comment the download lost the end of", &set), QUILLON_OK);
    quillon_report_free(set);
    const Bytes whole = read_bytes(archive_);
    // The comment has 38 bytes and is the last thing in the archive, so cutting 9 leaves 29 of
    // them. The end record still announces 38, which is how the loss can be noticed.
    write_bytes(archive_, Bytes(whole.begin(), whole.end() - 9));
    ReportView report;
    // The warning alone makes the result incomplete: the four entries, site/ included, were
    // unpacked.
    EXPECT_EQ(unpack(nullptr, &report), QUILLON_INCOMPLETE);
    EXPECT_EQ(report.summary.entries_done, 4u);
    EXPECT_EQ(read_bytes(destination_ / "site" / "index.html"), read_bytes(site_ / "index.html"));
    ASSERT_EQ(report.items.size(), 1u);
    EXPECT_EQ(report.items[0].result, QUILLON_COMMENT_CUT);
    EXPECT_EQ(report.paths[0], u8(archive_));
    EXPECT_EQ(report.messages[0], quillon_result_text(QUILLON_COMMENT_CUT));

    quillon_archive* archive = nullptr;
    ASSERT_EQ(quillon_archive_open(u8(archive_).c_str(), nullptr, &archive), QUILLON_OK);
    quillon_archive_info info{};
    info.size = sizeof info;
    ASSERT_EQ(quillon_archive_get_info(archive, &info), QUILLON_OK);
    EXPECT_EQ(info.flags, QUILLON_ARCHIVE_COMMENT_CUT);
    quillon_archive_close(archive);
}

// Open options: salvage for reading, and the system's reason when the file cannot be opened.
TEST_F(CInterfaceTest, OpenOptionsSalvageAndGiveTheReason) {
    ASSERT_EQ(pack(nullptr), QUILLON_OK);
    const auto info_of = [](const quillon_archive* archive) {
        quillon_archive_info info{};
        info.size = sizeof info;
        EXPECT_EQ(quillon_archive_get_info(archive, &info), QUILLON_OK);
        return info;
    };
    quillon_open_options options;
    ASSERT_EQ(quillon_open_options_init(&options), QUILLON_OK);
    quillon_archive* archive = nullptr;
    // The variable starts with a value that is neither 0 nor an expected error, so the 0 after a
    // successful open shows that the library wrote it.
    std::uint32_t error = 77;
    ASSERT_EQ(quillon_archive_open_with(u8(archive_).c_str(), &options, &archive, &error), QUILLON_OK);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(info_of(archive).flags, 0u);
    EXPECT_EQ(info_of(archive).entry_count, 4u);
    quillon_archive_close(archive);

    const Bytes whole = read_bytes(archive_);
    write_bytes(archive_, Bytes(whole.begin(), whole.end() - 100));
    EXPECT_EQ(quillon_archive_open_with(u8(archive_).c_str(), nullptr, &archive, &error), QUILLON_CANNOT_OPEN);
    EXPECT_EQ(error, 0u) << "the file opened: the system has no reason to give";
    options.flags = QUILLON_OPEN_SALVAGE;
    ASSERT_EQ(quillon_archive_open_with(u8(archive_).c_str(), &options, &archive, nullptr), QUILLON_OK);
    EXPECT_EQ(info_of(archive).flags, QUILLON_ARCHIVE_SALVAGED);
    // The cut took only part of the directory, so the local headers still give all four entries.
    EXPECT_EQ(info_of(archive).entry_count, 4u);
    EXPECT_EQ(quillon_archive_test_entry(archive, 1), QUILLON_OK);
    quillon_archive_close(archive);
    const Bytes cut = read_bytes(archive_);
    // The variant for memory takes no pointer for a system error, as no file is opened.
    ASSERT_EQ(quillon_archive_open_memory_with(cut.data(), cut.size(), &options, &archive), QUILLON_OK);
    EXPECT_EQ(info_of(archive).flags, QUILLON_ARCHIVE_SALVAGED);
    quillon_archive_close(archive);

    EXPECT_EQ(quillon_archive_open_with(u8(dir_.path() / "none.zip").c_str(), nullptr, &archive, &error),
              QUILLON_CANNOT_OPEN);
    EXPECT_EQ(error, platform::ERROR_FILE_NOT_FOUND);
    options.flags = 0x80;
    EXPECT_EQ(quillon_archive_open_with(u8(archive_).c_str(), &options, &archive, nullptr), QUILLON_INVALID_ARGUMENT);
    options = quillon_open_options{};
    options.size = 4;
    EXPECT_EQ(quillon_archive_open_with(u8(archive_).c_str(), &options, &archive, nullptr), QUILLON_INVALID_ARGUMENT);
    // The variable last held the handle closed above, so a null here shows that a failed open
    // clears it and leaves no stale handle to the host.
    EXPECT_EQ(archive, nullptr);
}

TEST_F(CInterfaceTest, MethodNames) {
    // An unknown method, 77 here, is no error: the call succeeds and gives an empty name.
    const std::vector<std::pair<std::uint32_t, std::string>> cases = {{0, "stored"}, {8, "deflated"}, {12, "bzip2"},
                                                                      {14, "LZMA"},  {99, "AES"},     {77, ""}};
    for (const auto& [method, expected] : cases) {
        const char* name = nullptr;
        ASSERT_EQ(quillon_method_name(method, &name), QUILLON_OK);
        EXPECT_EQ(name, expected) << method;
    }
    EXPECT_EQ(quillon_method_name(0, nullptr), QUILLON_INVALID_ARGUMENT);
}

TEST_F(CInterfaceTest, PathMatchesAsThePatternsDo) {
    // Names are matched from their own start, top folder included, so "/css" does not match
    // site/css/main.css. When packing, a leading slash counts from the packed folder instead. A
    // pattern that names a folder also takes what lies below it, a trailing slash asks for a
    // folder, which a name shows by its own trailing slash, and an empty pattern matches nothing.
    const struct {
        const char* pattern;
        const char* name;
        int32_t matches;
    } cases[] = {
        {"site/css", "site/css/main.css", 1},
        {"*.css", "site/css/main.css", 1},
        {"css", "site/css/main.css", 1},
        {"site/**/main.css", "site/css/main.css", 1},
        {"/css", "site/css/main.css", 0},
        {"logs/", "site/logs", 0},
        {"logs/", "site/logs/", 1},
        {"site/index.html", "site/index.htm", 0},
        {"", "site/x", 0},
    };
    for (const auto& test : cases) {
        // Neither answer is -1, so a 0 must have been written by the library.
        int32_t matches = -1;
        ASSERT_EQ(quillon_path_matches(test.pattern, test.name, &matches), QUILLON_OK);
        EXPECT_EQ(matches, test.matches) << test.pattern << " " << test.name;
    }
    int32_t matches = 0;
    EXPECT_EQ(quillon_path_matches(nullptr, "x", &matches), QUILLON_INVALID_ARGUMENT);
    EXPECT_EQ(quillon_path_matches("x", "x", nullptr), QUILLON_INVALID_ARGUMENT);
}

// Include patterns that match nothing are named, and the others still unpack.
TEST_F(CInterfaceTest, PatternsThatMatchNothingAreReported) {
    ASSERT_EQ(pack(nullptr), QUILLON_OK);
    quillon_unpack_options options = unpack_options();
    const char* patterns[] = {"site/css", "nothing*", "site/index.html", "css/missing.css"};
    options.include_patterns = patterns;
    options.include_count = 4;
    ReportView report;
    ASSERT_EQ(unpack(&options, &report), QUILLON_INCOMPLETE);
    // site/css brings main.css and site/index.html brings itself. The folder entry site/ matches
    // no pattern and is not counted.
    EXPECT_EQ(report.summary.entries_done, 2u);
    ASSERT_EQ(report.items.size(), 2u);
    EXPECT_EQ(report.items[0].result, QUILLON_NO_MATCH);
    // The item's entry name holds the pattern that found nothing, in the order the patterns were
    // given.
    EXPECT_EQ(report.names[0], "nothing*");
    EXPECT_EQ(report.names[1], "css/missing.css");
    EXPECT_EQ(report.messages[1], "no entry matches this name or pattern");
    EXPECT_TRUE(fs::exists(destination_ / "site" / "css" / "main.css"));
    EXPECT_TRUE(fs::exists(destination_ / "site" / "index.html"));
    EXPECT_FALSE(fs::exists(destination_ / "site" / "project.json"));
}

// What is in the way is named: a folder where the archive or a file is to go, a file where a
// folder of an entry's path is to go.
TEST_F(CInterfaceTest, ReportsNameWhatIsInTheWay) {
    ASSERT_EQ(pack(nullptr), QUILLON_OK);
    // A folder takes the place of the file index.html, and a file takes the place of the folder
    // css. The unpack must leave both and go on.
    fs::create_directories(destination_ / "site" / "index.html");
    write_text(destination_ / "site" / "css", "a file where a folder goes");
    ReportView report;
    ASSERT_EQ(unpack(nullptr, &report), QUILLON_INCOMPLETE);
    ASSERT_EQ(report.items.size(), 2u);
    EXPECT_EQ(report.names[0], "site/index.html");
    EXPECT_EQ(report.items[0].system_error, platform::ERROR_DIRECTORY_NOT_SUPPORTED);
    EXPECT_EQ(report.messages[0], "cannot open or create the file: a folder of that name is in the way");
    EXPECT_EQ(report.names[1], "site/css/main.css");
    EXPECT_EQ(report.items[1].system_error, platform::ERROR_DIRECTORY);
    EXPECT_EQ(report.messages[1], "cannot open or create the file: a file is in the way of a folder on its path");

    const fs::path earlier_destination = destination_;
    archive_ = earlier_destination;  // a folder
    EXPECT_EQ(pack(nullptr, &report), QUILLON_CANNOT_OPEN);
    ASSERT_EQ(report.items.size(), 1u);
    EXPECT_EQ(report.items[0].system_error, platform::ERROR_DIRECTORY_NOT_SUPPORTED);
    EXPECT_EQ(report.messages[0], "cannot open or create the file: a folder of that name is in the way");
    // The pack writes beside the archive under this suffix first, and nothing of that name may
    // stay behind when the archive's place is taken.
    EXPECT_FALSE(fs::exists(earlier_destination.string() + ".quillon-partial"));
}

TEST_F(CInterfaceTest, SelectedEntriesAloneAreUnpacked) {
    ASSERT_EQ(pack(nullptr), QUILLON_OK);
    quillon_unpack_options options = unpack_options();
    const char* patterns[] = {"css/", "*.json"};
    options.include_patterns = patterns;
    options.include_count = 2;
    // Entries passed over by the patterns do not make the result incomplete, since each pattern
    // matched something.
    ASSERT_EQ(unpack(&options), QUILLON_OK);
    EXPECT_TRUE(fs::exists(destination_ / "site" / "css" / "main.css"));
    EXPECT_TRUE(fs::exists(destination_ / "site" / "project.json"));
    EXPECT_FALSE(fs::exists(destination_ / "site" / "index.html"));

    fs::remove_all(destination_);
    // Made anew so that the patterns above no longer apply and the callback alone decides.
    options = unpack_options();
    options.select = [](void*, const quillon_entry* entry) -> int32_t {
        return std::string(entry->name).ends_with(".html") ? 1 : 0;
    };
    ReportView report;
    ASSERT_EQ(unpack(&options, &report), QUILLON_OK);
    EXPECT_EQ(report.summary.entries_done, 1u);
    // The callback is asked about folder entries too: site/, project.json and main.css are left
    // out, which makes 3 of 4.
    EXPECT_EQ(report.summary.left_out, 3u);
    // The top-level name comes from the file that was written, although the folder entry site/ was
    // not selected.
    EXPECT_EQ(report.top_level_name, "site");
    EXPECT_TRUE(fs::exists(destination_ / "site" / "index.html"));
    EXPECT_FALSE(fs::exists(destination_ / "site" / "project.json"));
}

TEST_F(CInterfaceTest, OverwritePolicies) {
    ASSERT_EQ(pack(nullptr), QUILLON_OK);
    const fs::path index = destination_ / "site" / "index.html";
    const fs::path css = destination_ / "site" / "css" / "main.css";
    const auto edit_both = [&] {
        write_text(index, "edited");
        write_text(css, "edited");
    };

    edit_both();
    // With default options an existing file is replaced without a question.
    EXPECT_EQ(unpack(nullptr), QUILLON_OK);
    EXPECT_EQ(read_bytes(index), read_bytes(site_ / "index.html"));

    edit_both();
    quillon_unpack_options options = unpack_options();
    options.overwrite = QUILLON_OVERWRITE_KEEP;
    ReportView report;
    EXPECT_EQ(unpack(&options, &report), QUILLON_INCOMPLETE);
    EXPECT_EQ(read_bytes(index), bytes_of("edited"));
    // The unpack above also wrote project.json, so three files exist and each gets an item. The
    // existing folder site/ gets none.
    ASSERT_EQ(report.items.size(), 3u);
    EXPECT_EQ(report.items[0].result, QUILLON_KEPT);
    EXPECT_EQ(report.names[0], "site/index.html");
    EXPECT_EQ(report.messages[0], "kept: a file of that name exists");

    // Ask: keep index.html, replace main.css.
    edit_both();
    std::vector<std::string> asked;
    options.overwrite = QUILLON_OVERWRITE_ASK;
    options.ask_overwrite_context = &asked;
    // Called for each file that already exists, with the path it would be written to and its
    // entry. The EXPECT shows that path and entry belong together.
    options.ask_overwrite = [](void* context, const char* path, const quillon_entry* entry) -> int32_t {
        static_cast<std::vector<std::string>*>(context)->push_back(entry->name);
        EXPECT_NE(std::string(path).find(entry->name), std::string::npos);
        return std::string(entry->name) == "site/index.html" ? QUILLON_KEEP : QUILLON_REPLACE;
    };
    EXPECT_EQ(unpack(&options), QUILLON_INCOMPLETE);
    // Questions come in the archive's order, and project.json is asked about as well because it is
    // still there from the first unpack.
    EXPECT_EQ(asked, (std::vector<std::string>{"site/index.html", "site/project.json", "site/css/main.css"}));
    EXPECT_EQ(read_bytes(index), bytes_of("edited"));
    EXPECT_EQ(read_bytes(css), read_bytes(site_ / "css" / "main.css"));

    // Keep and stop: nothing after the first existing file is written.
    edit_both();
    // The first question, for index.html, already gets this answer, so main.css keeps its edited
    // text and the run counts as cancelled.
    options.ask_overwrite = [](void*, const char*, const quillon_entry*) -> int32_t { return QUILLON_KEEP_AND_STOP; };
    EXPECT_EQ(unpack(&options), QUILLON_CANCELLED);
    EXPECT_EQ(read_bytes(css), bytes_of("edited"));
}

// A wrong or missing password shows as QUILLON_BAD_PASSWORD, or as damaged data of an encrypted
// entry; nothing else calls for one.
TEST_F(CInterfaceTest, ResultsThatMayNeedAPasswordAreToldApart) {
    struct Case {
        quillon_result result;
        std::uint32_t entry_flags;
        std::int32_t needs_password;
    };
    // BAD_PASSWORD is enough by itself, whatever the flags say. DATA_FAILED needs the encrypted
    // flag as well, and no other result asks for a password even for an encrypted entry.
    const Case cases[] = {
        {QUILLON_BAD_PASSWORD, QUILLON_ENTRY_ENCRYPTED, 1},
        {QUILLON_BAD_PASSWORD, 0, 1},
        {QUILLON_DATA_FAILED, QUILLON_ENTRY_ENCRYPTED | QUILLON_ENTRY_READABLE, 1},
        {QUILLON_DATA_FAILED, QUILLON_ENTRY_READABLE, 0},
        {QUILLON_UNSUPPORTED, QUILLON_ENTRY_ENCRYPTED, 0},
        {QUILLON_OK, QUILLON_ENTRY_ENCRYPTED, 0},
        {QUILLON_CANNOT_OPEN, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.result << " flags " << c.entry_flags);
        EXPECT_EQ(quillon_result_needs_password(c.result, c.entry_flags), c.needs_password);
    }
}

// A destination of quillon_max_destination_length() units is taken; one unit more is refused
// before anything is made.
TEST_F(CInterfaceTest, DestinationsUpToTheLongestAreTaken) {
    ASSERT_EQ(pack(nullptr), QUILLON_OK);
    const std::uint32_t longest = quillon_max_destination_length();
    const std::string base = u8(dir_.path() / "d");
    // Keeps the subtraction below, which is unsigned, from wrapping, and leaves room for a
    // relative path of at least two characters.
    ASSERT_LT(base.size() + 2, longest);
    // The longer one comes first: it must make nothing, and the check for the folder d would mean
    // nothing once the allowed length had been tried.
    for (const std::uint32_t length : {longest + 1, longest}) {
        SCOPED_TRACE(length);
        // The relative path fills what is left after base and one slash: base.size() + 1 + (length
        // - base.size() - 1) = length.
        const std::string destination = base + "/" + test::long_relative_path(length - base.size() - 1, 'x');
        ASSERT_EQ(destination.size(), length);
        quillon_report* report = nullptr;
        const quillon_result result = quillon_unpack(u8(archive_).c_str(), destination.c_str(), nullptr, &report);
        quillon_report_free(report);
        if (length == longest) {
            // Success is not demanded: a path at the limit may leave the system too little room
            // for the entries below it. It must just not be refused as an argument.
            EXPECT_NE(result, QUILLON_INVALID_ARGUMENT);
        } else {
            EXPECT_EQ(result, QUILLON_INVALID_ARGUMENT);
            EXPECT_FALSE(fs::exists(dir_.path() / "d"));
        }
    }
}

TEST_F(CInterfaceTest, ResultWordsAreTheToolsWords) {
    EXPECT_STREQ(quillon_result_text(QUILLON_OK), "done");
    EXPECT_STREQ(quillon_result_text(QUILLON_BAD_ENTRY), "the entry's directory record or local header is damaged");
    EXPECT_STREQ(quillon_result_text(QUILLON_CANCELLED), "cancelled");
    // A code the library does not know still gets a text and not a null pointer, so a host can
    // print the answer unchecked.
    EXPECT_STREQ(quillon_result_text(0x7777u), "failed with an unknown result code");
}

}  // namespace
}  // namespace quillon::test

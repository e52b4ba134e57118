// The header-only C++ layer over the C interface: the same operations with lambdas, RAII
// archives and a Report, exceptions where the header says, and an exception thrown by a
// callback carried out of the C call that it cancelled.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "capi/capi_support.h"
#include "quillon/quillon.hpp"

namespace quillon::test {
namespace {

// The members are initialised in the order they are declared, so dir_ has to stay first: the other
// three are built from its path, and make_project already writes the files of site/ there.
// archive_ and destination_ are only names at this point; each test creates what it needs below
// them.
class CppInterfaceTest : public testing::Test {
protected:
    TempDir dir_;
    fs::path site_ = make_project(dir_.path());
    fs::path archive_ = dir_.path() / "site.zip";
    fs::path destination_ = dir_.path() / "out";
};

TEST_F(CppInterfaceTest, PackListReadAndUnpack) {
    Quillon::PackOptions options;
    // The pattern has no folder part and still matches css/main.css one level down. With its only
    // file left out, the css folder leaves no trace in the archive either, as the list of names
    // below shows.
    options.exclude = {"*.css"};
    std::uint64_t calls = 0;
    options.progress = [&](const Quillon::Progress&) {
        ++calls;
        return true;
    };
    const Quillon::Report packed = Quillon::pack(site_, archive_, options);
    ASSERT_TRUE(packed.ok()) << packed.message;
    // Packing counts the two files here and not the entry for the folder "site/", although the
    // archive lists three entries.
    EXPECT_EQ(packed.entries_done, 2u);
    // More calls than files: progress is reported more often than once for each file.
    EXPECT_GT(calls, 2u);

    const Quillon::Archive archive = Quillon::Archive::open(archive_);
    std::vector<std::string> names;
    for (const Quillon::Entry& entry : archive.entries()) names.push_back(entry.name);
    // The top folder comes first, so index 0 is the folder and index 1 is index.html; the checks
    // below rely on these positions.
    EXPECT_EQ(names, (std::vector<std::string>{"site/", "site/index.html", "site/project.json"}));
    EXPECT_TRUE(archive.entry(0).folder);
    EXPECT_TRUE(archive.entry(1).modified_time.has_value());
    const std::vector<std::uint8_t> page = archive.read(1);
    EXPECT_EQ(Bytes(page.begin(), page.end()), read_bytes(site_ / "index.html"));
    EXPECT_EQ(archive.test(1), QUILLON_OK);
    EXPECT_TRUE(archive.test_all().ok());

    Quillon::UnpackOptions unpacking;
    unpacking.select = [](const Quillon::Entry& entry) { return entry.name != "site/project.json"; };
    const Quillon::Report unpacked = Quillon::unpack(archive_, destination_, unpacking);
    // An entry that select turns down does not count as a failure, so the report is still ok.
    ASSERT_TRUE(unpacked.ok());
    EXPECT_EQ(unpacked.top_level_name, "site");
    EXPECT_TRUE(fs::exists(destination_ / "site" / "index.html"));
    EXPECT_FALSE(fs::exists(destination_ / "site" / "project.json"));
}

TEST_F(CppInterfaceTest, FailuresComeAsReportsOrErrorsAsTheHeaderSays) {
    fs::remove(site_ / "project.json");
    // A refused pack returns a Report and does not throw by itself; the caller chooses to turn it
    // into an Error with throw_if_failed.
    const Quillon::Report refused = Quillon::pack(site_, archive_);
    EXPECT_EQ(refused.result, QUILLON_NOT_A_PROJECT);
    try {
        refused.throw_if_failed();
        ADD_FAILURE() << "no error thrown";
    } catch (const Quillon::Error& error) {
        EXPECT_EQ(error.result(), QUILLON_NOT_A_PROJECT);
        EXPECT_STREQ(error.what(), "not a project folder: it holds no readable project.json");
    }

    try {
        // Opening returns an Archive and has no Report to carry a failure, so it throws directly.
        Quillon::Archive::open(dir_.path() / "none.zip");
        ADD_FAILURE() << "no error thrown";
    } catch (const Quillon::Error& error) {
        EXPECT_EQ(error.result(), QUILLON_CANNOT_OPEN);
    }

    Quillon::PackOptions bad;
    bad.fixed_time = 5;
    // The project is still missing its project.json, which alone would come back as a Report. That
    // an Error is thrown here therefore comes from the rejected fixed_time.
    EXPECT_THROW(Quillon::pack(site_, archive_, bad), Quillon::Error);
}

TEST_F(CppInterfaceTest, AnExceptionFromACallbackCancelsAndComesOut) {
    Quillon::PackOptions options;
    options.require_project = true;
    options.progress = [](const Quillon::Progress& progress) -> bool {
        // Throwing after the first of three files stops the pack midway, with the C call still on
        // the stack between this lambda and the test.
        if (progress.entries_done == 1) throw std::runtime_error("host gave up");
        return true;
    };
    EXPECT_THROW(
        {
            try {
                // EXPECT_THROW checks only the type. The inner handler checks the text too, which
                // shows that the callback's own exception came out, and then rethrows it for the
                // outer check.
                Quillon::pack(site_, archive_, options);
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "host gave up");
                throw;
            }
        },
        std::runtime_error);

    ASSERT_TRUE(Quillon::pack(site_, archive_).ok());
    const Quillon::Archive archive = Quillon::Archive::open(archive_);
    EXPECT_THROW(archive.read_to(1, [](const void*, std::size_t) -> bool { throw std::logic_error("sink"); }),
                 std::logic_error);
    // A sink that returns false leaves no exception to carry out, so the cancelled read is
    // reported as the layer's own Error.
    EXPECT_THROW(archive.read_to(1, [](const void*, std::size_t) { return false; }), Quillon::Error);
}

TEST_F(CppInterfaceTest, MemoryArchivesAndOverwriteQuestions) {
    ASSERT_TRUE(Quillon::pack(site_, archive_).ok());
    const Bytes bytes = read_bytes(archive_);
    const Quillon::Archive archive = Quillon::Archive::open_memory(bytes.data(), bytes.size());
    // Three files and the top folder; css/ has no entry of its own.
    EXPECT_EQ(archive.size(), 4u);

    // The first unpack fills the destination, so the second one meets an existing copy of every
    // file and has something to ask about.
    ASSERT_TRUE(Quillon::unpack_memory(bytes.data(), bytes.size(), destination_).ok());
    write_text(destination_ / "site" / "index.html", "edited");
    Quillon::UnpackOptions options;
    options.overwrite = Quillon::Overwrite::Ask;
    std::vector<std::string> asked;
    options.ask_overwrite = [&](std::string_view, const Quillon::Entry& entry) {
        asked.push_back(entry.name);
        return entry.name == "site/index.html" ? Quillon::OverwriteAnswer::Keep : Quillon::OverwriteAnswer::Replace;
    };
    const Quillon::Report report = Quillon::unpack_memory(bytes.data(), bytes.size(), destination_, options);
    // One kept file is enough to make the whole result incomplete, yet only that file is listed:
    // the replaced ones leave no item.
    EXPECT_EQ(report.result, QUILLON_INCOMPLETE);
    ASSERT_EQ(report.items.size(), 1u);
    EXPECT_EQ(report.items[0].entry_name, "site/index.html");
    EXPECT_EQ(report.items[0].result, QUILLON_KEPT);
    // One question for each of the three files and none for the folder, which already exists as
    // well.
    EXPECT_EQ(asked.size(), 3u);
    EXPECT_EQ(read_bytes(destination_ / "site" / "index.html"), bytes_of("edited"));
}

TEST_F(CppInterfaceTest, SalvageMethodNamesAndEntryWords) {
    ASSERT_TRUE(Quillon::pack(site_, archive_).ok());
    const Bytes whole = read_bytes(archive_);
    // The last 60 bytes hold the end record and the tail of the central directory. The entries'
    // own headers and data lie before them and stay whole, so salvage can still find all four
    // entries.
    write_bytes(archive_, Bytes(whole.begin(), whole.end() - 60));
    EXPECT_THROW(Quillon::Archive::open(archive_), Quillon::Error);
    Quillon::OpenOptions options;
    try {
        Quillon::Archive::open(dir_.path() / "none.zip", options);
        ADD_FAILURE() << "no error thrown";
    } catch (const Quillon::Error& error) {
        EXPECT_EQ(error.result(), QUILLON_CANNOT_OPEN);
        EXPECT_EQ(error.system_error(), 2u);  // ERROR_FILE_NOT_FOUND
    }
    options.salvage = true;
    const Quillon::Archive archive = Quillon::Archive::open(archive_, options);
    EXPECT_TRUE(archive.salvaged());
    EXPECT_EQ(archive.size(), 4u);
    EXPECT_EQ(Quillon::method_name(archive.entry(1).method), "deflated");
    EXPECT_EQ(archive.result_text(1, QUILLON_DATA_FAILED), Quillon::result_text(QUILLON_DATA_FAILED));
    // With four entries the valid indexes are 0 to 3, so index 9 throws.
    EXPECT_THROW(archive.result_text(9, QUILLON_DATA_FAILED), Quillon::Error);

    Quillon::UnpackOptions unpacking;
    unpacking.salvage = true;
    const Quillon::Report report = Quillon::unpack(archive_, destination_, unpacking);
    ASSERT_FALSE(report.items.empty());
    // A salvaged entry is written and counted as done, but it is also listed as an item, so the
    // caller can tell it from one unpacked normally.
    EXPECT_EQ(report.items[0].result, QUILLON_SALVAGED);
    EXPECT_EQ(report.entries_done, 4u);
}

}  // namespace
}  // namespace quillon::test

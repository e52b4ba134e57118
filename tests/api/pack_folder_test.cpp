// Packing a project folder: when nothing is written, which entries an archive gets, that the
// archive never packs itself, and that it replaces an earlier file (or a link) only once it is
// complete.
#include <gtest/gtest.h>

#include <functional>
#include <iostream>

#include "api/pack_folder.h"
#include "api/site_fixture.h"
#include "platform/fault_injection.h"
#include "support/schedule_scope.h"
#include "writer/archive_inspection.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

class PackFolderTest : public testing::Test {
protected:
    void SetUp() override {
        site_ = dir_.path() / "site";
        test::write_text(site_ / "project.json", "{}");
        test::write_text(site_ / "index.html", "<html></html>");
        test::write_text(site_ / "css" / "main.css", "body {}");
        archive_ = dir_.path() / "site.zip";
    }
    // The folder in the generic form, with "/" between its parts.
    std::u16string folder() const { return site_.generic_u16string(); }
    std::int32_t pack(const std::u16string& folder_path) {
        return pack_folder(folder_path.c_str(), test::u16(archive_).c_str());
    }
    Names names() const {
        Names result;
        for (const auto& c : test::inspect_archive(test::read_bytes(archive_)).central) result.push_back(c.name);
        return result;
    }

    test::TempDir dir_;
    fs::path site_;
    fs::path archive_;
};

TEST_F(PackFolderTest, FolderEntryFirstThenFilesInWalkOrder) {
    EXPECT_EQ(pack(folder()), PACK_DONE);
    EXPECT_EQ(names(), (Names{"site/", "site/index.html", "site/project.json", "site/css/main.css"}));
    EXPECT_EQ(test::peer_failures(archive_), "");
}

TEST_F(PackFolderTest, FolderWithoutProjectJsonLeavesAnExistingArchiveUntouched) {
    fs::remove(site_ / "project.json");
    test::write_text(archive_, "an older archive");
    EXPECT_EQ(pack(folder()), PACK_NOT_A_PROJECT);
    EXPECT_EQ(test::read_bytes(archive_), test::bytes_of("an older archive"));
    const fs::path elsewhere = dir_.path() / "never.zip";
    EXPECT_EQ(pack_folder(folder().c_str(), test::u16(elsewhere).c_str()), PACK_NOT_A_PROJECT);
    EXPECT_FALSE(fs::exists(elsewhere));
}

TEST_F(PackFolderTest, ProjectJsonAloneGivesTwoEntries) {
    fs::remove(site_ / "index.html");
    fs::remove_all(site_ / "css");
    fs::create_directories(site_ / "empty" / "inner");
    EXPECT_EQ(pack(folder()), PACK_DONE);
    EXPECT_EQ(names(), (Names{"site/", "site/project.json"}));
}

// Neither the archive being written nor an earlier one of its name goes into the archive.
TEST_F(PackFolderTest, ArchiveInsideTheFolderIsNotPackedIntoItself) {
    archive_ = site_ / "site.zip";
    test::write_text(archive_, "an older archive");
    EXPECT_EQ(pack(folder()), PACK_DONE);
    EXPECT_EQ(names(), (Names{"site/", "site/index.html", "site/project.json", "site/css/main.css"}));
    EXPECT_EQ(test::peer_failures(archive_), "");
}

// Whether a temporary file of an archive is left in folder.
bool temporary_file_left(const fs::path& folder) {
    for (const fs::directory_entry& item : fs::directory_iterator(folder)) {
        if (item.path().filename().string().find(".quillon-partial") != std::string::npos) return true;
    }
    return false;
}

// Stops packing when asked the given time (counted from 1), and records how packing ended.
class StoppingObserver : public PackCaller {
public:
    explicit StoppingObserver(int stop_at = 0) : stop_at_(stop_at) {}
    void archive_created(bool) override {}
    void files_listed(std::size_t, bool) override {}
    bool include_file(const std::u16string&, const std::u16string&) override { return true; }
    void entry_added(const std::u16string&, const std::u16string&, ResultCode) override {}
    bool stop_requested() override { return ++asked_ == stop_at_; }
    void archive_closed(ResultCode result) override { closed = result; }
    int asked() const { return asked_; }
    ResultCode closed = RC_BAD_ENTRY;

private:
    int stop_at_;
    int asked_ = 0;
};

// Fails every call of one kind.
class FailingCalls : public platform::FaultSchedule {
public:
    explicit FailingCalls(platform::FileCall call) : call_(call) {}
    platform::FaultEffect before_call(platform::FileCall call, const char16_t*) override {
        return call == call_ ? platform::FaultEffect::Fail : platform::FaultEffect::None;
    }

private:
    platform::FileCall call_;
};

// While packing runs, the archive's name still holds the earlier archive and the new one grows
// under a temporary name beside it; the replacement comes at the end, in one step.
TEST_F(PackFolderTest, ArchiveIsReplacedOnlyOnceComplete) {
    test::write_text(archive_, "an older archive");
    bool looked = false;
    class Watching : public StoppingObserver {
    public:
        std::function<void()> look;
        bool include_file(const std::u16string&, const std::u16string&) override {
            look();
            return true;
        }
    } observer;
    observer.look = [&] {
        looked = true;
        EXPECT_EQ(test::read_bytes(archive_), test::bytes_of("an older archive"));
        EXPECT_TRUE(temporary_file_left(dir_.path()));
    };
    EXPECT_EQ(pack_folder(folder().c_str(), test::u16(archive_).c_str(), &observer), PACK_DONE);
    EXPECT_TRUE(looked);
    EXPECT_EQ(observer.closed, RC_OK);
    EXPECT_EQ(names(), (Names{"site/", "site/index.html", "site/project.json", "site/css/main.css"}));
    EXPECT_FALSE(temporary_file_left(dir_.path()));
}

// A failed write of the archive, a failed replacement and a stop each leave the earlier archive
// as it was, remove the temporary file and answer that nothing was written.
TEST_F(PackFolderTest, FailureOrStopKeepsTheEarlierArchive) {
    struct Case {
        const char* label;
        platform::FileCall failing;  // Open: nothing fails
        int stop_at;                 // 0: never stops
        ResultCode expected;
    };
    const Case cases[] = {
        {"write fails", platform::FileCall::Write, 0, RC_WRITE_FAILED},
        {"replace fails", platform::FileCall::Replace, 0, RC_WRITE_FAILED},
        {"stop before the folder entry", platform::FileCall::Open, 1, RC_CANCELLED},
        {"stop after the folder entry", platform::FileCall::Open, 2, RC_CANCELLED},
        {"stop after the last file", platform::FileCall::Open, 5, RC_CANCELLED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        test::write_text(archive_, "an older archive");
        StoppingObserver observer(c.stop_at);
        FailingCalls failing(c.failing);
        {
            test::ScheduleScope scope(c.failing == platform::FileCall::Open ? nullptr : &failing);
            EXPECT_EQ(pack_folder(folder().c_str(), test::u16(archive_).c_str(), &observer), PACK_NOT_WRITTEN);
        }
        EXPECT_EQ(observer.closed, c.expected);
        EXPECT_EQ(test::read_bytes(archive_), test::bytes_of("an older archive"));
        EXPECT_FALSE(temporary_file_left(dir_.path()));
    }
}

// A link at a temporary name, which may lead to someone else's file, is never opened nor
// removed: the temporary file takes the next free name.
TEST_F(PackFolderTest, LinkAtATemporaryNameIsNeverOpened) {
    const fs::path taken = dir_.path() / "site.zip.quillon-partial";
    const fs::path victim = dir_.path() / "victim.txt";
    test::write_text(victim, "not to be written");
    std::error_code error;
    fs::create_symlink(victim, taken, error);
    if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
    EXPECT_EQ(pack(folder()), PACK_DONE);
    EXPECT_EQ(names(), (Names{"site/", "site/index.html", "site/project.json", "site/css/main.css"}));
    EXPECT_EQ(test::read_bytes(victim), test::bytes_of("not to be written"));
    EXPECT_TRUE(fs::is_symlink(taken));
    EXPECT_FALSE(fs::exists(dir_.path() / "site.zip.quillon-partial-2"));
}

// Temporary files that a killed pack left are removed by the next pack of that archive; one
// that a live pack holds (here this process, as another would) is left to it.
TEST_F(PackFolderTest, AbandonedTemporariesAreRemovedAndHeldOnesKept) {
    for (const char* suffix : {"", "-2", "-5"}) {
        test::write_text(dir_.path() / ("site.zip.quillon-partial" + std::string(suffix)), "abandoned");
    }
    const std::u16string held_path = test::u16(dir_.path() / "site.zip.quillon-partial-2");
    const platform::FileHandle held = platform::open_file(held_path.c_str(), platform::GENERIC_WRITE,
                                                          platform::FILE_SHARE_NONE, platform::OPEN_EXISTING, 0);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(pack(folder()), PACK_DONE);
    platform::close_file(held);
    EXPECT_EQ(names(), (Names{"site/", "site/index.html", "site/project.json", "site/css/main.css"}));
    std::vector<std::string> left;
    for (const fs::directory_entry& item : fs::directory_iterator(dir_.path())) {
        const std::string name = item.path().filename().string();
        if (name.find(".quillon-partial") != std::string::npos) left.push_back(name);
    }
    EXPECT_EQ(left, std::vector<std::string>{"site.zip.quillon-partial-2"});
}

// A symbolic or hard link planted at the archive path is replaced by the archive; the file it
// leads to is never written.
TEST_F(PackFolderTest, LinkAtTheArchivePathIsReplacedNotWrittenThrough) {
    const fs::path target = dir_.path() / "target.txt";
    for (const bool symbolic : {true, false}) {
        SCOPED_TRACE(symbolic ? "symbolic link" : "hard link");
        fs::remove(archive_);
        test::write_text(target, "the link's target");
        std::error_code error;
        if (symbolic) {
            fs::create_symlink(target, archive_, error);
        } else {
            fs::create_hard_link(target, archive_, error);
        }
        if (error) {
            std::cout << "no " << (symbolic ? "symbolic" : "hard") << " links here: " << error.message() << "\n";
            continue;
        }
        EXPECT_EQ(pack(folder()), PACK_DONE);
        EXPECT_FALSE(fs::is_symlink(archive_));
        EXPECT_EQ(fs::hard_link_count(archive_), 1u);
        EXPECT_EQ(test::read_bytes(target), test::bytes_of("the link's target"));
        EXPECT_EQ(names(), (Names{"site/", "site/index.html", "site/project.json", "site/css/main.css"}));
    }
}

// Wherever no archive can be made, the answer says so and nothing appears, not even a
// temporary file beside the path (an empty path would give one named by the suffix alone).
TEST_F(PackFolderTest, ArchiveThatCannotBeCreatedAnswersNotWritten) {
    fs::create_directories(dir_.path() / "a-folder");
    const std::u16string base = dir_.path().generic_u16string();
    const std::pair<const char*, std::u16string> cases[] = {
        {"its folder is missing", base + u"/missing/site.zip"},
        {"a folder is in the way", base + u"/a-folder"},
        {"it ends with a separator", base + u"/a-folder/"},
        {"it is empty", u""},
    };
    const fs::path previous = fs::current_path();
    fs::current_path(dir_.path());  // where an empty path's temporary file would land
    for (const auto& [label, path] : cases) {
        SCOPED_TRACE(label);
        EXPECT_EQ(pack_folder(folder().c_str(), path.c_str()), PACK_NOT_WRITTEN);
        EXPECT_FALSE(temporary_file_left(dir_.path()));
    }
    fs::current_path(previous);
    EXPECT_TRUE(fs::is_empty(dir_.path() / "a-folder"));
}

}  // namespace
}  // namespace quillon

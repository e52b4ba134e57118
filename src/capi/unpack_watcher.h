// The C interface's UnpackCaller: a quillon_unpack_options as the unpack's options, and what
// unpacking tells turned into the report and the progress callback.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "api/unpack_caller.h"
#include "capi/progress.h"
#include "capi/report.h"
#include "capi/unpack_selection.h"
#include "quillon/quillon_c.h"

namespace quillon::capi {

// The salvage choice of options' flags.
inline Salvage salvage_of(const quillon_unpack_options& options) {
    return (options.flags & QUILLON_UNPACK_SALVAGE) != 0 ? Salvage::FromLocalHeaders : Salvage::No;
}

// Bytes of an entry passed: counted, and a "stop" kept for the end of the entry.
class ToEntryEnd final : public ByteProgress {
public:
    explicit ToEntryEnd(Progress& progress) : progress_(progress) {}
    bool bytes_passed(std::uint32_t count) override {
        progress_.bytes_passed(count);
        return true;
    }

private:
    Progress& progress_;
};

// Applies the overwrite policy (asking through options' callback), takes the entries selection
// holds, feeds progress and adds an item to report for every entry that was kept, renamed,
// refused or failed. archive and destination are the paths as the caller gave them, for the
// report. Each reference must outlive the watcher.
class UnpackWatcher final : public UnpackCaller {
public:
    UnpackWatcher(const quillon_unpack_options& options, std::string archive, std::string destination,
                  const Selection& selection, quillon_report& report, Progress& progress);

    void directory_salvaged() override;
    void comment_cut() override;
    void archive_opened(std::int32_t) override;
    bool include_entry(std::int32_t index, const EntryInfo& info) override;
    bool replace_existing(const std::u16string&, std::int32_t, const EntryInfo& info) override;
    void entry_extracted(std::int32_t index, const EntryInfo& info, bool, ResultCode info_result,
                         ResultCode extract_result, const char* damage) override;
    void link_refused(std::int32_t, const EntryInfo& info) override;
    bool stop_requested() override { return stopped(); }

    // Whether the archive was opened and the destination accepted (archive_opened came).
    bool opened() const { return opened_; }
    // Whether the caller asked to stop, through the overwrite callback or the progress one.
    bool stopped() const { return stop_ || progress_.stopped(); }

private:
    // The path of an entry's file below the destination, for the report.
    std::string shown(std::u16string_view name) const;

    const quillon_unpack_options& options_;
    const std::string archive_;
    const std::string destination_;
    const Selection& selection_;
    quillon_report& report_;
    Progress& progress_;
    ToEntryEnd to_entry_end_;
    bool opened_ = false;
    bool stop_ = false;
};

}  // namespace quillon::capi

// A test seam under the file calls: a schedule installed on one thread sees every open, create,
// read, write, replace, folder search and folder creation of that thread before it runs, and
// may make it fail, come back short, or do something of its own first (delete a file, grow it).
//
// Without a schedule the cost is one thread-local load per call. The seam is part of every
// build, so the tests that use it run wherever the library runs.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace quillon::platform {

// The calls a schedule sees.
enum class FileCall {
    Open,        // open_file of an existing file (OPEN_EXISTING)
    Create,      // open_file that may create the file (CREATE_NEW, CREATE_ALWAYS)
    Read,        // read_file, read_file_at
    Write,       // write_file
    Search,      // find_first
    MakeFolder,  // create_directory
    Replace,     // replace_file
};

// What the call does.
enum class FaultEffect {
    None,   // runs as usual
    Fail,   // fails without touching anything: open and create ERROR_ACCESS_DENIED, read
            // ERROR_READ_FAULT, write ERROR_DISK_FULL, search ERROR_PATH_NOT_FOUND, make
            // folder and replace ERROR_ACCESS_DENIED
    Short,  // read and write: moves only half of the bytes asked for (at least one) and
            // reports that; for the other calls the same as None
};

class FaultSchedule {
public:
    virtual ~FaultSchedule() = default;

    // Called before each call on the schedule's thread; path is the call's path for Open,
    // Create, Search and MakeFolder, the target for Replace, nullptr for Read and Write.
    virtual FaultEffect before_call(FileCall call, const char16_t* path) = 0;

    // Where a file that Create made or emptied puts its first byte: the position is moved
    // there, leaving a hole before it, so that a test can have an archive begin far into its
    // file without writing what lies before. 0 for none.
    virtual std::uint64_t created_file_start([[maybe_unused]] const char16_t* path) { return 0; }

    // Called after each Read on the schedule's thread with the bytes it delivered, so that a
    // test can count what a reader takes from the disk.
    virtual void bytes_read([[maybe_unused]] std::uint32_t count) {}
};

// The calling thread's schedule, or nullptr; set through set_fault_schedule.
inline thread_local FaultSchedule* active_fault_schedule = nullptr;

// Installs schedule for the calling thread (nullptr removes it); returns the one it replaces.
FaultSchedule* set_fault_schedule(FaultSchedule* schedule);

// What the schedule decides for this call; FaultEffect::None without a schedule.
inline FaultEffect injected_fault(FileCall call, const char16_t* path = nullptr) {
    FaultSchedule* schedule = active_fault_schedule;
    return schedule == nullptr ? FaultEffect::None : schedule->before_call(call, path);
}

// For the backends' read_file and write_file (call Read or Write), before they move a byte:
// true, with the last error set, when the schedule makes the call fail; when it makes the call
// short, *count becomes the half (at least one byte) that is moved instead.
inline bool transfer_fails_by_schedule(FileCall call, std::uint32_t* count) {
    const FaultEffect fault = injected_fault(call);
    if (fault == FaultEffect::Fail) {
        set_last_error(call == FileCall::Read ? ERROR_READ_FAULT : ERROR_DISK_FULL);
        return true;
    }
    if (fault == FaultEffect::Short && *count > 1) *count /= 2;
    return false;
}

// For the backends' read_file and read_file_at, once the read is over: tells the schedule how
// many bytes it delivered.
inline void tell_bytes_read(std::uint32_t count) {
    if (FaultSchedule* schedule = active_fault_schedule; schedule != nullptr) schedule->bytes_read(count);
}

// For the backends' open_file, before it opens: true, with the last error set, when the schedule
// makes this open or create fail.
bool open_fails_by_schedule(const char16_t* path, std::uint32_t disposition);

// For the backends' open_file, after a create succeeded: moves file to where the schedule wants
// its first byte. False, with the last error set, when that seek fails.
bool place_created_file(FileHandle file, const char16_t* path, std::uint32_t disposition);

}  // namespace quillon::platform

// The calling thread's fault schedule, and the parts of open_file's seam both backends share.
#include "platform/fault_injection.h"

namespace quillon::platform {
namespace {

bool creates(std::uint32_t disposition) { return disposition == CREATE_NEW || disposition == CREATE_ALWAYS; }

}  // namespace

FaultSchedule* set_fault_schedule(FaultSchedule* schedule) {
    FaultSchedule* previous = active_fault_schedule;
    active_fault_schedule = schedule;
    return previous;
}

bool open_fails_by_schedule(const char16_t* path, std::uint32_t disposition) {
    if (injected_fault(creates(disposition) ? FileCall::Create : FileCall::Open, path) != FaultEffect::Fail) {
        return false;
    }
    set_last_error(ERROR_ACCESS_DENIED);
    return true;
}

bool place_created_file(FileHandle file, const char16_t* path, std::uint32_t disposition) {
    FaultSchedule* schedule = active_fault_schedule;
    if (schedule == nullptr || !creates(disposition)) return true;
    const std::uint64_t start = schedule->created_file_start(path);
    if (start == 0) return true;
    // open_file's last error tells create-always whether it replaced a file; keep it.
    const std::uint32_t error = last_error();
    if (!seek_file(file, static_cast<std::int64_t>(start), FILE_BEGIN, nullptr)) return false;
    set_last_error(error);
    return true;
}

}  // namespace quillon::platform

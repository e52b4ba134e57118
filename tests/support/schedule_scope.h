// Installs a fault schedule (platform/fault_injection.h) on the calling thread for a scope.
#pragma once

#include "platform/fault_injection.h"

namespace quillon::test {

class ScheduleScope {
public:
    explicit ScheduleScope(platform::FaultSchedule* schedule) : previous_(platform::set_fault_schedule(schedule)) {}
    ~ScheduleScope() { platform::set_fault_schedule(previous_); }
    ScheduleScope(const ScheduleScope&) = delete;
    ScheduleScope& operator=(const ScheduleScope&) = delete;

private:
    platform::FaultSchedule* previous_;
};

}  // namespace quillon::test

// Reading SOURCE_DATE_EPOCH, the reproducible-builds convention for a fixed build time.
#include "source_date_epoch.h"

#include <cstdlib>

namespace quillon::cli {
namespace {

constexpr std::int64_t FIRST_DOS_INSTANT = 315532800;        // 1980-01-01 00:00:00 UTC
constexpr std::int64_t LAST_TIMESTAMP_INSTANT = 2147483647;  // 2038-01-19 03:14:07 UTC

}  // namespace

EpochSetting source_date_epoch(std::int64_t* instant, std::string* problem) {
    const char* value = std::getenv("SOURCE_DATE_EPOCH");
    // An empty value counts as unset, and neither output is written.
    if (value == nullptr || *value == '\0') return EpochSetting::Unset;

    std::int64_t seconds = 0;
    for (const char* digit = value; *digit != '\0'; ++digit) {
        // A sign, space or point makes the value invalid. Testing seconds before the
        // multiplication rules out overflow: it is at most 2147483647 here, so the next line
        // yields at most 21474836479, which 64 bits hold easily.
        if (*digit < '0' || *digit > '9' || seconds > LAST_TIMESTAMP_INSTANT) {
            *problem = std::string("SOURCE_DATE_EPOCH=") + value + " is not a number of seconds since 1970";
            return EpochSetting::Invalid;
        }
        seconds = seconds * 10 + (*digit - '0');
    }
    // The loop tests the size only before taking another digit, so 2147483648 leaves it unrefused
    // and is caught here, as is a small value such as 0.
    if (seconds < FIRST_DOS_INSTANT || seconds > LAST_TIMESTAMP_INSTANT) {
        *problem = std::string("SOURCE_DATE_EPOCH=") + value +
                   " lies outside what ZIP times hold (315532800, 1980-01-01, to 2147483647, 2038-01-19)";
        return EpochSetting::Invalid;
    }
    *instant = seconds;
    return EpochSetting::Valid;
}

}  // namespace quillon::cli

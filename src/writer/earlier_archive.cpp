// Whether a file's time can tell that it is unchanged since the earlier archive was packed.
#include "writer/earlier_archive.h"

namespace quillon {

bool is_racy(const EarlierArchive& earlier, const platform::FileTime& write_time) {
    const auto ticks = [](const platform::FileTime& time) {
        return static_cast<std::int64_t>(platform::joined_halves(time.high_date_time, time.low_date_time));
    };
    return ticks(write_time) + RACY_MARGIN_TICKS >= ticks(earlier.written);
}

}  // namespace quillon

// Which of two exit codes a run reports.
#include "exit_codes.h"

#include <algorithm>
#include <iterator>

namespace quillon::cli {
namespace {

// Least to most severe. A run that skipped one file and found another damaged says "damaged";
// a full disk outweighs everything but a cancel, since nothing after it could be written.
constexpr int SEVERITY[] = {EXIT_OK,      EXIT_WARNING,     EXIT_NO_MATCH,  EXIT_UNSUPPORTED, EXIT_BAD_PASSWORD,
                            EXIT_DAMAGED, EXIT_BAD_ARCHIVE, EXIT_NOT_FOUND, EXIT_CANNOT_READ, EXIT_CANNOT_CREATE,
                            EXIT_USAGE,   EXIT_DISK_FULL,   EXIT_CANCELLED};

std::ptrdiff_t rank(int code) {
    return std::distance(std::begin(SEVERITY), std::find(std::begin(SEVERITY), std::end(SEVERITY), code));
}

}  // namespace

int worse_exit(int current, int candidate) { return rank(candidate) > rank(current) ? candidate : current; }

}  // namespace quillon::cli

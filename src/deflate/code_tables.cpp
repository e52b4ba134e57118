// The fixed tables of the DEFLATE format (RFC 1951 3.2.5 and 3.2.7).
#include "deflate/deflate_internal.h"

namespace quillon {

// length code 0..28 (symbols 257..285) => extra bits
const std::int32_t LENGTH_EXTRA_BITS[LENGTH_CODES] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};

// distance code 0..29 => extra bits
const std::int32_t DIST_EXTRA_BITS[DIST_CODES] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                  6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// code-length symbol 0..18 => extra bits (only the three repeat symbols carry any)
const std::int32_t CODE_LEN_EXTRA_BITS[CODE_LEN_SYMBOLS] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 7};

// rank => code-length symbol whose code length is sent at that rank
const std::uint8_t CODE_LEN_ORDER[CODE_LEN_SYMBOLS] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                       11, 4,  12, 3, 13, 2, 14, 1, 15};

}  // namespace quillon

// Which entries are stored rather than deflated: names of kinds that are compressed already.
#pragma once

#include <string_view>

namespace quillon {

// True when the name's final "." segment (the text from its last "." to its end) is one of
// .Z .zip .zoo .arc .lzh .arj .gz .tgz, ignoring ASCII letter case. False without a ".".
bool is_stored_extension(std::u16string_view name);

}  // namespace quillon

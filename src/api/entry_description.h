// What the library's exported operations learn of one entry: the reader's EntryInfo, handed
// on through this layer so that the layers above take it from here.
// Internal (src/api): what the exported class and the C interface stand on; never installed.
#pragma once

#include "reader/entry_info.h"

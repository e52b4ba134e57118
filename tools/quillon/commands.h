// The tool's commands. Each returns the process's exit code (exit_codes.h) and writes its own
// messages.
#pragma once

#include "command_line.h"

namespace quillon::cli {

int run_pack(const Options& options);
int run_unpack(const Options& options);
int run_list(const Options& options);
int run_test(const Options& options);
int run_cat(const Options& options);
int run_delete(const Options& options);
int run_comment(const Options& options);

}  // namespace quillon::cli

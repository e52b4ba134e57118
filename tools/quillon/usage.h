// The texts of --help and --version.
#pragma once

#include <string>

namespace quillon::cli {

std::string help_text();
std::string version_text();

}  // namespace quillon::cli

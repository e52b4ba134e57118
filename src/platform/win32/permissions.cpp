// The permissions of extracted files and folders: Windows decides execution by name and keeps no Unix mode,
// so there is nothing to set.
#include "platform/platform.h"

namespace quillon::platform {

bool set_executable(const char16_t*) { return true; }

std::int32_t process_umask() { return UMASK_UNKNOWN; }

bool set_permissions(const char16_t*, std::uint32_t, bool, std::int32_t) { return true; }

bool set_folder_permissions(FolderHandle, std::uint32_t, bool) { return true; }

bool keeps_unix_modes() { return false; }

}  // namespace quillon::platform

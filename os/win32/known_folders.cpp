/*
 * Maps KnownFolder to a shell folder path: roaming app data for kRoamingAppData, and Program Files
 * for any other value. A failed or empty lookup gives nullopt.
 */
#include "os/known_folders.h"

#include <shlobj.h>
#include <windows.h>

namespace tavrel::os {

std::optional<std::filesystem::path> KnownFolderPath(KnownFolder folder) {
  const int csidl = folder == KnownFolder::kRoamingAppData ? CSIDL_APPDATA : CSIDL_PROGRAM_FILES;
  wchar_t buf[MAX_PATH] = {};
  if (FAILED(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buf)) || buf[0] == L'\0')
    return std::nullopt;
  return std::filesystem::path(buf);
}

}  // namespace tavrel::os

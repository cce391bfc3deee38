#include "os/known_folders.h"

#include "os/linux/simhost/folders.h"

namespace tavrel::os {

// The simulated machine's folders, so a test can place files where Windows would have them.
std::optional<std::filesystem::path> KnownFolderPath(KnownFolder folder) {
  const auto root = linux_host::SimhostDirectory();
  switch (folder) {
    case KnownFolder::kRoamingAppData:
      return root / "Users" / "user" / "AppData" / "Roaming";
    case KnownFolder::kProgramFiles:
      return root / "Program Files";
  }
  return std::nullopt;
}

}  // namespace tavrel::os

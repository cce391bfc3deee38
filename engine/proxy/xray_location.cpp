/*
 * Finds the core executable and the folder holding its geoip.dat. The candidate lists come from
 * pure functions of the directories passed in, so they can be checked without touching the disk.
 * LocateXrayExecutable and LocateXrayAssets feed them this machine's current directory, known
 * folders and module path, and return the first candidate that passes the file probe.
 */
#include "engine/proxy/xray_location.h"

#include <iostream>

#include "engine/vpn/file_probe.h"
#include "os/known_folders.h"
#include "os/paths.h"
#include "os/text_encoding.h"

namespace tavrel {

namespace fs = std::filesystem;

namespace {

constexpr char kXray[] = "xray.exe";
constexpr char kProbePrefix[] = "Proxy mode: ";

std::optional<fs::path> ExecutableFolder() {
  const fs::path exe = os::ModuleFilePath();
  // An empty module path gives no folder, so every candidate relative to the executable is left
  // out.
  if (exe.empty()) return std::nullopt;
  return exe.parent_path();
}

}  // namespace

std::vector<fs::path> XrayExecutableCandidates(const fs::path& cwd, const std::optional<fs::path>& app_data,
                                               const std::optional<fs::path>& program_files,
                                               const std::optional<fs::path>& exe_dir) {
  const fs::path parent = cwd.parent_path();
  // Order decides which copy wins when several exist: the current directory first, the main
  // executable's folder last.
  std::vector<fs::path> c = {cwd / kXray,
                             cwd / "xray" / kXray,
                             cwd / "windows" / "xray" / kXray,
                             cwd / "example" / "windows" / "xray" / kXray,
                             parent / kXray,
                             parent / "xray" / kXray,
                             parent / "windows" / "xray" / kXray};
  if (app_data) c.push_back(*app_data / "mirelo" / kXray);
  if (program_files) c.push_back(*program_files / "Xray" / kXray);
  if (exe_dir) {
    // d is the executable's data\flutter_assets folder, the base of most of the bundled
    // candidates.
    const fs::path e = *exe_dir, d = e / "data" / "flutter_assets";
    for (const fs::path& p :
         {e / kXray, e / "xray" / kXray, d / kXray, d / "xray" / kXray, d / "assets" / kXray,
          d / "assets" / "xray" / kXray, d / "windows" / "xray" / kXray,
          d / "windows" / "runner" / "xray" / kXray, e / "windows" / "xray" / kXray})
      c.push_back(p);
  }
  return c;
}

std::vector<fs::path> XrayAssetFolders(const fs::path& xray_dir, const fs::path& cwd,
                                       const std::optional<fs::path>& exe_dir) {
  // The core's own folder comes first; LaunchProxyXray sets the asset variable only when some
  // other folder wins.
  std::vector<fs::path> f = {xray_dir, cwd};
  if (exe_dir) {
    const fs::path d = *exe_dir / "data" / "flutter_assets";
    for (const fs::path& p : {d, d / "assets", d / "xray", d / "assets" / "xray", d / "windows" / "xray"})
      f.push_back(p);
  }
  return f;
}

std::optional<fs::path> LocateXrayExecutable() {
  const auto candidates =
      XrayExecutableCandidates(os::CurrentDirectory(), os::KnownFolderPath(os::KnownFolder::kRoamingAppData),
                               os::KnownFolderPath(os::KnownFolder::kProgramFiles), ExecutableFolder());
  for (const auto& c : candidates) {
    // The search stops at the first hit, so later candidates are never examined.
    if (!IsRegularFileCandidate(c, kProbePrefix)) continue;
    std::cerr << "Found Xray executable: \"" << os::PathToUtf8(c) << "\"" << std::endl;
    return c;
  }
  return std::nullopt;
}

std::optional<fs::path> LocateXrayAssets(const fs::path& xray) {
  if (xray.empty()) return std::nullopt;
  for (const auto& folder : XrayAssetFolders(xray.parent_path(), os::CurrentDirectory(), ExecutableFolder()))
    if (ExistsCandidate(folder / "geoip.dat", kProbePrefix)) return folder;
  return std::nullopt;
}

}  // namespace tavrel

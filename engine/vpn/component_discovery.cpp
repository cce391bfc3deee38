// Finding xray.exe and tun2socks.exe, and the pre-flight check of their companion files.
#include <iostream>
#include <vector>

#include "engine/vpn/component_discovery.h"
#include "engine/vpn/core_commands.h"
#include "engine/vpn/file_probe.h"
#include "engine/vpn/vpn_service.h"
#include "os/paths.h"

namespace tavrel {

namespace fs = std::filesystem;

namespace {

// Passed to the file probes along with each candidate.
constexpr char kLogPrefix[] = "VpnService: ";

// Returns the first candidate, in ComponentCandidates order, that passes the regular-file probe,
// and logs which one was used.
std::optional<fs::path> Search(const char* name, const char* label) {
  for (const auto& candidate : ComponentCandidates(os::CurrentDirectory(), os::ModuleFilePath(), name)) {
    if (!IsRegularFileCandidate(candidate, kLogPrefix)) continue;
    std::cerr << "VpnService: using " << label << " at " << candidate << std::endl;
    return candidate;
  }
  return std::nullopt;
}

}  // namespace

std::vector<fs::path> ComponentCandidates(const fs::path& cwd, const fs::path& exe, const char* name) {
  // With cwd C:\app, the first four are C:\app\xray.exe, C:\app\xray\xray.exe,
  // C:\app\windows\xray\xray.exe and the xray folder under the parent of C:\app.
  std::vector<fs::path> c = {cwd / name, cwd / "xray" / name, cwd / "windows" / "xray" / name,
                             cwd.parent_path() / "xray" / name};
  if (!exe.empty()) {
    const fs::path dir = exe.parent_path();
    // The data\flutter_assets folder beside the executable, searched after the executable's own
    // folder.
    const fs::path assets = dir / "data" / "flutter_assets";
    c.insert(c.end(), {dir / name, dir / "xray" / name, assets / name, assets / "xray" / name,
                       assets / "windows" / "xray" / name});
  }
  return c;
}

std::optional<fs::path> VpnService::FindXrayExecutable() const {
  return Search(core::kXrayExe, "xray");
}

std::optional<fs::path> VpnService::FindTun2SocksExecutable() const {
  return Search(core::kTun2SocksExe, "tun2socks");
}

std::string VpnService::CheckComponents() {
  // Both paths are refreshed on every call, and a path becomes empty when nothing is found, before
  // either one is checked.
  xray_path_ = FindXrayExecutable().value_or(fs::path());
  tun2socks_path_ = FindTun2SocksExecutable().value_or(fs::path());
  if (xray_path_.empty()) {
    std::cerr << "Xray executable not found." << std::endl;
    return "xray.exe not found. Place it in the xray folder next to tavrel.exe (with geoip.dat and "
           "geosite.dat).";
  }
  if (tun2socks_path_.empty()) {
    std::cerr << "Tun2Socks executable not found." << std::endl;
    return "tun2socks.exe not found. Place it in the xray folder next to tavrel.exe (with wintun.dll).";
  }
  // The data files and wintun.dll are looked for only in xray.exe's folder, not in
  // tun2socks.exe's.
  const fs::path dir = xray_path_.parent_path();
  if (!ExistsCandidate(dir / core::kGeoipDat, kLogPrefix) ||
      !ExistsCandidate(dir / core::kGeositeDat, kLogPrefix))
    return "geoip.dat / geosite.dat missing in the xray folder next to tavrel.exe.";
  if (!ExistsCandidate(dir / core::kWintunDll, kLogPrefix))
    return "wintun.dll missing in the xray folder next to tavrel.exe.";
  // An empty string means every component was found.
  return std::string();
}

}  // namespace tavrel

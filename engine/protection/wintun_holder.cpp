/*
 * Manages the process-wide WinTUN adapter: it finds and loads wintun.dll, opens or creates the
 * adapter under adapter_mutex_, and closes the adapter and unloads the module. EnsureAdapter
 * returns at once when adapter_ is already set. Otherwise it loads the library, tries to open the
 * adapter by name, and creates it only if that fails. CloseAdapterAndUnload, reached from Shutdown
 * or the destructor, undoes both steps, after which EnsureAdapter can start over. TunnelAdapterUp
 * reads live adapter state from the system and uses no member state.
 */
#include "engine/protection/wintun_holder.h"

#include <vector>

#include "engine/protection/tunnel_adapter_name.h"
#include "engine/tunnel_log.h"
#include "engine/vpn/file_probe.h"
#include "os/ip_helper.h"
#include "os/paths.h"
#include "os/text_encoding.h"

namespace tavrel {

namespace fs = std::filesystem;

WintunHolder& WintunHolder::Instance() {
  // The function-local static is initialised once, even when several threads make the first call
  // together.
  static WintunHolder* const holder = new WintunHolder();  // see the header: never destroyed
  return *holder;
}

void WintunHolder::Shutdown() noexcept {
  try {
    Instance().CloseAdapterAndUnload();
  } catch (...) {
    // A failed lock leaves the adapter to the end of the process.
  }
}

WintunHolder::WintunHolder() = default;

WintunHolder::~WintunHolder() {
  CloseAdapterAndUnload();
}

void WintunHolder::CloseAdapterAndUnload() {
  std::lock_guard lock(adapter_mutex_);
  // The handle is closed through the module's entry point only while the module is loaded;
  // adapter_ is cleared in every case.
  if (adapter_ && wintun_module_.Loaded()) wintun_module_.CloseAdapter(adapter_);
  adapter_ = nullptr;
  UnloadWintun();
}

// The candidates are tried in order and the first regular file wins: the working directory's xray
// folder, the working directory, its parent's xray folder, then three places beside the
// executable. The result is an empty path when none exists.
fs::path WintunHolder::FindWintunDll() {
  const fs::path cwd = os::CurrentDirectory();
  std::vector<fs::path> candidates = {cwd / "xray" / "wintun.dll", cwd / "wintun.dll",
                                      cwd.parent_path() / "xray" / "wintun.dll"};
  if (const fs::path exe = os::ModuleFilePath(); !exe.empty()) {
    const fs::path dir = exe.parent_path();
    candidates.push_back(dir / "xray" / "wintun.dll");
    candidates.push_back(dir / "wintun.dll");
    candidates.push_back(dir / "data" / "flutter_assets" / "xray" / "wintun.dll");
  }
  for (const auto& c : candidates)
    if (IsRegularFileCandidate(c, "WintunHolder: ")) return c;
  return fs::path();
}

bool WintunHolder::LoadWintun() {
  // With the module already loaded, only the exports are bound again; nothing is loaded a second
  // time.
  if (wintun_module_.Loaded()) return wintun_module_.BindExports();
  const fs::path dll = FindWintunDll();
  if (dll.empty()) {
    TunnelLog("WintunHolder: wintun.dll not found");
    return false;
  }
  if (const uint32_t error = wintun_module_.Load(dll); error != 0) {
    TunnelLog("WintunHolder: LoadLibrary failed: " + std::to_string(error));
    return false;
  }
  if (!wintun_module_.BindExports()) {
    TunnelLog("WintunHolder: missing Wintun exports");
    // The module is unloaded when an export is missing, so it doesn't stay loaded without usable
    // entry points.
    UnloadWintun();
    return false;
  }
  TunnelLog("WintunHolder: loaded " + os::PathToUtf8(dll));
  return true;
}

void WintunHolder::UnloadWintun() {
  wintun_module_.Unload();
}

bool WintunHolder::TunnelAdapterUp() {
  os::AdapterQuery query;
  query.skip_dns_servers = true;
  std::vector<os::AdapterAddresses> adapters;
  if (os::GetAdaptersAddresses(query, &adapters) != 0) return false;
  std::vector<std::string> names;
  for (const auto& a : adapters) names.push_back(os::WideToUtf8(a.friendly_name));
  // Uses ChooseTunnelAdapter's default, the first exact "Tavrel". The result is false when no name
  // matches or the adapter query fails.
  const auto chosen = ChooseTunnelAdapter(names);
  return chosen && adapters[*chosen].up;
}

bool WintunHolder::EnsureAdapter() {
  std::lock_guard lock(adapter_mutex_);
  if (adapter_) return true;
  if (!LoadWintun()) return false;
  const std::wstring name = os::Utf8ToWide(kTunnelAdapterName);
  uint32_t error = 0;
  // Opening comes first so an existing adapter is reused; creation is tried only when opening
  // fails, and error then holds the code from the last failed call.
  adapter_ = wintun_module_.OpenAdapter(name, &error);
  if (!adapter_) adapter_ = wintun_module_.CreateAdapter(name, kWintunTunnelType, kAdapterGuid, &error);
  if (!adapter_) {
    TunnelLog("WintunHolder: could not create/open Tavrel adapter: " + std::to_string(error));
    return false;
  }
  TunnelLog("WintunHolder: persistent Tavrel adapter ready");
  return true;
}

}  // namespace tavrel

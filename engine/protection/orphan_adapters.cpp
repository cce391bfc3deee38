// The purge of adapter devices that earlier runs left behind.
#include <chrono>
#include <thread>

#include "engine/protection/tunnel_adapter_name.h"
#include "engine/protection/wintun_holder.h"
#include "engine/text/text_scan.h"
#include "engine/tunnel_log.h"
#include "os/text_encoding.h"

namespace tavrel {

namespace {

// Substring test that ignores the case of A to Z only.
bool ContainsIgnoringAsciiCase(const std::wstring& text, const std::wstring& part) {
  // Both sides are lowered for A to Z only, so "SWD\WINTUN\" matches L"SWD\\Wintun\\" while
  // non-ASCII letters must match exactly.
  return text::AsciiLower(text).find(text::AsciiLower(part)) != std::wstring::npos;
}

}  // namespace

// Decides from the instance id, friendly name and description alone; nothing about the device is
// queried.
bool WintunHolder::IsOrphanAdapter(const std::wstring& friendly, const std::wstring& description,
                                   const std::wstring& instance_id) {
  // An instance id holding either excluded string is never an orphan, whatever its names. This
  // keeps the adapter that carries the current adapter GUID text.
  if (ContainsIgnoringAsciiCase(instance_id, L"ExpressVPN") ||
      ContainsIgnoringAsciiCase(instance_id, os::Utf8ToWide(kAdapterGuidText)))
    return false;
  const bool wintun = ContainsIgnoringAsciiCase(instance_id, L"SWD\\Wintun\\");
  const std::string name = os::WideToUtf8(friendly);
  // The exact tunnel adapter name is an orphan only on a Wintun software device. Any other name
  // the tunnel test accepts is an orphan whatever its driver.
  if (IsTunnelAdapterName(name)) return name == kTunnelAdapterName ? wintun : true;
  // Any other adapter is an orphan only if it is a Wintun device and its friendly name or
  // description holds the matched string.
  return wintun && (ContainsIgnoringAsciiCase(friendly, L"tun2socks") ||
                    ContainsIgnoringAsciiCase(description, L"tun2socks"));
}

// Sets the removal parameters, then calls removal. A device that is already gone
// (kErrorNoSuchDevinst) counts as removed. Both failures are logged with the error code.
bool WintunHolder::RemoveAdapterDevice(os::DeviceInfoSet& set, const std::wstring& instance_id) {
  const std::string id = os::WideToUtf8(instance_id);
  if (const uint32_t error = set.SetRemoveParams(); error != 0) {
    TunnelLog("WintunHolder: SetClassInstallParams failed for " + id + " err=" + std::to_string(error));
    return false;
  }
  const uint32_t error = set.CallRemove();
  if (error == 0 || error == os::kErrorNoSuchDevinst) {
    TunnelLog("WintunHolder: removed orphan adapter " + id);
    return true;
  }
  TunnelLog("WintunHolder: DIF_REMOVE failed for " + id + " err=" + std::to_string(error));
  return false;
}

// Returns how many orphans were removed, or 0 when enumeration fails.
int WintunHolder::PurgeOrphanAdapters() {
  std::vector<os::DeviceRecord> devices;
  if (const uint32_t error = os::EnumerateNetworkAdapterDevices(&devices); error != 0) {
    TunnelLog("WintunHolder: SetupDiGetClassDevs failed err=" + std::to_string(error));
    return 0;
  }
  // Orphans are collected first and removed afterwards, each through a device set opened by its
  // own instance id.
  std::vector<std::wstring> orphans;
  for (const auto& d : devices)
    if (IsOrphanAdapter(d.friendly_name, d.description, d.instance_id)) orphans.push_back(d.instance_id);

  int removed = 0;
  for (const auto& id : orphans) {
    os::DeviceInfoSet set;
    // Ids whose set cannot be created or opened are skipped without a log line.
    if (!os::DeviceInfoSet::Create(&set) || !set.Open(id)) continue;
    if (RemoveAdapterDevice(set, id)) ++removed;
  }
  if (removed > 0) {
    TunnelLog("WintunHolder: purged " + std::to_string(removed) + " orphan Wintun adapter(s)");
    // The pause happens only when at least one device went.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return removed;
}

}  // namespace tavrel

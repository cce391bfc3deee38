#pragma once

#include <filesystem>
#include <mutex>
#include <string>

#include "os/device_setup.h"
#include "os/wintun.h"

namespace tavrel {

inline constexpr wchar_t kWintunTunnelType[] = L"Tavrel WinTUN";
inline constexpr char kAdapterGuidText[] = "74617672-656C-4E01-9A11-54617672656C";
inline constexpr os::Guid kAdapterGuid{
    0x74617672, 0x656C, 0x4E01, {0x9A, 0x11, 0x54, 0x61, 0x76, 0x72, 0x65, 0x6C}};
inline constexpr char kNetworkProfileName[] = "Tavrel Network";

// Owns the persistent WinTUN adapter "Tavrel" for the life of the process, and the jobs around it:
// purging leftover adapter devices, finding the adapter's current name, naming its network profile.
class WintunHolder {
 public:
  // Never destroyed: inside the plugin DLL a destructor would run under the loader lock at
  // DLL_PROCESS_DETACH, where closing the adapter and freeing wintun.dll can deadlock. The owner
  // calls Shutdown before the DLL unloads; a process that ends needs nothing done.
  static WintunHolder& Instance();
  // Closes the adapter and frees wintun.dll now; EnsureAdapter may bring them back.
  static void Shutdown() noexcept;

  WintunHolder();  // tests make their own; the engine uses Instance()
  ~WintunHolder();
  WintunHolder(const WintunHolder&) = delete;
  WintunHolder& operator=(const WintunHolder&) = delete;

  bool EnsureAdapter();
  int PurgeOrphanAdapters();
  static std::filesystem::path FindWintunDll();
  static bool IsOrphanAdapter(const std::wstring& friendly, const std::wstring& description,
                              const std::wstring& instance_id);
  static bool RemoveAdapterDevice(os::DeviceInfoSet& set, const std::wstring& instance_id);
  static std::string FindTunnelAdapterName();
  // Whether the tunnel adapter is operationally up: the persistent adapter exists before tun2socks
  // starts and comes up only when tun2socks attaches to it.
  static bool TunnelAdapterUp();
  static void NameNetworkProfiles();

 private:
  bool LoadWintun();
  void UnloadWintun();
  void CloseAdapterAndUnload();

  std::mutex adapter_mutex_;
  os::WintunLibrary::AdapterHandle adapter_ = nullptr;
  os::WintunLibrary wintun_module_;  // the module and its three bound entry points
};

}  // namespace tavrel

#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tavrel::os {

inline constexpr uint32_t kErrorNoSuchDevinst = 0xE000020Bu;

struct DeviceRecord {
  std::wstring friendly_name;  // SPDRP_FRIENDLYNAME, empty when unreadable
  std::wstring description;    // SPDRP_DEVICEDESC
  std::wstring instance_id;
};

// SetupDiGetClassDevsW for the network-adapter class, present or not, then every record.
// 0, or the error of the listing call.
uint32_t EnumerateNetworkAdapterDevices(std::vector<DeviceRecord>* out);

// A device information set holding one opened device (SetupDiCreateDeviceInfoList +
// SetupDiOpenDeviceInfoW), for its removal.
class DeviceInfoSet {
 public:
  struct Impl;
  DeviceInfoSet();
  ~DeviceInfoSet();
  DeviceInfoSet(DeviceInfoSet&&) noexcept;
  DeviceInfoSet& operator=(DeviceInfoSet&&) noexcept;

  static bool Create(DeviceInfoSet* out);
  bool Open(const std::wstring& instance_id);
  // SetupDiSetClassInstallParamsW with DIF_REMOVE, DI_REMOVEDEVICE_GLOBAL: 0 or the error.
  uint32_t SetRemoveParams();
  // SetupDiCallClassInstaller(DIF_REMOVE): 0 or the error.
  uint32_t CallRemove();

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavrel::os

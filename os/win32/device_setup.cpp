#include "os/device_setup.h"

#include <windows.h>

#include <setupapi.h>

#include <devguid.h>

namespace tavrel::os {

namespace {

std::wstring Property(HDEVINFO set, SP_DEVINFO_DATA* data, DWORD property) {
  wchar_t buf[256] = {};  // 512 bytes
  if (!::SetupDiGetDeviceRegistryPropertyW(set, data, property, nullptr, reinterpret_cast<BYTE*>(buf),
                                           sizeof(buf) - sizeof(wchar_t), nullptr))
    return std::wstring();
  return std::wstring(buf);
}

}  // namespace

uint32_t EnumerateNetworkAdapterDevices(std::vector<DeviceRecord>* out) {
  out->clear();
  HDEVINFO set = ::SetupDiGetClassDevsW(&GUID_DEVCLASS_NET, nullptr, nullptr, 0);
  if (set == INVALID_HANDLE_VALUE) return ::GetLastError();
  SP_DEVINFO_DATA data{};
  data.cbSize = sizeof(data);
  for (DWORD i = 0; ::SetupDiEnumDeviceInfo(set, i, &data); ++i) {
    DeviceRecord r;
    r.friendly_name = Property(set, &data, SPDRP_FRIENDLYNAME);
    r.description = Property(set, &data, SPDRP_DEVICEDESC);
    wchar_t id[512] = {};
    if (::SetupDiGetDeviceInstanceIdW(set, &data, id, 511, nullptr)) r.instance_id = id;
    out->push_back(std::move(r));
  }
  ::SetupDiDestroyDeviceInfoList(set);
  return 0;
}

struct DeviceInfoSet::Impl {
  HDEVINFO set = INVALID_HANDLE_VALUE;
  SP_DEVINFO_DATA data{};
  ~Impl() {
    if (set != INVALID_HANDLE_VALUE) ::SetupDiDestroyDeviceInfoList(set);
  }
};

DeviceInfoSet::DeviceInfoSet() = default;
DeviceInfoSet::~DeviceInfoSet() = default;
DeviceInfoSet::DeviceInfoSet(DeviceInfoSet&&) noexcept = default;
DeviceInfoSet& DeviceInfoSet::operator=(DeviceInfoSet&&) noexcept = default;

bool DeviceInfoSet::Create(DeviceInfoSet* out) {
  auto impl = std::make_unique<Impl>();
  impl->set = ::SetupDiCreateDeviceInfoList(nullptr, nullptr);
  if (impl->set == INVALID_HANDLE_VALUE) return false;
  out->impl_ = std::move(impl);
  return true;
}

bool DeviceInfoSet::Open(const std::wstring& instance_id) {
  if (!impl_) return false;
  impl_->data.cbSize = sizeof(impl_->data);
  return ::SetupDiOpenDeviceInfoW(impl_->set, instance_id.c_str(), nullptr, 0, &impl_->data) != FALSE;
}

uint32_t DeviceInfoSet::SetRemoveParams() {
  SP_REMOVEDEVICE_PARAMS params{};
  params.ClassInstallHeader.cbSize = sizeof(SP_CLASSINSTALL_HEADER);
  params.ClassInstallHeader.InstallFunction = DIF_REMOVE;
  params.Scope = DI_REMOVEDEVICE_GLOBAL;
  params.HwProfile = 0;
  if (!::SetupDiSetClassInstallParamsW(impl_->set, &impl_->data, &params.ClassInstallHeader, sizeof(params)))
    return ::GetLastError();
  return 0;
}

uint32_t DeviceInfoSet::CallRemove() {
  return ::SetupDiCallClassInstaller(DIF_REMOVE, impl_->set, &impl_->data) ? 0 : ::GetLastError();
}

}  // namespace tavrel::os

/*
 * Lists the network-class devices with their names and instance ids, and removes one device
 * through DeviceInfoSet. EnumerateNetworkAdapterDevices builds a throwaway list, reads each
 * device's properties through Property and frees the list on return. DeviceInfoSet calls must come
 * in order: Create, then Open with an instance id, then SetRemoveParams, then CallRemove. The last
 * two read impl_ and the data that Open filled.
 */
#include "os/device_setup.h"

#include <windows.h>

#include <setupapi.h>

#include <devguid.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace tavrel::os {

namespace {

// Deleter for unique_ptr, so the enumeration list is destroyed on every return path.
struct DeviceListCloser {
  void operator()(HDEVINFO set) const { ::SetupDiDestroyDeviceInfoList(set); }
};

// Grows to what the call asks for; the text ends at its first zero or at the bytes returned.
std::wstring Property(HDEVINFO set, SP_DEVINFO_DATA* data, DWORD property) {
  std::vector<wchar_t> buf(256, L'\0');
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD needed = 0;
    // One wchar_t is held back from the size passed in, so the text still ends in a zero when the
    // value fills the buffer.
    const DWORD bytes = static_cast<DWORD>((buf.size() - 1) * sizeof(wchar_t));
    if (::SetupDiGetDeviceRegistryPropertyW(set, data, property, nullptr, reinterpret_cast<BYTE*>(buf.data()),
                                            bytes, &needed)) {
      // Example: with the 256-char buffer and needed = 40 bytes, 20 chars are kept; any larger
      // count is capped at 255.
      const size_t chars = std::min<size_t>(needed / sizeof(wchar_t), buf.size() - 1);
      return std::wstring(buf.data(), std::find(buf.data(), buf.data() + chars, L'\0'));
    }
    // Any other error, or a short-buffer error whose reported need is not larger, gives an empty
    // string. A missing property therefore reads as empty.
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed <= bytes) return std::wstring();
    // Example: needed = 1000 bytes gives 502 chars, so the next attempt passes 501 * 2 = 1002
    // bytes.
    buf.assign(needed / sizeof(wchar_t) + 2, L'\0');
  }
  // After four short buffers in a row the result is empty.
  return std::wstring();
}

}  // namespace

uint32_t EnumerateNetworkAdapterDevices(std::vector<DeviceRecord>* out) {
  out->clear();
  // Flags 0 leave out DIGCF_PRESENT, so devices that are not currently present are listed too.
  HDEVINFO set = ::SetupDiGetClassDevsW(&GUID_DEVCLASS_NET, nullptr, nullptr, 0);
  // Returns a Win32 error code; 0 means success.
  if (set == INVALID_HANDLE_VALUE) return ::GetLastError();
  const std::unique_ptr<void, DeviceListCloser> owner(set);
  SP_DEVINFO_DATA data{};
  data.cbSize = sizeof(data);
  // The loop stops at the first failure, which is normally ERROR_NO_MORE_ITEMS past the last
  // device.
  for (DWORD i = 0; ::SetupDiEnumDeviceInfo(set, i, &data); ++i) {
    DeviceRecord r;
    r.friendly_name = Property(set, &data, SPDRP_FRIENDLYNAME);
    r.description = Property(set, &data, SPDRP_DEVICEDESC);
    wchar_t id[512] = {};
    // Passing 511 keeps the final zero. On failure instance_id stays empty.
    if (::SetupDiGetDeviceInstanceIdW(set, &data, id, 511, nullptr)) r.instance_id = id;
    out->push_back(std::move(r));
  }
  return 0;
}

// Owns the list handle and the device data that Open fills; the destructor frees the list only if
// one was created.
struct DeviceInfoSet::Impl {
  HDEVINFO set = INVALID_HANDLE_VALUE;
  SP_DEVINFO_DATA data{};
  ~Impl() {
    if (set != INVALID_HANDLE_VALUE) ::SetupDiDestroyDeviceInfoList(set);
  }
};

DeviceInfoSet::DeviceInfoSet() = default;
DeviceInfoSet::~DeviceInfoSet() = default;
// A moved-from set has a null impl_, so its Open returns false.
DeviceInfoSet::DeviceInfoSet(DeviceInfoSet&&) noexcept = default;
DeviceInfoSet& DeviceInfoSet::operator=(DeviceInfoSet&&) noexcept = default;

// On failure *out is left unchanged.
bool DeviceInfoSet::Create(DeviceInfoSet* out) {
  auto impl = std::make_unique<Impl>();
  impl->set = ::SetupDiCreateDeviceInfoList(nullptr, nullptr);
  if (impl->set == INVALID_HANDLE_VALUE) return false;
  out->impl_ = std::move(impl);
  return true;
}

bool DeviceInfoSet::Open(const std::wstring& instance_id) {
  if (!impl_) return false;
  // cbSize must be set before SetupDiOpenDeviceInfoW fills the structure.
  impl_->data.cbSize = sizeof(impl_->data);
  return ::SetupDiOpenDeviceInfoW(impl_->set, instance_id.c_str(), nullptr, 0, &impl_->data) != FALSE;
}

// Expects a set from Create and a device from a successful Open. Returns 0 or the Win32 error.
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

// Uses the DIF_REMOVE parameters that SetRemoveParams stored, so it must run after that call.
uint32_t DeviceInfoSet::CallRemove() {
  return ::SetupDiCallClassInstaller(DIF_REMOVE, impl_->set, &impl_->data) ? 0 : ::GetLastError();
}

}  // namespace tavrel::os

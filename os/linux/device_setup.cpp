/*
 * Serves the device-setup calls from the simulated machine held in simhost::Store rather than from
 * a real device manager. A DeviceInfoSet must be made with Create and then pointed at an existing
 * device with Open. SetRemoveParams and CallRemove succeed only after that, and CallRemove deletes
 * the device and the adapters sharing its instance id in one store update.
 */
#include "os/device_setup.h"

#include "os/linux/simhost/store.h"
#include "os/text_encoding.h"
#include "os/win_constants.h"

namespace tavrel::os {

uint32_t EnumerateNetworkAdapterDevices(std::vector<DeviceRecord>* out) {
  // The output is cleared first, so it holds only the devices present now; the call always returns
  // 0.
  out->clear();
  for (const auto& d : simhost::Store::Default().Read().devices)
    out->push_back({Utf8ToWide(d.friendly_name), Utf8ToWide(d.description), Utf8ToWide(d.instance_id)});
  return 0;
}

struct DeviceInfoSet::Impl {
  std::string instance_id;
};

DeviceInfoSet::DeviceInfoSet() = default;
DeviceInfoSet::~DeviceInfoSet() = default;
DeviceInfoSet::DeviceInfoSet(DeviceInfoSet&&) noexcept = default;
DeviceInfoSet& DeviceInfoSet::operator=(DeviceInfoSet&&) noexcept = default;

bool DeviceInfoSet::Create(DeviceInfoSet* out) {
  out->impl_ = std::make_unique<Impl>();
  return true;
}

bool DeviceInfoSet::Open(const std::wstring& instance_id) {
  if (!impl_) return false;
  simhost::Machine m = simhost::Store::Default().Read();
  // The id must name a present device; when it does not, any id opened earlier is kept.
  if (!m.FindDevice(WideToUtf8(instance_id))) return false;
  impl_->instance_id = WideToUtf8(instance_id);
  return true;
}

uint32_t DeviceInfoSet::SetRemoveParams() {
  return impl_ && !impl_->instance_id.empty() ? 0 : kErrorInvalidParameter;
}

uint32_t DeviceInfoSet::CallRemove() {
  if (!impl_ || impl_->instance_id.empty()) return kErrorInvalidParameter;
  uint32_t result = 0;
  const std::string id = impl_->instance_id;
  simhost::Store::Default().Update([&](simhost::Machine& m) {
    simhost::Device* d = m.FindDevice(id);
    if (!d) {
      result = kErrorNoSuchDevinst;
      return false;
    }
    // A device's remove_error lets the simulation fail the removal; kErrorNoSuchDevinst still lets
    // the removal go ahead and is what the call returns.
    result = d->remove_error;
    if (result != 0 && result != kErrorNoSuchDevinst) return false;
    // The device's own stored id, not the requested text, keys the erase from both lists.
    const std::string exact = d->instance_id;
    std::erase_if(m.devices, [&](const simhost::Device& x) { return x.instance_id == exact; });
    std::erase_if(m.adapters, [&](const simhost::Adapter& a) { return a.instance_id == exact; });
    return true;
  });
  return result;
}

}  // namespace tavrel::os

// The simulated wintun.dll: a real file must be found and "loaded", and adapters live in simhost.
#include "os/wintun.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "os/linux/simhost/store.h"
#include "os/text_encoding.h"
#include "os/win_constants.h"

namespace tavrel::os {

namespace fs = std::filesystem;

namespace {

// The value Load returns when the path is not a regular file.
constexpr uint32_t kErrorModNotFound = 126;

// The object behind an AdapterHandle: it is allocated by OpenAdapter or CreateAdapter and deleted
// only by CloseAdapter. created marks handles whose close also removes the adapter.
struct SimAdapterHandle {
  std::string name;
  std::string guid;
  bool created = false;
};

}  // namespace

struct WintunLibrary::Impl {
  fs::path dll;
  bool bound = false;
};

WintunLibrary::WintunLibrary() = default;
WintunLibrary::~WintunLibrary() = default;

uint32_t WintunLibrary::Load(const fs::path& dll) {
  std::error_code ec;
  if (!fs::is_regular_file(dll, ec)) return kErrorModNotFound;
  // Each successful Load starts a fresh Impl with bound false, so BindExports must be called again
  // before adapters can be opened or created.
  impl_ = std::make_unique<Impl>();
  impl_->dll = dll;
  return 0;
}

bool WintunLibrary::Loaded() const {
  return impl_ != nullptr;
}

bool WintunLibrary::BindExports() {
  if (!impl_) return false;
  // A test marks a file as a library without the entry points.
  std::ifstream in(impl_->dll, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  impl_->bound = s.str().find("no-exports") == std::string::npos;
  return impl_->bound;
}

void WintunLibrary::Unload() {
  impl_.reset();
}

WintunLibrary::AdapterHandle WintunLibrary::OpenAdapter(const std::wstring& name, uint32_t* error) {
  *error = kErrorFileNotFound;
  // Until a matching adapter is found, error stays at file-not-found, which is also the result
  // when nothing is loaded or bound.
  if (!impl_ || !impl_->bound) return nullptr;
  const simhost::Machine m = simhost::Store::Default().Read();
  for (const auto& a : m.adapters) {
    // Only adapters that carry a wintun GUID match, so an ordinary adapter with the same friendly
    // name is not found.
    if (a.friendly_name == WideToUtf8(name) && !a.wintun_guid.empty()) {
      *error = 0;
      return new SimAdapterHandle{a.friendly_name, a.wintun_guid, false};
    }
  }
  return nullptr;
}

WintunLibrary::AdapterHandle WintunLibrary::CreateAdapter(const std::wstring& name,
                                                          const std::wstring& tunnel_type, const Guid& guid,
                                                          uint32_t* error) {
  *error = kErrorGenFailure;
  if (!impl_ || !impl_->bound) return nullptr;
  const std::string guid_text = FormatGuid(guid);
  const std::string instance_id = "SWD\\Wintun\\{" + guid_text + "}";
  std::string created_name;
  // An earlier adapter or device with the same GUID is removed first, so creating again with the
  // same GUID replaces the entry instead of adding a second one. The name may come back changed by
  // UniqueAdapterName.
  const bool saved = simhost::Store::Default().Update([&](simhost::Machine& m) {
    std::erase_if(m.adapters, [&](const simhost::Adapter& a) { return a.wintun_guid == guid_text; });
    std::erase_if(m.devices, [&](const simhost::Device& d) { return d.instance_id == instance_id; });
    simhost::Adapter a;
    a.friendly_name = created_name = m.UniqueAdapterName(WideToUtf8(name));
    a.description = WideToUtf8(tunnel_type);
    a.type = simhost::kIfTypePropVirtual;
    a.instance_id = instance_id;
    a.wintun_guid = guid_text;
    m.AddAdapter(a);
    m.devices.push_back({a.friendly_name, a.description, instance_id, true, 0});
    return true;
  });
  // error stays at the general failure when the store did not save.
  if (!saved) return nullptr;
  *error = 0;
  return new SimAdapterHandle{created_name, guid_text, true};
}

void WintunLibrary::CloseAdapter(AdapterHandle adapter) {
  auto* h = static_cast<SimAdapterHandle*>(adapter);
  if (!h) return;
  // Handles from OpenAdapter have created false, so closing them leaves the adapter and only frees
  // the handle.
  if (h->created) {  // WinTUN removes an adapter when the handle that created it is closed
    const std::string guid = h->guid;
    simhost::Store::Default().Update([&](simhost::Machine& m) {
      std::erase_if(m.adapters, [&](const simhost::Adapter& a) { return a.wintun_guid == guid; });
      std::erase_if(m.devices,
                    [&](const simhost::Device& d) { return d.instance_id.find(guid) != std::string::npos; });
      return true;
    });
  }
  delete h;
}

}  // namespace tavrel::os

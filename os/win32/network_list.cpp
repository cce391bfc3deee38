/*
 * Lists the system's network profiles through the COM Network List Manager and lets callers read
 * and rename each one. ComScope initializes COM on the calling thread in the multithreaded
 * apartment, which the CoCreateInstance call in EnumerateNetworks needs. It uninitializes COM only
 * if its own call succeeded. Each NlmNetwork holds its INetwork together with a reference to the
 * manager that produced it.
 */
#include "os/network_list.h"

#include <windows.h>

#include <netlistmgr.h>
#include <objbase.h>

#include <memory>

namespace tavrel::os {

namespace {
// A deleter that lets unique_ptr release one COM reference instead of deleting the object.
struct ComRelease {
  void operator()(IUnknown* p) const { p->Release(); }
};
template <typename T>
using ComPtr = std::unique_ptr<T, ComRelease>;
}  // namespace

ComScope::ComScope() {
  const HRESULT hr = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  // S_FALSE means COM was already initialized on this thread and still needs a matching
  // CoUninitialize; other results, such as a different apartment mode, do not.
  uninitialize_ = hr == S_OK || hr == S_FALSE;
}

ComScope::~ComScope() {
  if (uninitialize_) ::CoUninitialize();
}

// Each network keeps its manager alive: some implementations (Wine's) free a network's state
// together with the manager.
struct NlmNetwork::Impl {
  INetworkListManager* manager = nullptr;
  INetwork* network = nullptr;
  ~Impl() {
    if (network) network->Release();
    if (manager) manager->Release();
  }
};

NlmNetwork::NlmNetwork() = default;
NlmNetwork::~NlmNetwork() = default;
NlmNetwork::NlmNetwork(NlmNetwork&&) noexcept = default;
NlmNetwork& NlmNetwork::operator=(NlmNetwork&&) noexcept = default;
NlmNetwork::NlmNetwork(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

bool NlmNetwork::GetName(std::wstring* name) const {
  BSTR b = nullptr;
  // On failure or a null BSTR, *name is left unchanged.
  if (!impl_ || FAILED(impl_->network->GetName(&b)) || !b) return false;
  *name = b;
  ::SysFreeString(b);
  return true;
}

bool NlmNetwork::SetName(const std::wstring& name) {
  if (!impl_) return false;
  BSTR b = ::SysAllocString(name.c_str());
  const HRESULT hr = impl_->network->SetName(b);
  ::SysFreeString(b);
  return SUCCEEDED(hr);
}

bool EnumerateNetworks(std::vector<NlmNetwork>* out) {
  out->clear();
  INetworkListManager* manager = nullptr;
  if (FAILED(::CoCreateInstance(CLSID_NetworkListManager, nullptr, CLSCTX_ALL, IID_INetworkListManager,
                                reinterpret_cast<void**>(&manager))))
    return false;
  const ComPtr<INetworkListManager> manager_owner(manager);
  IEnumNetworks* networks = nullptr;
  // A failed or empty enumeration is not an error: the result is true with an empty list.
  if (FAILED(manager->GetNetworks(NLM_ENUM_NETWORK_ALL, &networks)) || !networks) return true;
  const ComPtr<IEnumNetworks> networks_owner(networks);
  INetwork* n = nullptr;
  ULONG fetched = 0;
  while (networks->Next(1, &n, &fetched) == S_OK && fetched == 1) {
    ComPtr<INetwork> network(n);
    auto impl = std::make_unique<NlmNetwork::Impl>();
    // Each network's Impl takes its own manager reference, while manager_owner drops the one from
    // CoCreateInstance on return.
    manager->AddRef();
    impl->manager = manager;
    // Ownership of the network reference moves from the ComPtr to the Impl.
    impl->network = network.release();
    out->emplace_back(std::move(impl));
  }
  return true;
}

}  // namespace tavrel::os

/*
 * Stands in for the Windows Network List Manager on the simulated machine. Each network is the
 * registry key path of its profile, as listed in the machine's nlm_networks. Names are read from
 * and written to that key's ProfileName value, converting between UTF-8 storage and wide strings.
 * ComScope does nothing here.
 */
#include "os/network_list.h"

#include "os/linux/simhost/store.h"
#include "os/text_encoding.h"

namespace tavrel::os {

ComScope::ComScope() = default;
ComScope::~ComScope() = default;

// A network of the simulated Network List Manager is its profile's registry key.
struct NlmNetwork::Impl {
  std::string profile_key;
};

NlmNetwork::NlmNetwork() = default;
NlmNetwork::~NlmNetwork() = default;
NlmNetwork::NlmNetwork(NlmNetwork&&) noexcept = default;
NlmNetwork& NlmNetwork::operator=(NlmNetwork&&) noexcept = default;
NlmNetwork::NlmNetwork(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

bool NlmNetwork::GetName(std::wstring* name) const {
  if (!impl_) return false;
  simhost::Machine m = simhost::Store::Default().Read();
  const simhost::RegistryKey* k = m.FindKey(impl_->profile_key);
  // A network whose key was removed after enumeration fails here. A key without ProfileName gives
  // an empty name and still succeeds.
  if (!k) return false;
  const auto it = k->values.find("ProfileName");
  *name = it == k->values.end() ? std::wstring() : Utf8ToWide(it->second.text);
  return true;
}

bool NlmNetwork::SetName(const std::wstring& name) {
  if (!impl_) return false;
  bool found = false;
  simhost::Store::Default().Update([&](simhost::Machine& m) {
    simhost::RegistryKey* k = m.FindKey(impl_->profile_key);
    if (!k) return false;
    // Stored as type 1 with the name as text, replacing any earlier value.
    k->values["ProfileName"] = simhost::RegistryValue{1, WideToUtf8(name), 0};
    found = true;
    return true;
  });
  return found;
}

bool EnumerateNetworks(std::vector<NlmNetwork>* out) {
  out->clear();
  for (const auto& key : simhost::Store::Default().Read().nlm_networks)
    out->emplace_back(std::make_unique<NlmNetwork::Impl>(NlmNetwork::Impl{key}));
  return true;
}

}  // namespace tavrel::os

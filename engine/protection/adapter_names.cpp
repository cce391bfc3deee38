// The tunnel adapter's current friendly name, and the name of its network profile.
#include "engine/protection/tunnel_adapter_name.h"
#include "engine/protection/wintun_holder.h"
#include "engine/tunnel_log.h"
#include "os/ip_helper.h"
#include "os/network_list.h"
#include "os/registry.h"
#include "os/text_encoding.h"

namespace tavrel {

namespace {

// Parent key whose subkeys each hold a stored network profile with its ProfileName value.
constexpr wchar_t kProfilesKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\NetworkList\\Profiles";

// True only for names the tunnel-adapter test accepts that are not already the profile name. An
// already renamed profile is therefore left alone, and no other network's name is touched.
bool NeedsProfileName(const std::wstring& name) {
  const std::string utf8 = os::WideToUtf8(name);
  return utf8 != kNetworkProfileName && IsTunnelAdapterName(utf8);
}

// Renames matching networks through the network list. If enumeration fails it returns without
// logging, and it logs once for each rename that succeeds.
void RenameNlmNetworks() {
  std::vector<os::NlmNetwork> networks;
  if (!os::EnumerateNetworks(&networks)) return;
  for (auto& n : networks) {
    std::wstring name;
    if (n.GetName(&name) && NeedsProfileName(name) && n.SetName(os::Utf8ToWide(kNetworkProfileName)))
      TunnelLog("WintunHolder: renamed network profile to Tavrel Network");
  }
}

// The same rename applied to the stored ProfileName of each profile subkey. Subkeys that cannot be
// opened for writing, or whose value is unreadable or not a string, are skipped.
void RenameRegistryProfiles() {
  os::RegistryKey profiles;
  if (os::RegistryKey::OpenLocalMachine(kProfilesKey, os::RegistryKey::kRead, &profiles) != 0) return;
  for (const auto& sub : profiles.SubkeyNames()) {
    os::RegistryKey key;
    if (profiles.OpenSubkey(sub, os::RegistryKey::kRead | os::RegistryKey::kSetValue, &key) != 0) continue;
    os::RegistryValue value;
    if (key.QueryValue(L"ProfileName", 512, &value) != 0 || value.type != os::kRegSz) continue;
    if (NeedsProfileName(value.text) &&
        key.SetString(L"ProfileName", os::Utf8ToWide(kNetworkProfileName)) == 0)
      TunnelLog("WintunHolder: registry ProfileName set to Tavrel Network");
  }
}

}  // namespace

// Lists adapters without their DNS servers and turns each friendly name into UTF-8.
// ChooseTunnelAdapter then picks an index into that list. The result is empty when the query fails
// or nothing is chosen.
std::string WintunHolder::FindTunnelAdapterName() {
  os::AdapterQuery query;
  query.skip_dns_servers = true;
  std::vector<os::AdapterAddresses> adapters;
  if (os::GetAdaptersAddresses(query, &adapters) != 0) return std::string();
  std::vector<std::string> names;
  for (const auto& a : adapters) names.push_back(os::WideToUtf8(a.friendly_name));
  const auto chosen = ChooseTunnelAdapter(names);
  return chosen ? names[*chosen] : std::string();
}

void WintunHolder::NameNetworkProfiles() {
  // This scope lasts across both renames below.
  os::ComScope com;
  RenameNlmNetworks();
  RenameRegistryProfiles();
}

}  // namespace tavrel

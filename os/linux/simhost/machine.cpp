/*
 * Gives the simulated machine its JSON form and its lookups. The nlohmann macros convert each
 * member type, and to_json and from_json map Machine's members to keys of the same names. The Find
 * methods scan their vectors and return pointers into them, or null when nothing matches. A
 * push_back in AddAdapter or EnsureKey can move elements, so pointers and references taken earlier
 * must not be kept across those calls.
 */
#include "os/linux/simhost/machine.h"

#include <cstdio>

#include <algorithm>
#include <cctype>
#include <utility>

namespace tavrel::simhost {

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  // Comparing sizes first keeps std::equal from reading past the end of b. Each byte then goes
  // through std::tolower of the current C locale.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The WITH_DEFAULT form leaves a member at its default initializer when its key is missing from
// the file, so files written before a field existed still load.
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(Adapter, friendly_name, description, if_index, luid, type, up,
                                                dhcp, ipv4, dns_servers, dns_servers6, dhcp_dns_servers,
                                                dhcp_dns_servers6, instance_id, interface_guid, wintun_guid, owner_pid,
                                                automatic_metric, interface_metric, relay_port)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(Route4, destination, mask, next_hop, if_index, metric, proto)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(Route6, prefix, next_hop, if_index, metric)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(FirewallRule, name, dir, action, protocol, localport, profile,
                                                remoteip)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(Endpoint, name, address, port, local_port)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(ServiceReport, state, controls_accepted, win32_exit_code,
                                                check_point, wait_hint)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(Service, name, exe, pid, status, pending_control, reports)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(Device, friendly_name, description, instance_id, present,
                                                remove_error)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(RegistryValue, type, text, dword)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(RegistryKey, path, values)

void to_json(nlohmann::json& j, const Machine& m) {
  // The key names must match those read in from_json, so a new Machine member has to be added to
  // both.
  j = nlohmann::json{{"adapters", m.adapters},
                     {"devices", m.devices},
                     {"registry", m.registry},
                     {"nlm_networks", m.nlm_networks},
                     {"routes", m.routes},
                     {"routes6", m.routes6},
                     {"firewall_rules", m.firewall_rules},
                     {"endpoints", m.endpoints},
                     {"services", m.services},
                     {"dns_unreachable", m.dns_unreachable},
                     {"dns_cache_flushes", m.dns_cache_flushes},
                     {"dns_api_flushes", m.dns_api_flushes},
                     {"wfp", m.wfp},
                     {"system_proxy", m.system_proxy},
                     {"account_proxies", m.account_proxies},
                     {"forward_table_error", m.forward_table_error},
                     {"user_elevated", m.user_elevated},
                     {"uac_approves", m.uac_approves},
                     {"elevated_starts", m.elevated_starts},
                     {"next_if_index", m.next_if_index}};
}

void from_json(const nlohmann::json& j, Machine& m) {
  // Resetting first means a key absent from the file leaves the member's default. next_if_index
  // falls back to 1, which matches that default.
  m = Machine{};
  m.adapters = j.value("adapters", std::vector<Adapter>{});
  m.devices = j.value("devices", std::vector<Device>{});
  m.registry = j.value("registry", std::vector<RegistryKey>{});
  m.nlm_networks = j.value("nlm_networks", std::vector<std::string>{});
  m.routes = j.value("routes", std::vector<Route4>{});
  m.routes6 = j.value("routes6", std::vector<Route6>{});
  m.firewall_rules = j.value("firewall_rules", std::vector<FirewallRule>{});
  m.endpoints = j.value("endpoints", std::vector<Endpoint>{});
  m.services = j.value("services", std::vector<Service>{});
  m.dns_unreachable = j.value("dns_unreachable", false);
  m.dns_cache_flushes = j.value("dns_cache_flushes", 0u);
  m.dns_api_flushes = j.value("dns_api_flushes", 0u);
  m.wfp = j.value("wfp", WfpState{});
  m.system_proxy = j.value("system_proxy", SystemProxy{});
  m.account_proxies = j.value("account_proxies", std::map<std::string, SystemProxy>{});
  m.forward_table_error = j.value("forward_table_error", 0u);
  m.user_elevated = j.value("user_elevated", false);
  m.uac_approves = j.value("uac_approves", false);
  m.elevated_starts = j.value("elevated_starts", std::vector<std::string>{});
  m.next_if_index = j.value("next_if_index", 1u);
}

SystemProxy& Machine::ProxyOf(const std::string& account) {
  // operator[] inserts an untouched entry for an unknown account, so the non-const overload can
  // grow account_proxies, and the entry is stored if the machine is saved.
  return account == kInteractiveAccount ? system_proxy : account_proxies[account];
}

SystemProxy Machine::ProxyOf(const std::string& account) const {
  if (account == kInteractiveAccount) return system_proxy;
  const auto it = account_proxies.find(account);
  // Unlike the overload above, this one never inserts, so reading a missing account leaves the
  // machine unchanged.
  return it == account_proxies.end() ? SystemProxy{} : it->second;
}

Service* Machine::FindService(const std::string& name) {
  // The first match wins when two services differ only in letter case.
  for (auto& s : services)
    if (SameIgnoringCase(s.name, name)) return &s;
  return nullptr;
}

const Adapter* Machine::FindAdapter(const std::string& friendly_name) const {
  for (const auto& a : adapters)
    if (a.friendly_name == friendly_name) return &a;
  return nullptr;
}

Adapter* Machine::FindAdapter(const std::string& friendly_name) {
  // Shares the search with the const overload; the cast only removes the const that std::as_const
  // added to a machine the caller holds as non-const.
  return const_cast<Adapter*>(std::as_const(*this).FindAdapter(friendly_name));
}

const Adapter* Machine::FindAdapterByIndex(uint32_t if_index) const {
  for (const auto& a : adapters)
    if (a.if_index == if_index) return &a;
  return nullptr;
}

Adapter* Machine::FindAdapterByIndex(uint32_t if_index) {
  return const_cast<Adapter*>(std::as_const(*this).FindAdapterByIndex(if_index));
}

Device* Machine::FindDevice(const std::string& instance_id) {
  for (auto& d : devices)
    if (SameIgnoringCase(d.instance_id, instance_id)) return &d;
  return nullptr;
}

RegistryKey* Machine::FindKey(const std::string& path) {
  for (auto& k : registry)
    if (SameIgnoringCase(k.path, path)) return &k;
  return nullptr;
}

RegistryKey& Machine::EnsureKey(const std::string& path) {
  if (RegistryKey* k = FindKey(path)) return *k;
  // The new key starts with no values, and the reference returned points into registry until the
  // next push_back.
  registry.push_back(RegistryKey{path, {}});
  return registry.back();
}

Adapter& Machine::AddAdapter(Adapter a) {
  // The caller's if_index and luid are overwritten. The counter only grows, so an index is never
  // handed out twice, even after an adapter is removed.
  a.if_index = next_if_index++;
  // Type 6 with index 3 gives (6 << 48) | (3 << 24) = 0x0006000003000000.
  a.luid = (static_cast<uint64_t>(a.type) << 48) | (static_cast<uint64_t>(a.if_index) << 24);
  if (a.interface_guid.empty()) {
    char guid[40];
    // The type fills the first group and the index the last, so type 6 with index 3 gives
    // "{00000006-5A1B-4C2D-8E3F-000000000003}".
    std::snprintf(guid, sizeof(guid), "{%08X-5A1B-4C2D-8E3F-%012X}", a.type, a.if_index);
    a.interface_guid = guid;
  }
  adapters.push_back(std::move(a));
  return adapters.back();
}

std::string Machine::UniqueAdapterName(const std::string& wanted) const {
  auto taken = [this](const std::string& n) {
    return std::any_of(adapters.begin(), adapters.end(),
                       [&](const Adapter& a) { return a.friendly_name == n; });
  };
  if (!taken(wanted)) return wanted;
  // With "Ethernet" and "Ethernet 2" taken, a request for "Ethernet" returns "Ethernet 3". The
  // loop ends because only a finite number of names can be taken.
  for (int i = 2;; ++i)
    if (!taken(wanted + " " + std::to_string(i))) return wanted + " " + std::to_string(i);
}

}  // namespace tavrel::simhost

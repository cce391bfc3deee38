#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "os/linux/simhost/wfp_state.h"
#include "os/linux/simhost/system_proxy_state.h"

// The simulated Windows machine: plain data, saved as one JSON file. Later parts of the machine
// (WFP, services) join as further members.
namespace tavrel::simhost {

inline constexpr uint32_t kIfTypeEthernet = 6;
inline constexpr uint32_t kIfTypeLoopback = 24;
inline constexpr uint32_t kIfTypePropVirtual = 53;
inline constexpr uint32_t kIfTypeWifi = 71;

struct Adapter {
  std::string friendly_name;  // UTF-8
  std::string description;
  uint32_t if_index = 0;
  uint64_t luid = 0;
  uint32_t type = kIfTypeEthernet;
  bool up = false;
  bool dhcp = false;
  std::vector<std::string> ipv4;         // "a.b.c.d/prefix"
  std::vector<std::string> dns_servers;  // IPv4, in effect, in order
  std::vector<std::string> dns_servers6;
  // What DHCP hands out: in effect while no server is set by hand (and DHCP is on).
  std::vector<std::string> dhcp_dns_servers;
  std::vector<std::string> dhcp_dns_servers6;
  std::string instance_id;  // the device record it belongs to
  // "{GUID}" of its TCP/IP settings: the registry key below kTcpipInterfacesKey, and AdapterName
  std::string interface_guid;
  std::string wintun_guid;  // set for WinTUN adapters
  int32_t owner_pid = 0;    // the process attached to a WinTUN adapter; down once it is gone
  bool automatic_metric = true;
  uint32_t interface_metric = 0;  // used when automatic_metric is off
  uint16_t relay_port = 0;        // where the process attached to a WinTUN adapter takes its traffic
};

inline constexpr uint32_t kRouteProtoLocal = 2;
inline constexpr uint32_t kRouteProtoNetMgmt = 3;

// An IPv4 forwarding row. The metric is the route's own; tables report it plus the interface metric.
struct Route4 {
  std::string destination;
  std::string mask;
  std::string next_hop;
  uint32_t if_index = 0;
  uint32_t metric = 0;
  uint32_t proto = kRouteProtoNetMgmt;
};

struct Route6 {
  std::string prefix;  // "::/0", "fe80::/64"
  std::string next_hop;
  uint32_t if_index = 0;
  uint32_t metric = 0;
};

// A Windows Defender Firewall rule, as netsh advfirewall takes it.
struct FirewallRule {
  std::string name;
  std::string dir;
  std::string action;
  std::string protocol;
  std::string localport;
  std::string profile;
  std::string remoteip;
};

// A host on the simulated Internet and the loopback listener that serves it.
struct Endpoint {
  std::string name;
  std::string address;
  uint16_t port = 0;
  uint16_t local_port = 0;
};

// One SetServiceStatus report, as the simulated Service Control Manager recorded it.
struct ServiceReport {
  uint32_t state = 0;
  uint32_t controls_accepted = 0;
  uint32_t win32_exit_code = 0;
  uint32_t check_point = 0;
  uint32_t wait_hint = 0;
};

// An installed service and what its process last reported.
struct Service {
  std::string name;
  std::string exe;
  int32_t pid = 0;
  ServiceReport status{1};           // stopped until started
  uint32_t pending_control = 0;      // delivered to the handler by the dispatcher
  std::vector<ServiceReport> reports;  // every report of the current or last run
};

struct Device {
  std::string friendly_name;
  std::string description;
  std::string instance_id;
  bool present = true;
  uint32_t remove_error = 0;  // a test makes DIF_REMOVE fail with this code
};

struct RegistryValue {
  uint32_t type = 0;  // REG_SZ 1, REG_DWORD 4
  std::string text;
  uint32_t dword = 0;
};

struct RegistryKey {
  std::string path;  // as created, e.g. "HKLM\SOFTWARE\..."
  std::map<std::string, RegistryValue> values;
};

struct Machine {
  std::vector<Adapter> adapters;
  std::vector<Device> devices;
  std::vector<RegistryKey> registry;
  std::vector<std::string> nlm_networks;  // registry paths of the profiles the Network List Manager lists
  std::vector<Route4> routes;
  std::vector<Route6> routes6;
  std::vector<FirewallRule> firewall_rules;
  std::vector<Endpoint> endpoints;
  std::vector<Service> services;
  // The machine's DNS servers do not answer: only the hosts file resolves names. Keeps tests from
  // sending queries off the machine.
  bool dns_unreachable = false;
  uint32_t dns_cache_flushes = 0;  // ipconfig /flushdns
  uint32_t dns_api_flushes = 0;    // DnsFlushResolverCache
  WfpState wfp;
  uint32_t forward_table_error = 0;  // a test makes reading the IPv4 table (after its size) fail with this
  uint32_t next_if_index = 1;
  SystemProxy system_proxy;  // the interactive user's
  std::map<std::string, SystemProxy> account_proxies;  // every other account's, by name
  // User Account Control: whether the user's processes run elevated, whether the next elevation
  // prompt is approved, and the command line of every program an approved prompt started.
  bool user_elevated = false;
  bool uac_approves = false;
  std::vector<std::string> elevated_starts;

  Adapter* FindAdapter(const std::string& friendly_name);
  const Adapter* FindAdapter(const std::string& friendly_name) const;
  Adapter* FindAdapterByIndex(uint32_t if_index);
  const Adapter* FindAdapterByIndex(uint32_t if_index) const;
  // The proxy setting of an account; a const machine answers an untouched one for an account it lacks.
  SystemProxy& ProxyOf(const std::string& account);
  SystemProxy ProxyOf(const std::string& account) const;
  Service* FindService(const std::string& name);  // letter case ignored, as the manager does
  Device* FindDevice(const std::string& instance_id);
  RegistryKey* FindKey(const std::string& path);  // letter case ignored, as Windows does
  RegistryKey& EnsureKey(const std::string& path);
  // Adds an adapter with the next interface index and a LUID derived from type and index.
  Adapter& AddAdapter(Adapter a);
  // Windows numbers a duplicate name "NAME 2", "NAME 3", ...
  std::string UniqueAdapterName(const std::string& wanted) const;
};

// ASCII letter case ignored, as Windows compares registry paths, instance IDs and host names.
bool SameIgnoringCase(const std::string& a, const std::string& b);

void to_json(nlohmann::json& j, const Machine& m);
void from_json(const nlohmann::json& j, Machine& m);

// Each interface's TCP/IP settings, a key per interface GUID. Its "NameServer" value lists the DNS
// servers set by hand, comma-separated; absent or empty while DHCP's servers are in effect.
inline constexpr char kTcpipInterfacesKey[] = R"(HKLM\SYSTEM\CurrentControlSet\Services\Tcpip\Parameters\Interfaces)";

inline constexpr char kProfilesKey[] =
    R"(HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion\NetworkList\Profiles)";

}  // namespace tavrel::simhost

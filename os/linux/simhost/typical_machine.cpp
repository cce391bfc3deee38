/*
 * Builds the standard simulated Windows machine and renders any machine as text, one fact per
 * line. TypicalMachine adds loopback, a connected Ethernet adapter and a Wi-Fi adapter that is
 * present but down, with their device entries, on-link and default routes and one network-list
 * profile, then applies each TypicalOptions switch on top; the helpers rely on adapters the base
 * build has already added. Describe prints the effective view rather than raw fields: adapter
 * state through AdapterIsUp, metrics through InterfaceMetric, routes in SortedRoutes order and
 * services through DescribeService.
 */
#include "os/linux/simhost/typical_machine.h"

#include "os/linux/simhost/services.h"

#include <sstream>

#include "os/linux/simhost/routing.h"
#include "os/linux/simhost/wfp.h"

namespace tavrel::simhost {

namespace {

// Device entries marked not present, with no adapter behind them.
void AddLeftovers(Machine& m) {
  m.devices.push_back({"Tavrel 3", "Wintun Userspace Tunnel",
                       R"(SWD\Wintun\{0F0E0D0C-0B0A-0908-0706-050403020100})", false, 0});
  m.devices.push_back(
      {"Tavrel", "Tavrel WinTUN", R"(SWD\Wintun\{11111111-2222-4333-8444-555555555555})", false, 0});
  m.devices.push_back({"Local Area Connection 2", "tun2socks Tunnel",
                       R"(SWD\Wintun\{AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE})", false, 0});
}

void AddSecondUplink(Machine& m) {
  Adapter* wifi = m.FindAdapter("Wi-Fi");
  wifi->up = true;
  wifi->ipv4 = {"10.0.0.23/24"};
  wifi->dns_servers = {"10.0.0.1"};
  wifi->dhcp_dns_servers = {"10.0.0.1"};
  wifi->automatic_metric = false;
  wifi->interface_metric = 25;
  m.routes.push_back({"0.0.0.0", "0.0.0.0", "10.0.0.1", wifi->if_index, 0, kRouteProtoNetMgmt});
}

void AddTunnel(Machine& m) {
  Adapter tun;
  tun.friendly_name = "Tavrel";
  tun.description = "Tavrel Tunnel";
  tun.type = kIfTypePropVirtual;
  tun.up = true;
  tun.ipv4 = {"10.0.85.2/24"};
  tun.automatic_metric = false;
  tun.interface_metric = 1;
  tun.instance_id = R"(SWD\Wintun\{7A2B6C1D-0E3F-4A5B-9C8D-1E2F3A4B5C6D})";
  tun.wintun_guid = "7A2B6C1D-0E3F-4A5B-9C8D-1E2F3A4B5C6D";
  // The index is read from what AddAdapter returns, because the local copy is not the stored
  // adapter.
  const uint32_t index = m.AddAdapter(tun).if_index;
  m.devices.push_back({tun.friendly_name, tun.description, tun.instance_id, true, 0});
  m.routes.push_back({"0.0.0.0", "0.0.0.0", "10.0.85.1", index, 1, kRouteProtoNetMgmt});
}

}  // namespace

Machine TypicalMachine(const TypicalOptions& options) {
  Machine m;
  Adapter loopback;
  loopback.friendly_name = "Loopback Pseudo-Interface 1";
  loopback.description = "Software Loopback Interface 1";
  loopback.type = kIfTypeLoopback;
  loopback.up = true;
  loopback.ipv4 = {"127.0.0.1/8"};
  m.AddAdapter(loopback);

  Adapter eth;
  eth.friendly_name = "Ethernet";
  eth.description = "Intel(R) Ethernet Connection I219-V";
  eth.type = kIfTypeEthernet;
  eth.up = true;
  eth.dhcp = true;
  eth.ipv4 = {"192.168.1.23/24"};
  eth.dns_servers = {"192.168.1.1"};
  eth.dhcp_dns_servers = {"192.168.1.1"};
  eth.instance_id = R"(PCI\VEN_8086&DEV_15BC&SUBSYS_00000000&REV_10\3&11583659&0&FE)";
  m.AddAdapter(eth);
  // back() is the Ethernet adapter just added.
  const uint32_t eth_index = m.adapters.back().if_index;
  m.devices.push_back({eth.friendly_name, eth.description, eth.instance_id, true, 0});
  // The loopback route names interface 1, which is the loopback adapter only while it stays the
  // first one added.
  m.routes.push_back({"127.0.0.0", "255.0.0.0", "0.0.0.0", 1, 0, kRouteProtoLocal});
  m.routes.push_back({"192.168.1.0", "255.255.255.0", "0.0.0.0", eth_index, 0, kRouteProtoLocal});
  if (!options.no_default_route)
    m.routes.push_back({"0.0.0.0", "0.0.0.0", "192.168.1.1", eth_index, 0, kRouteProtoNetMgmt});
  // back() is still Ethernet here. Metric 1 makes its default route report 0 + 1 = 1, below the
  // tunnel's 2, so the physical link wins.
  if (options.physical_outranks_tunnel) {
    m.adapters.back().automatic_metric = false;
    m.adapters.back().interface_metric = 1;
  }
  if (options.ipv6_default) m.routes6.push_back({"::/0", "fe80::1", eth_index, 0});

  Adapter wifi;
  wifi.friendly_name = "Wi-Fi";
  wifi.description = "Intel(R) Wi-Fi 6 AX201 160MHz";
  wifi.type = kIfTypeWifi;
  wifi.dhcp = true;
  wifi.instance_id = R"(PCI\VEN_8086&DEV_A0F0&SUBSYS_00748086&REV_20\3&11583659&0&A3)";
  // Left down, so BestRoute ignores routes on it until AddSecondUplink sets it up.
  m.AddAdapter(wifi);
  m.devices.push_back({wifi.friendly_name, wifi.description, wifi.instance_id, true, 0});

  const std::string profile = std::string(kProfilesKey) + R"(\{5D1A7F30-8C41-4E57-9E4B-2B6C8D1E0F21})";
  // The same key path is listed as the machine's one known network.
  m.EnsureKey(profile).values["ProfileName"] = RegistryValue{1, "Network", 0};
  m.nlm_networks.push_back(profile);

  // The tunnel is added last, so its adapter follows Wi-Fi and gets the next index.
  if (options.leftover_devices) AddLeftovers(m);
  if (options.two_default_routes) AddSecondUplink(m);
  if (options.tunnel_route) AddTunnel(m);
  return m;
}

std::string Describe(const Machine& m) {
  std::ostringstream s;
  for (const auto& a : m.adapters) {
    // As Windows reports it: a WinTUN adapter whose process has gone is down.
    s << "adapter " << a.if_index << " \"" << a.friendly_name << "\": " << (AdapterIsUp(a) ? "up" : "down")
      << (a.dhcp ? ", dhcp" : "") << ", type " << a.type << ", \"" << a.description << "\"\n";
    for (const auto& ip : a.ipv4) s << "adapter " << a.if_index << " address " << ip << "\n";
    for (const auto& d : a.dns_servers) s << "adapter " << a.if_index << " dns " << d << "\n";
    for (const auto& d : a.dns_servers6) s << "adapter " << a.if_index << " dns6 " << d << "\n";
    for (const auto& d : a.dhcp_dns_servers) s << "adapter " << a.if_index << " dhcp-dns " << d << "\n";
    for (const auto& d : a.dhcp_dns_servers6) s << "adapter " << a.if_index << " dhcp-dns6 " << d << "\n";
    if (!a.wintun_guid.empty()) s << "adapter " << a.if_index << " wintun " << a.wintun_guid << "\n";
    if (!a.automatic_metric) s << "adapter " << a.if_index << " metric " << a.interface_metric << "\n";
    // An automatic metric is printed as the value derived from the adapter type, marked
    // "automatic".
    if (a.automatic_metric)
      s << "adapter " << a.if_index << " metric " << InterfaceMetric(a) << " automatic\n";
  }
  for (const auto& r : SortedRoutes(m))
    s << "route " << r.destination << " mask " << r.mask << " via " << r.next_hop << " if " << r.if_index
      << " metric " << r.metric << "\n";
  for (const auto& r : m.routes6)
    s << "route6 " << r.prefix << " via " << r.next_hop << " if " << r.if_index << " metric " << r.metric
      << "\n";
  for (const auto& f : m.firewall_rules)
    s << "firewall \"" << f.name << "\" dir=" << f.dir << " action=" << f.action << " protocol=" << f.protocol
      << " localport=" << f.localport << " profile=" << f.profile << " remoteip=" << f.remoteip << "\n";
  for (const auto& d : m.devices)
    s << "device " << d.instance_id << ": \"" << d.friendly_name << "\", \"" << d.description << "\""
      << (d.present ? "" : ", not present") << "\n";
  for (const auto& k : m.registry)
    for (const auto& [name, v] : k.values)
      s << "registry " << k.path << " " << name << " = "
        << (v.type == 4 ? std::to_string(v.dword) : "\"" + v.text + "\"") << "\n";
  for (const auto& n : m.nlm_networks) s << "network-list " << n << "\n";
  for (const auto& e : m.endpoints)
    s << "endpoint " << e.name << " " << e.address << ":" << e.port << " served at 127.0.0.1:" << e.local_port
      << "\n";
  s << DescribeWfp(m.wfp);
  s << "dns-cache flushes: ipconfig " << m.dns_cache_flushes << ", api " << m.dns_api_flushes << "\n";
  // The default label is for the machine-wide setting, then each account's own follows; a setting
  // never changed prints nothing.
  s << DescribeSystemProxy(m.system_proxy);
  for (const auto& [account, proxy] : m.account_proxies) s << DescribeSystemProxy(proxy, "system-proxy of " + account);
  for (const auto& v : m.services) s << DescribeService(v);
  for (const auto& c : m.elevated_starts) s << "elevated-start " << c << "\n";
  return s.str();
}

}  // namespace tavrel::simhost

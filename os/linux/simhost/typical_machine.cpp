#include "os/linux/simhost/typical_machine.h"

#include <sstream>

namespace tavrel::simhost {

namespace {

void AddLeftovers(Machine& m) {
  m.devices.push_back({"Tavrel 3", "Wintun Userspace Tunnel",
                       R"(SWD\Wintun\{0F0E0D0C-0B0A-0908-0706-050403020100})", false, 0});
  m.devices.push_back(
      {"Tavrel", "Tavrel WinTUN", R"(SWD\Wintun\{11111111-2222-4333-8444-555555555555})", false, 0});
  m.devices.push_back({"Local Area Connection 2", "tun2socks Tunnel",
                       R"(SWD\Wintun\{AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE})", false, 0});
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
  eth.instance_id = R"(PCI\VEN_8086&DEV_15BC&SUBSYS_00000000&REV_10\3&11583659&0&FE)";
  m.AddAdapter(eth);
  m.devices.push_back({eth.friendly_name, eth.description, eth.instance_id, true, 0});

  Adapter wifi;
  wifi.friendly_name = "Wi-Fi";
  wifi.description = "Intel(R) Wi-Fi 6 AX201 160MHz";
  wifi.type = kIfTypeWifi;
  wifi.dhcp = true;
  wifi.instance_id = R"(PCI\VEN_8086&DEV_A0F0&SUBSYS_00748086&REV_20\3&11583659&0&A3)";
  m.AddAdapter(wifi);
  m.devices.push_back({wifi.friendly_name, wifi.description, wifi.instance_id, true, 0});

  const std::string profile = std::string(kProfilesKey) + R"(\{5D1A7F30-8C41-4E57-9E4B-2B6C8D1E0F21})";
  m.EnsureKey(profile).values["ProfileName"] = RegistryValue{1, "Network", 0};
  m.nlm_networks.push_back(profile);

  if (options.leftover_devices) AddLeftovers(m);
  return m;
}

std::string Describe(const Machine& m) {
  std::ostringstream s;
  for (const auto& a : m.adapters) {
    s << "adapter " << a.if_index << " \"" << a.friendly_name << "\": " << (a.up ? "up" : "down")
      << (a.dhcp ? ", dhcp" : "") << ", type " << a.type << ", \"" << a.description << "\"\n";
    for (const auto& ip : a.ipv4) s << "adapter " << a.if_index << " address " << ip << "\n";
    for (const auto& d : a.dns_servers) s << "adapter " << a.if_index << " dns " << d << "\n";
    if (!a.wintun_guid.empty()) s << "adapter " << a.if_index << " wintun " << a.wintun_guid << "\n";
  }
  for (const auto& d : m.devices)
    s << "device " << d.instance_id << ": \"" << d.friendly_name << "\", \"" << d.description << "\""
      << (d.present ? "" : ", not present") << "\n";
  for (const auto& k : m.registry)
    for (const auto& [name, v] : k.values)
      s << "registry " << k.path << " " << name << " = "
        << (v.type == 4 ? std::to_string(v.dword) : "\"" + v.text + "\"") << "\n";
  for (const auto& n : m.nlm_networks) s << "network-list " << n << "\n";
  return s.str();
}

}  // namespace tavrel::simhost

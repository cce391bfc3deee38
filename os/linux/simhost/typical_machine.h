#pragma once

#include "os/linux/simhost/machine.h"

namespace tavrel::simhost {

inline constexpr char kNetClassGuid[] = "{4D36E972-E325-11CE-BFC1-08002BE10318}";

struct TypicalOptions {
  // Leftovers of earlier runs for the orphan purge: "Tavrel 3", a WinTUN "Tavrel" with another
  // GUID, and a tun2socks WinTUN device.
  bool leftover_devices = false;
  // The Wi-Fi adapter up with its own default route, of the same metric as Ethernet's.
  bool two_default_routes = false;
  // Ethernet's default route reported with metric 1, ahead of any tunnel route.
  bool physical_outranks_tunnel = false;
  // A "Tavrel" adapter holding 10.0.85.2 and a default route through 10.0.85.1.
  bool tunnel_route = false;
  bool no_default_route = false;
  bool ipv6_default = false;
};

// Loopback, an Ethernet adapter that is up with DHCP, a private address, its DNS server and the
// default route through 192.168.1.1 (metric 25), a Wi-Fi adapter that is down, their devices and
// one network profile.
Machine TypicalMachine(const TypicalOptions& options = {});

// A readable listing of the machine, one fact a line, in a stable order (used by show and diff).
std::string Describe(const Machine& m);

}  // namespace tavrel::simhost

#pragma once

#include "os/linux/simhost/machine.h"

namespace tavrel::simhost {

inline constexpr char kNetClassGuid[] = "{4D36E972-E325-11CE-BFC1-08002BE10318}";

struct TypicalOptions {
  // Leftovers of earlier runs for the orphan purge: "Tavrel 3", a WinTUN "Tavrel" with another
  // GUID, and a tun2socks WinTUN device.
  bool leftover_devices = false;
};

// Loopback, an Ethernet adapter that is up with DHCP, a private address and its DNS server, a
// Wi-Fi adapter that is down, their devices and one network profile.
Machine TypicalMachine(const TypicalOptions& options = {});

// A readable listing of the machine, one fact a line, in a stable order (used by show and diff).
std::string Describe(const Machine& m);

}  // namespace tavrel::simhost

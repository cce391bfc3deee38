#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "os/ip_helper.h"

// The tunnel adapter's interface and the routes and address the tunnel puts on the machine.
namespace tavrel {

// The IPv4 adapters whose friendly name is a tunnel name; false when they cannot be listed.
bool ListTunnelAdapters(std::vector<os::AdapterAddresses>* adapters);

// Interface index of the tunnel adapter, 0 when there is none.
uint32_t FindTunnelIfIndex();

// Enables the adapter by name when there is one.
void EnableTunnelInterface();

// Deletes every default route via the tunnel; how many went. failed: whether one could not go.
int DropTunnelDefaultRoutes(bool* failed = nullptr);

// Deletes 10.0.85.2 from every tunnel adapter; true when one went. failed: whether the adapters
// could not be listed or the address could not go.
bool ClearTunnelAddress(bool* failed = nullptr);

// Deletes the host routes (mask 255.255.255.255) to these addresses, whatever their gateway; the
// addresses that still have one.
std::vector<std::string> DeleteHostRoutes(const std::vector<std::string>& addresses);

}  // namespace tavrel

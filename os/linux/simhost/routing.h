#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "os/linux/simhost/machine.h"

// The Windows routing rules the simulated machine follows. Addresses here are host-order numbers.
namespace tavrel::simhost {

// Strict dotted quad, each part 0..255.
std::optional<uint32_t> ParseIpv4(const std::string& text);
std::string FormatIpv4(uint32_t address);
// "a.b.c.d/N" of an adapter address.
bool ParseCidr(const std::string& text, uint32_t* address, uint32_t* mask);
// The number of leading one bits of a mask.
uint32_t PrefixLength(uint32_t mask);

bool IsDefaultRoute(const Route4& r);
// Same destination, mask, next hop and interface: what Windows treats as the same route.
bool SameRoute(const Route4& a, const Route4& b);
bool HasRoute(const Machine& m, const Route4& r);

// Up, and, for an adapter a process attached to, that process still runs.
bool AdapterIsUp(const Adapter& a);

// The automatic metric Windows derives from link speed, or the one set by hand.
uint32_t InterfaceMetric(const Adapter& a);

// What GetIpForwardTable reports as metric 1: the route metric plus the interface metric.
uint32_t ReportedMetric(const Machine& m, const Route4& r);

// The table in GetIpForwardTable's sorted order: destination, protocol, next hop.
std::vector<Route4> SortedRoutes(const Machine& m);

// Longest prefix among routes on up interfaces, then the smallest reported metric.
std::optional<Route4> BestRoute(const Machine& m, uint32_t destination);

// The up adapter whose IPv4 subnet holds the address (where a gateway is reached).
const Adapter* AdapterOnLink(const Machine& m, uint32_t address);

// Removes the rows equal to r in destination, mask, next hop and interface; how many went.
size_t RemoveRoute(Machine& m, const Route4& r);

}  // namespace tavrel::simhost

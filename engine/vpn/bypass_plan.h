#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/vpn/forward_row.h"

// The pure half of the bypass routes: which host or subnet an entry names, the route commands for
// it, and which default route is the physical uplink. Only checked values reach a command line.
namespace tavrel {

// A text of four dot-separated groups of one to three digits (no range check).
bool IsIpv4Literal(const std::string& text);

// The host a direct-domain or panel entry names: the rest after "domain:" or "full:", nothing for
// any other text with a colon (other prefixes, IPv6), else the whole entry.
std::optional<std::string> HostForBypassEntry(const std::string& entry);

struct SubnetRoute {
  enum class Problem { kNone, kMalformed, kNotIpv4 };
  Problem problem = Problem::kNone;
  std::string network;
  std::string mask;
};

// "a.b.c.d/N" or "a.b.c.d": the network as written and the mask of the top N bits (N below 1
// gives 0.0.0.0, above 32 gives 255.255.255.255, no prefix gives a host mask).
SubnetRoute ParseBypassSubnet(const std::string& entry);
std::string PrefixMask(int64_t prefix_length);

std::string RouteDeleteCommand(const std::string& destination);
// Names mask and gateway, so that only the route we add goes, never an on-link route of the LAN.
std::string SubnetRouteDeleteCommand(const std::string& network, const std::string& mask,
                                     const std::string& gateway);
std::string HostRouteCommand(const std::string& ip, const std::string& gateway);
std::string SubnetRouteCommand(const std::string& network, const std::string& mask,
                               const std::string& gateway);

// Whether network/mask lies inside one of the attached networks (rows of direct routes): routing
// it through the gateway would send the LAN's own traffic to the router.
bool InsideAttachedNetwork(const std::string& network, const std::string& mask,
                           const std::vector<ForwardRow>& attached);

// The physical default route: destination and mask 0.0.0.0, a next hop that is neither 0.0.0.0 nor
// the tunnel gateway, not on the tunnel interface (when known, non-zero), smallest metric, first
// in table order on a tie.
std::optional<ForwardRow> ChoosePhysicalDefaultRoute(const std::vector<ForwardRow>& sorted_table,
                                                     uint32_t tunnel_if_index);

// "next hop|interface index" of that route, or empty.
std::string UplinkFingerprint(const std::vector<ForwardRow>& sorted_table, uint32_t tunnel_if_index);

}  // namespace tavrel

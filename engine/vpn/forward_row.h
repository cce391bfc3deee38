#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Rows of the IPv4 forwarding table and the questions asked of them; no OS calls.
namespace tavrel {

// One row as GetIpForwardTable reports it, addresses dotted.
struct ForwardRow {
  std::string destination;
  std::string mask;
  std::string next_hop;
  uint32_t if_index = 0;
  uint32_t metric = 0;  // metric 1
};

bool IsDefaultRoute(const ForwardRow& row);

// Next hop 10.0.85.1, or the tunnel's interface when its index is known (not 0).
bool IsRouteViaTunnel(const ForwardRow& row, uint32_t tunnel_if_index);

bool HasTunnelDefaultRoute(const std::vector<ForwardRow>& table, uint32_t tunnel_if_index);

// The smallest metric of the tunnel's default routes is at most the smallest of all default
// routes (a tie wins); false without a tunnel default route.
bool TunnelDefaultMetricWinsIn(const std::vector<ForwardRow>& table, uint32_t tunnel_if_index);

}  // namespace tavrel

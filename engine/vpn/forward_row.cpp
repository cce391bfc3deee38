/*
 * Answers questions about a dotted copy of the routing table by comparing strings and numbers
 * only; a tunnel route matches by next hop or, for a nonzero index, by interface.
 */
#include "engine/vpn/forward_row.h"

#include <algorithm>
#include <optional>

#include "engine/vpn/vpn_service.h"

namespace tavrel {

bool IsDefaultRoute(const ForwardRow& row) {
  return row.destination == "0.0.0.0" && row.mask == "0.0.0.0";
}

bool IsRouteViaTunnel(const ForwardRow& row, uint32_t tunnel_if_index) {
  return row.next_hop == kTunnelGateway || (tunnel_if_index != 0 && row.if_index == tunnel_if_index);
}

bool HasTunnelDefaultRoute(const std::vector<ForwardRow>& table, uint32_t tunnel_if_index) {
  return std::any_of(table.begin(), table.end(), [&](const ForwardRow& r) {
    return IsDefaultRoute(r) && IsRouteViaTunnel(r, tunnel_if_index);
  });
}

// Default routes of metric 25 via the tunnel and 10 elsewhere give 25 > 10, false; metrics of 10
// and 10 tie and give true. overall_best is set whenever tunnel_best is, so the dereference holds.
bool TunnelDefaultMetricWinsIn(const std::vector<ForwardRow>& table, uint32_t tunnel_if_index) {
  std::optional<uint32_t> tunnel_best, overall_best;
  for (const auto& r : table) {
    if (!IsDefaultRoute(r)) continue;
    overall_best = std::min(overall_best.value_or(r.metric), r.metric);
    if (IsRouteViaTunnel(r, tunnel_if_index))
      tunnel_best = std::min(tunnel_best.value_or(r.metric), r.metric);
  }
  return tunnel_best && *tunnel_best <= *overall_best;
}

}  // namespace tavrel

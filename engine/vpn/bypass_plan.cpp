/*
 * Turns bypass entries into IPv4 route commands. HostForBypassEntry and ParseBypassSubnet pick the
 * host or network out of an entry, PrefixMask and Quad do the mask arithmetic, and the command
 * builders join their results with a gateway. InsideAttachedNetwork filters out subnets the LAN
 * already reaches, and ChoosePhysicalDefaultRoute and UplinkFingerprint pick and name the default
 * route that is not the tunnel's.
 */
#include "engine/vpn/bypass_plan.h"

#include <cstdio>

#include "engine/text/text_scan.h"

namespace tavrel {

namespace {

// A dotted quad as a number, the first group highest.
std::optional<uint32_t> Quad(const std::string& text) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  char end = 0;
  if (std::sscanf(text.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &end) != 4 || a > 255 || b > 255 ||
      c > 255 || d > 255)
    return std::nullopt;
  return a << 24 | b << 16 | c << 8 | d;
}

}  // namespace

bool IsIpv4Literal(const std::string& text) {
  return text::IsIpv4Text(text);
}

std::optional<std::string> HostForBypassEntry(const std::string& entry) {
  // A bare "domain:" fails the length test, then falls to the colon check and gives nothing.
  for (const std::string prefix : {"domain:", "full:"})
    if (entry.size() > prefix.size() && entry.compare(0, prefix.size(), prefix) == 0)
      return entry.substr(prefix.size());
  if (entry.find(':') != std::string::npos || entry.empty()) return std::nullopt;
  return entry;
}

std::string PrefixMask(int64_t prefix_length) {
  uint32_t mask = 0;
  if (prefix_length >= 32)
    mask = 0xFFFFFFFFu;
  else if (prefix_length > 0)
    mask = ~((1u << (32 - prefix_length)) - 1u);
  char buf[16];
  std::snprintf(buf, sizeof(buf), "%u.%u.%u.%u", mask >> 24, (mask >> 16) & 0xFF, (mask >> 8) & 0xFF,
                mask & 0xFF);
  return buf;
}

SubnetRoute ParseBypassSubnet(const std::string& entry) {
  SubnetRoute r;
  const size_t slash = entry.find('/');
  r.network = entry.substr(0, slash);
  // Without a slash, the whole entry is the network and the mask covers a single host. A prefix
  // that is not an integer marks the entry malformed before the network is checked.
  if (slash == std::string::npos) {
    r.mask = "255.255.255.255";
  } else if (auto prefix = text::ParseInt32(entry.substr(slash + 1))) {
    r.mask = PrefixMask(*prefix);
  } else {
    r.problem = SubnetRoute::Problem::kMalformed;
    return r;
  }
  if (!IsIpv4Literal(r.network)) r.problem = SubnetRoute::Problem::kNotIpv4;
  return r;
}

std::string RouteDeleteCommand(const std::string& destination) {
  return "route DELETE " + destination;
}

std::string SubnetRouteDeleteCommand(const std::string& network, const std::string& mask,
                                     const std::string& gateway) {
  return "route DELETE " + network + " MASK " + mask + " " + gateway;
}

bool InsideAttachedNetwork(const std::string& network, const std::string& mask,
                           const std::vector<ForwardRow>& attached) {
  const auto n = Quad(network), m = Quad(mask);
  if (!n || !m) return false;
  for (const auto& row : attached) {
    const auto d = Quad(row.destination), rm = Quad(row.mask);
    // A row with mask 0 is skipped, so a default route never counts as an attached network.
    if (!d || !rm || *rm == 0) continue;
    // At least as narrow as the attached network and inside it.
    if ((*m & *rm) == *rm && (*n & *rm) == (*d & *rm)) return true;
  }
  return false;
}

std::string HostRouteCommand(const std::string& ip, const std::string& gateway) {
  return "route ADD " + ip + " MASK 255.255.255.255 " + gateway + " METRIC 1";
}

std::string SubnetRouteCommand(const std::string& network, const std::string& mask,
                               const std::string& gateway) {
  return "route ADD " + network + " MASK " + mask + " " + gateway + " METRIC 1";
}

std::optional<ForwardRow> ChoosePhysicalDefaultRoute(const std::vector<ForwardRow>& sorted_table,
                                                     uint32_t tunnel_if_index) {
  std::optional<ForwardRow> best;
  for (const auto& row : sorted_table) {
    if (!IsDefaultRoute(row) || row.next_hop == "0.0.0.0" || IsRouteViaTunnel(row, tunnel_if_index)) continue;
    // Strict less-than keeps the first row when metrics are equal.
    if (!best || row.metric < best->metric) best = row;
  }
  return best;
}

std::string UplinkFingerprint(const std::vector<ForwardRow>& sorted_table, uint32_t tunnel_if_index) {
  const auto route = ChoosePhysicalDefaultRoute(sorted_table, tunnel_if_index);
  return route ? route->next_hop + "|" + std::to_string(route->if_index) : std::string();
}

}  // namespace tavrel

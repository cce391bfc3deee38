/*
 * Decides whether a DNS query to a given server would leave the simulated machine. The server text
 * is parsed as IPv4, or failing that as IPv6. The outgoing adapter is either the named one or the
 * one the routing table picks: IPv4 uses BestRoute, while IPv6 uses its own longest-prefix match.
 * A connection description with protocol, address family and local interface then goes to the
 * simulated filtering engine. The answer is a readable verdict, or an empty string with *error
 * set.
 */
#include "os/linux/simhost/dns_query.h"

#include <arpa/inet.h>

#include <array>
#include <optional>

#include "os/linux/simhost/routing.h"
#include "os/linux/simhost/wfp.h"

namespace tavrel::simhost {

namespace {

using Ipv6 = std::array<uint8_t, 16>;

std::optional<Ipv6> ParseIpv6(const std::string& text) {
  Ipv6 a{};
  // inet_pton returns 1 only for a complete literal, so text with a zone suffix such as "%eth0" is
  // rejected.
  if (::inet_pton(AF_INET6, text.c_str(), a.data()) != 1) return std::nullopt;
  return a;
}

bool PrefixHolds(const Ipv6& prefix, uint32_t length, const Ipv6& address) {
  // Bits are compared from the most significant down; length 0 matches everything, and lengths
  // above 128 stop at 128. For example, 2001:db8::/32 holds 2001:db8:1::1 because the first 32
  // bits agree.
  for (uint32_t bit = 0; bit < length && bit < 128; ++bit) {
    const uint8_t mask = static_cast<uint8_t>(0x80 >> (bit % 8));
    if ((prefix[bit / 8] & mask) != (address[bit / 8] & mask)) return false;
  }
  return true;
}

// Longest prefix among routes on up interfaces, then the smallest route plus interface metric.
const Adapter* BestInterface6(const Machine& m, const Ipv6& destination) {
  const Adapter* best = nullptr;
  uint32_t best_length = 0, best_metric = 0;
  for (const auto& r : m.routes6) {
    const size_t slash = r.prefix.find('/');
    const auto prefix = ParseIpv6(r.prefix.substr(0, slash));
    // A prefix without a slash counts as a single /128 address.
    const uint32_t length = slash == std::string::npos ? 128 : std::stoul(r.prefix.substr(slash + 1));
    const Adapter* a = m.FindAdapterByIndex(r.if_index);
    if (!prefix || !a || !AdapterIsUp(*a) || !PrefixHolds(*prefix, length, destination)) continue;
    const uint32_t metric = r.metric + InterfaceMetric(*a);
    // Length beats metric. For example, 2001:db8::/32 with metric 100 wins over ::/0 with metric
    // 5, and equal lengths go to the smaller route-plus-interface total.
    if (!best || length > best_length || (length == best_length && metric < best_metric)) {
      best = a;
      best_length = length;
      best_metric = metric;
    }
  }
  return best;
}

const Adapter* BestInterface4(const Machine& m, uint32_t destination) {
  const auto route = BestRoute(m, destination);
  return route ? m.FindAdapterByIndex(route->if_index) : nullptr;
}

}  // namespace

std::string DnsQueryVerdict(const Machine& m, const DnsQuery& query, std::string* error) {
  WfpConnection c;
  // These are the IP protocol numbers: 6 for TCP and 17 for UDP.
  c.protocol = query.tcp ? 6 : 17;
  const auto v4 = ParseIpv4(query.server);
  const auto v6 = v4 ? std::nullopt : ParseIpv6(query.server);
  if (!v4 && !v6) {
    *error = "not an IPv4 or IPv6 address: " + query.server;
    return std::string();
  }
  c.ipv6 = !v4;
  c.remote_v4 = v4;
  const Adapter* adapter = nullptr;
  if (!query.interface_name.empty()) {
    // A named adapter is used as is, even when it is down or no route leads through it.
    adapter = m.FindAdapter(query.interface_name);
    if (!adapter) *error = "no adapter named \"" + query.interface_name + "\"";
  } else {
    adapter = v4 ? BestInterface4(m, *v4) : BestInterface6(m, *v6);
    if (!adapter) *error = "no route to " + query.server;
  }
  if (!adapter) return std::string();
  c.local_interface = adapter->luid;
  const WfpVerdict verdict = EvaluateWfp(m.wfp, c);
  if (verdict.permit) return "allowed via " + adapter->friendly_name;
  return "blocked by \"" + verdict.deciding->display_name + "\" on " + adapter->friendly_name;
}

}  // namespace tavrel::simhost

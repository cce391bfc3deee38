/*
 * Implements the simulated machine's IPv4 routing decisions over the string fields of Machine's
 * routes and adapters. Dotted addresses and masks are turned into host-order numbers through Key,
 * so every comparison and sort works on numbers rather than text. BestRoute walks the table in
 * SortedRoutes order, skips routes whose adapter is missing or down, and keeps the longest
 * matching prefix, breaking ties on ReportedMetric, which adds InterfaceMetric to the route's own
 * metric. AdapterIsUp reads /proc, so an adapter goes down when its owning process ends even
 * though the stored machine is unchanged.
 */
#include "os/linux/simhost/routing.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace tavrel::simhost {

namespace {

// Reads the state letter two characters after the last ')', searching from the end because the
// command name inside the parentheses may itself contain ')'. An unreadable stat file or a 'Z'
// (zombie) state counts as not alive.
bool ProcessAlive(int32_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

uint32_t Key(const std::string& dotted) {
  return ParseIpv4(dotted).value_or(0);
}

}  // namespace

std::optional<uint32_t> ParseIpv4(const std::string& text) {
  in_addr a{};
  if (inet_pton(AF_INET, text.c_str(), &a) != 1) return std::nullopt;
  return ntohl(a.s_addr);
}

std::string FormatIpv4(uint32_t a) {
  char buf[16];
  std::snprintf(buf, sizeof(buf), "%u.%u.%u.%u", a >> 24, (a >> 16) & 255, (a >> 8) & 255, a & 255);
  return buf;
}

bool ParseCidr(const std::string& text, uint32_t* address, uint32_t* mask) {
  const size_t slash = text.find('/');
  const auto a = ParseIpv4(text.substr(0, slash));
  if (!a) return false;
  int bits = 32;
  if (slash != std::string::npos) {
    try {
      bits = std::stoi(text.substr(slash + 1));
    } catch (const std::exception&) {
      return false;
    }
  }
  // Without "/N" the text is a /32 host address. Zero bits is handled apart because shifting a
  // 32-bit value by 32 is undefined; /24 gives 0xFFFFFFFF << 8 = 0xFFFFFF00.
  if (bits < 0 || bits > 32) return false;
  *address = *a;
  *mask = bits == 0 ? 0 : 0xFFFFFFFFu << (32 - bits);
  return true;
}

uint32_t PrefixLength(uint32_t mask) {
  uint32_t n = 0;
  while (n < 32 && (mask & (0x80000000u >> n))) ++n;
  return n;
}

bool IsDefaultRoute(const Route4& r) {
  return Key(r.destination) == 0 && Key(r.mask) == 0;
}

bool SameRoute(const Route4& a, const Route4& b) {
  return Key(a.destination) == Key(b.destination) && Key(a.mask) == Key(b.mask) &&
         Key(a.next_hop) == Key(b.next_hop) && a.if_index == b.if_index;
}

bool HasRoute(const Machine& m, const Route4& r) {
  return std::any_of(m.routes.begin(), m.routes.end(), [&](const Route4& x) { return SameRoute(x, r); });
}

bool AdapterIsUp(const Adapter& a) {
  return a.up && (a.owner_pid == 0 || ProcessAlive(a.owner_pid));
}

uint32_t InterfaceMetric(const Adapter& a) {
  if (!a.automatic_metric) return a.interface_metric;
  switch (a.type) {
    case kIfTypeLoopback:
      return 75;
    case kIfTypeWifi:
      return 35;
    case kIfTypePropVirtual:
      return 5;
    default:
      return 25;  // gigabit Ethernet
  }
}

// An adapter not found by index adds nothing, leaving only the route's own metric.
uint32_t ReportedMetric(const Machine& m, const Route4& r) {
  for (const auto& a : m.adapters)
    if (a.if_index == r.if_index) return r.metric + InterfaceMetric(a);
  return r.metric;
}

std::vector<Route4> SortedRoutes(const Machine& m) {
  std::vector<Route4> rows = m.routes;
  // stable_sort keeps rows with equal keys in table order, so the output stays the same from call
  // to call.
  std::stable_sort(rows.begin(), rows.end(), [](const Route4& x, const Route4& y) {
    if (Key(x.destination) != Key(y.destination)) return Key(x.destination) < Key(y.destination);
    if (x.proto != y.proto) return x.proto < y.proto;
    return Key(x.next_hop) < Key(y.next_hop);
  });
  return rows;
}

std::optional<Route4> BestRoute(const Machine& m, uint32_t destination) {
  std::optional<Route4> best;
  uint32_t best_prefix = 0, best_metric = 0;
  for (const auto& r : SortedRoutes(m)) {
    const Adapter* a = nullptr;
    for (const auto& x : m.adapters)
      if (x.if_index == r.if_index) a = &x;
    const uint32_t mask = Key(r.mask);
    // A route matches when the destination agrees with it on every bit the mask keeps; mask 0, the
    // default route, matches any address.
    if (!a || !AdapterIsUp(*a) || (destination & mask) != (Key(r.destination) & mask)) continue;
    const uint32_t prefix = PrefixLength(mask), metric = ReportedMetric(m, r);
    if (!best || prefix > best_prefix || (prefix == best_prefix && metric < best_metric)) {
      best = r;
      best_prefix = prefix;
      best_metric = metric;
    }
  }
  return best;
}

const Adapter* AdapterOnLink(const Machine& m, uint32_t address) {
  for (const auto& a : m.adapters) {
    if (!AdapterIsUp(a)) continue;
    for (const auto& cidr : a.ipv4) {
      uint32_t own = 0, mask = 0;
      // A /32 address is skipped, so an adapter's own host address never makes a gateway on-link.
      if (ParseCidr(cidr, &own, &mask) && mask != 0xFFFFFFFFu && (own & mask) == (address & mask)) return &a;
    }
  }
  return nullptr;
}

size_t RemoveRoute(Machine& m, const Route4& r) {
  // std::erase_if returns how many rows it removed, which is the count reported.
  return std::erase_if(m.routes, [&](const Route4& x) { return SameRoute(x, r); });
}

}  // namespace tavrel::simhost

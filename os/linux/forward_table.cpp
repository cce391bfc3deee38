// The forwarding tables of the simulated machine, through the IP Helper calls that read them.
#include <arpa/inet.h>

#include <cstdlib>

#include "os/ip_helper.h"
#include "os/linux/simhost/routing.h"
#include "os/linux/simhost/store.h"

namespace tavrel::os {

namespace {

constexpr uint32_t kErrorHostUnreachable = 1232;
constexpr uint32_t kRouteTypeDirect = 3;
constexpr uint32_t kRouteTypeIndirect = 4;

// simhost keeps addresses as dotted text in host byte order while the rows use network byte order;
// text that does not parse becomes 0.
uint32_t Net(const std::string& dotted) {
  return htonl(simhost::ParseIpv4(dotted).value_or(0));
}
std::string Dotted(uint32_t net) {
  return simhost::FormatIpv4(ntohl(net));
}

Ipv4ForwardRow ToRow(const simhost::Machine& m, const simhost::Route4& r) {
  Ipv4ForwardRow row;
  row.destination = Net(r.destination);
  row.mask = Net(r.mask);
  row.next_hop = Net(r.next_hop);
  row.if_index = r.if_index;
  // A route with no next hop is reported as direct, any other as indirect.
  row.type = row.next_hop == 0 ? kRouteTypeDirect : kRouteTypeIndirect;
  row.proto = r.proto;
  row.metric1 = simhost::ReportedMetric(m, r);
  // The unused metrics are reported as all ones.
  row.metric2 = row.metric3 = row.metric4 = row.metric5 = 0xFFFFFFFFu;
  return row;
}

}  // namespace

Ipv4ForwardTable GetIpForwardTable() {
  Ipv4ForwardTable table;
  const simhost::Machine m = simhost::Store::Default().Read();
  if (m.routes.empty()) {  // Windows answers the size query of an empty table with ERROR_NO_DATA
    // The empty check comes before forward_table_error, so an injected error never shows for an
    // empty table.
    table.size_query_failed = true;
    table.error = kErrorNoData;
    return table;
  }
  if (m.forward_table_error != 0) {
    table.error = m.forward_table_error;
    return table;
  }
  // Rows come in the order simhost::SortedRoutes gives.
  for (const auto& r : simhost::SortedRoutes(m)) table.rows.push_back(ToRow(m, r));
  return table;
}

uint32_t DeleteIpForwardEntry(const Ipv4ForwardRow& row) {
  // The row is matched on destination, mask, next hop and interface only; its other fields are
  // ignored.
  const simhost::Route4 wanted{Dotted(row.destination), Dotted(row.mask), Dotted(row.next_hop), row.if_index};
  size_t removed = 0;
  simhost::Store::Default().Update(
      [&](simhost::Machine& m) { return (removed = RemoveRoute(m, wanted)) > 0; });
  // Nothing removed reports kErrorNotFound.
  return removed > 0 ? 0 : kErrorNotFound;
}

uint32_t GetBestRoute(uint32_t destination, Ipv4ForwardRow* route) {
  const simhost::Machine m = simhost::Store::Default().Read();
  const auto best = simhost::BestRoute(m, ntohl(destination));
  // No route covering the destination gives kErrorHostUnreachable.
  if (!best) return kErrorHostUnreachable;
  *route = ToRow(m, *best);
  return 0;
}

uint32_t GetIpv6ForwardTable2(std::vector<IpForwardRow2>* rows) {
  rows->clear();
  for (const auto& r : simhost::Store::Default().Read().routes6) {
    IpForwardRow2 row;
    row.prefix_family = kAfInet6;
    const size_t slash = r.prefix.find('/');
    // The length is read after the slash, and a prefix without one counts as 128; for example
    // fe80::/64 gives 64.
    row.prefix_length = static_cast<uint8_t>(
        slash == std::string::npos ? 128 : std::strtoul(r.prefix.c_str() + slash + 1, nullptr, 10));
    row.if_index = r.if_index;
    rows->push_back(row);
  }
  // The IPv6 table read always reports 0.
  return 0;
}

std::optional<uint32_t> ParseIpv4(const std::string& text) {
  in_addr a{};
  // inet_pton for AF_INET accepts only a full dotted quad, so short forms such as 10.1 give
  // nullopt.
  if (inet_pton(AF_INET, text.c_str(), &a) != 1) return std::nullopt;
  // s_addr is already in network byte order, as the header promises.
  return a.s_addr;
}

std::string FormatIpv4(uint32_t address) {
  in_addr a{};
  a.s_addr = address;
  char buf[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a, buf, sizeof(buf));
  return buf;
}

}  // namespace tavrel::os

/*
 * Reads and edits the IPv4 routing table through the IP Helper API, converting between
 * MIB_IPFORWARDROW and the portable Ipv4ForwardRow. It also lists IPv6 routes in reduced form,
 * finds the best route to a destination, and parses or formats IPv4 text. Failures are reported as
 * Win32 error codes, directly or in the table's error field.
 */
#include <winsock2.h>

#include <ws2tcpip.h>

#include <iphlpapi.h>

#include <netioapi.h>

#include <memory>
#include <vector>

#include "os/ip_helper.h"

namespace tavrel::os {

namespace {

// The number of size-and-read rounds before giving up.
constexpr int kSizeAttempts = 4;

// Frees the tables that GetIpForwardTable2 allocates.
struct MibTableFree {
  void operator()(void* table) const { ::FreeMibTable(table); }
};

// Aggregate order must follow Ipv4ForwardRow's field order, whereas ToMib assigns each field by
// name.
Ipv4ForwardRow FromMib(const MIB_IPFORWARDROW& r) {
  return Ipv4ForwardRow{r.dwForwardDest,      r.dwForwardMask,    r.dwForwardPolicy,  r.dwForwardNextHop,
                        r.dwForwardIfIndex,   r.dwForwardType,    r.dwForwardProto,   r.dwForwardAge,
                        r.dwForwardNextHopAS, r.dwForwardMetric1, r.dwForwardMetric2, r.dwForwardMetric3,
                        r.dwForwardMetric4,   r.dwForwardMetric5};
}

MIB_IPFORWARDROW ToMib(const Ipv4ForwardRow& r) {
  MIB_IPFORWARDROW m{};
  m.dwForwardDest = r.destination;
  m.dwForwardMask = r.mask;
  m.dwForwardPolicy = r.policy;
  m.dwForwardNextHop = r.next_hop;
  m.dwForwardIfIndex = r.if_index;
  m.dwForwardType = r.type;
  m.dwForwardProto = r.proto;
  m.dwForwardAge = r.age;
  m.dwForwardNextHopAS = r.next_hop_as;
  m.dwForwardMetric1 = r.metric1;
  m.dwForwardMetric2 = r.metric2;
  m.dwForwardMetric3 = r.metric3;
  m.dwForwardMetric4 = r.metric4;
  m.dwForwardMetric5 = r.metric5;
  return m;
}

}  // namespace

Ipv4ForwardTable GetIpForwardTable() {
  Ipv4ForwardTable table;
  ULONG size = 0;
  // With a null buffer the only expected result is ERROR_INSUFFICIENT_BUFFER plus the size;
  // anything else is a failed size query. TRUE asks for sorted rows.
  DWORD r = ::GetIpForwardTable(nullptr, &size, TRUE);
  if (r != ERROR_INSUFFICIENT_BUFFER) {
    table.size_query_failed = true;
    table.error = r;
    return table;
  }
  // Routes come and go between the size query and the read while a tunnel comes up: ask again.
  std::vector<MIB_IPFORWARDTABLE> buf;
  for (int attempt = 0; attempt < kSizeAttempts; ++attempt) {
    // The buffer is counted in whole tables to keep alignment, with one spare. Example: with
    // 60-byte tables, 1000 bytes gives 17 entries, or 1020 bytes.
    buf.resize(size / sizeof(MIB_IPFORWARDTABLE) + 1);
    size = static_cast<ULONG>(buf.size() * sizeof(MIB_IPFORWARDTABLE));
    r = ::GetIpForwardTable(buf.data(), &size, TRUE);
    if (r != ERROR_INSUFFICIENT_BUFFER) break;
  }
  auto* mib = buf.data();
  // After four short-buffer results in a row, r is still ERROR_INSUFFICIENT_BUFFER and the table
  // comes back empty.
  if (r != NO_ERROR) {
    table.error = r;
    return table;
  }
  for (DWORD i = 0; i < mib->dwNumEntries; ++i) table.rows.push_back(FromMib(mib->table[i]));
  return table;
}

uint32_t DeleteIpForwardEntry(const Ipv4ForwardRow& row) {
  MIB_IPFORWARDROW mib = ToMib(row);
  // The row must carry the fields of an existing route, as read from the table.
  return ::DeleteIpForwardEntry(&mib);
}

uint32_t GetBestRoute(uint32_t destination, Ipv4ForwardRow* route) {
  MIB_IPFORWARDROW mib{};
  // A source address of 0 lets the system choose any source.
  const DWORD r = ::GetBestRoute(destination, 0, &mib);
  if (r == NO_ERROR) *route = FromMib(mib);
  return r;
}

uint32_t GetIpv6ForwardTable2(std::vector<IpForwardRow2>* rows) {
  rows->clear();
  MIB_IPFORWARD_TABLE2* table = nullptr;
  const DWORD r = ::GetIpForwardTable2(AF_INET6, &table);
  if (r != NO_ERROR) return r;
  const std::unique_ptr<MIB_IPFORWARD_TABLE2, MibTableFree> owner(table);
  for (ULONG i = 0; i < table->NumEntries; ++i) {
    const auto& row = table->Table[i];
    IpForwardRow2 out;
    // The family is recorded only as kAfInet6 or 0.
    out.prefix_family = row.DestinationPrefix.Prefix.si_family == AF_INET6 ? kAfInet6 : 0;
    out.prefix_length = row.DestinationPrefix.PrefixLength;
    out.if_index = row.InterfaceIndex;
    rows->push_back(out);
  }
  return 0;
}

std::optional<uint32_t> ParseIpv4(const std::string& text) {
  IN_ADDR a{};
  if (::inet_pton(AF_INET, text.c_str(), &a) != 1) return std::nullopt;
  // The address is returned in network byte order, as inet_pton stores it.
  return a.S_un.S_addr;
}

std::string FormatIpv4(uint32_t address) {
  IN_ADDR a{};
  a.S_un.S_addr = address;
  char buf[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &a, buf, sizeof(buf));
  return buf;
}

}  // namespace tavrel::os

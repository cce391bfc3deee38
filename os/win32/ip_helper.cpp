/*
 * Wraps the IP Helper calls for adapters and interfaces. GetAdaptersAddresses lists adapters with
 * their IPv4 and DNS server addresses, and the other functions delete an IPv4 unicast address or
 * read and set an interface's IPv4 metric by index or LUID. Results are copied into portable
 * structs, and non-IPv4 addresses are dropped. Functions return a Win32 error code, 0 on success.
 */
#include "os/ip_helper.h"

#include <winsock2.h>

#include <ws2tcpip.h>

#include <iphlpapi.h>

#include <netioapi.h>

#include <vector>

namespace tavrel::os {

namespace {

constexpr int kSizeAttempts = 4;

// Returns an empty string for a null or non-IPv4 address, and callers skip empty results.
std::string Dotted(const SOCKET_ADDRESS& a) {
  if (!a.lpSockaddr || a.lpSockaddr->sa_family != AF_INET) return std::string();
  char buf[INET_ADDRSTRLEN] = {};
  const auto* in = reinterpret_cast<const sockaddr_in*>(a.lpSockaddr);
  ::inet_ntop(AF_INET, &in->sin_addr, buf, sizeof(buf));
  return buf;
}

AdapterAddresses Convert(const IP_ADAPTER_ADDRESSES& a) {
  AdapterAddresses r;
  // Null strings become empty.
  r.friendly_name = a.FriendlyName ? a.FriendlyName : L"";
  r.description = a.Description ? a.Description : L"";
  r.adapter_name = a.AdapterName ? a.AdapterName : "";
  r.if_index = a.IfIndex;
  r.luid = a.Luid.Value;
  r.if_type = a.IfType;
  // An adapter counts as up only when its state is IfOperStatusUp.
  r.up = a.OperStatus == IfOperStatusUp;
  r.dhcp_enabled = (a.Flags & IP_ADAPTER_DHCP_ENABLED) != 0;
  for (auto* u = a.FirstUnicastAddress; u; u = u->Next)
    if (auto s = Dotted(u->Address); !s.empty()) r.ipv4_addresses.push_back(s);
  for (auto* d = a.FirstDnsServerAddress; d; d = d->Next)
    if (auto s = Dotted(d->Address); !s.empty()) r.dns_servers.push_back(s);
  return r;
}

}  // namespace

uint32_t GetAdaptersAddresses(const AdapterQuery& query, std::vector<AdapterAddresses>* out,
                              bool* size_query_failed) {
  out->clear();
  if (size_query_failed) *size_query_failed = false;
  ULONG flags = GAA_FLAG_SKIP_MULTICAST;
  if (query.skip_anycast) flags |= GAA_FLAG_SKIP_ANYCAST;
  if (query.include_all_interfaces) flags |= GAA_FLAG_INCLUDE_ALL_INTERFACES;
  if (query.skip_dns_servers) flags |= GAA_FLAG_SKIP_DNS_SERVER;
  if (query.ipv4_only) flags |= GAA_FLAG_INCLUDE_PREFIX;
  const ULONG family = query.ipv4_only ? AF_INET : AF_UNSPEC;
  // The documented loop: the list grows between the size query and the read exactly while a tunnel
  // comes up. 15 KB first, as Microsoft advises, then whatever the call asks for. The first call
  // stands for the size query.
  ULONG size = 15000;
  // The buffer is a vector of structs so the list inside it is suitably aligned.
  std::vector<IP_ADAPTER_ADDRESSES> buf;
  ULONG r = ERROR_BUFFER_OVERFLOW;
  // Each round resizes to the size the previous call reported. Example: a 15000-byte request
  // becomes 15000 / S + 1 structs of S bytes each.
  for (int attempt = 0; attempt < kSizeAttempts && r == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buf.resize(size / sizeof(IP_ADAPTER_ADDRESSES) + 1);
    size = static_cast<ULONG>(buf.size() * sizeof(IP_ADAPTER_ADDRESSES));
    r = ::GetAdaptersAddresses(family, flags, nullptr, buf.data(), &size);
    // Only a first-round error other than success or overflow counts as a failed size query.
    if (attempt == 0 && r != NO_ERROR && r != ERROR_BUFFER_OVERFLOW && size_query_failed)
      *size_query_failed = true;
  }
  // After four overflows in a row, r is still ERROR_BUFFER_OVERFLOW and nothing is listed.
  if (r != NO_ERROR) return r;
  // The adapters form a linked list inside buf through Next; Convert copies every string out
  // before buf is freed.
  for (auto* a = buf.data(); a; a = a->Next) out->push_back(Convert(*a));
  return 0;
}

uint32_t DeleteUnicastIpv4Address(uint64_t luid, uint32_t if_index, uint32_t address) {
  MIB_UNICASTIPADDRESS_ROW row;
  ::InitializeUnicastIpAddressEntry(&row);
  row.InterfaceLuid.Value = luid;
  row.InterfaceIndex = if_index;
  row.Address.si_family = AF_INET;
  row.Address.Ipv4.sin_family = AF_INET;
  // The address is taken in network byte order, as ParseIpv4 returns it.
  row.Address.Ipv4.sin_addr.s_addr = address;
  return ::DeleteUnicastIpAddressEntry(&row);
}

uint32_t GetIpv4InterfaceEntry(uint32_t if_index, IpInterfaceEntry* entry) {
  MIB_IPINTERFACE_ROW row;
  ::InitializeIpInterfaceEntry(&row);
  row.Family = AF_INET;
  // The row is keyed by index here.
  row.InterfaceIndex = if_index;
  const DWORD r = ::GetIpInterfaceEntry(&row);
  if (r != NO_ERROR) return r;
  entry->if_index = if_index;
  entry->metric = row.Metric;
  entry->use_automatic_metric = row.UseAutomaticMetric != FALSE;
  return 0;
}

uint32_t GetIpv4InterfaceEntryByLuid(uint64_t luid, IpInterfaceEntry* entry) {
  MIB_IPINTERFACE_ROW row;
  ::InitializeIpInterfaceEntry(&row);
  row.Family = AF_INET;
  // The row is keyed by LUID here, and the index is read back from it.
  row.InterfaceLuid.Value = luid;
  const DWORD r = ::GetIpInterfaceEntry(&row);
  if (r != NO_ERROR) return r;
  entry->luid = luid;
  entry->if_index = row.InterfaceIndex;
  entry->metric = row.Metric;
  entry->use_automatic_metric = row.UseAutomaticMetric != FALSE;
  return 0;
}

uint32_t SetIpv4InterfaceEntry(const IpInterfaceEntry& entry) {
  MIB_IPINTERFACE_ROW row;
  ::InitializeIpInterfaceEntry(&row);
  row.Family = AF_INET;
  // A non-zero LUID takes precedence over the index.
  row.InterfaceLuid.Value = entry.luid;
  // The row is read first, so the set call writes back every other field unchanged.
  row.InterfaceIndex = entry.luid != 0 ? 0 : entry.if_index;
  if (const DWORD r = ::GetIpInterfaceEntry(&row); r != NO_ERROR) return r;
  row.Metric = entry.metric;
  row.UseAutomaticMetric = entry.use_automatic_metric ? TRUE : FALSE;
  row.SitePrefixLength = 0;  // SetIpInterfaceEntry rejects an IPv4 row with the value it reads back
  return ::SetIpInterfaceEntry(&row);
}

}  // namespace tavrel::os

/*
 * Serves IP Helper style queries and changes from the simulated machine's state instead of the
 * real network stack. Reads work on a snapshot taken through Store::Default().Read(). Changes go
 * through Update, with a callback that edits the machine in place. Results use Windows error
 * codes, with 0 for success. Each adapter stores its addresses as CIDR strings, and callers see or
 * match only the part before the slash.
 */
#include "os/ip_helper.h"

#include <arpa/inet.h>

#include <algorithm>

#include "os/linux/simhost/routing.h"
#include "os/linux/simhost/store.h"
#include "os/text_encoding.h"

namespace tavrel::os {

uint32_t GetAdaptersAddresses(const AdapterQuery& query, std::vector<AdapterAddresses>* out,
                              bool* size_query_failed) {
  // out is cleared first, so on kErrorNoData the caller gets an empty list.
  out->clear();
  const simhost::Machine m = simhost::Store::Default().Read();
  // Without adapters Windows answers the size query itself with ERROR_NO_DATA.
  if (size_query_failed) *size_query_failed = m.adapters.empty();
  if (m.adapters.empty()) return kErrorNoData;
  for (const auto& a : m.adapters) {
    AdapterAddresses r;
    r.friendly_name = Utf8ToWide(a.friendly_name);
    r.description = Utf8ToWide(a.description);
    r.adapter_name = a.interface_guid;
    r.if_index = a.if_index;
    r.luid = a.luid;
    r.if_type = a.type;
    r.up = simhost::AdapterIsUp(a);
    r.dhcp_enabled = a.dhcp;
    for (const auto& ip : a.ipv4) r.ipv4_addresses.push_back(ip.substr(0, ip.find('/')));
    if (!query.skip_dns_servers) r.dns_servers = a.dns_servers;
    out->push_back(std::move(r));
  }
  return 0;
}

uint32_t DeleteUnicastIpv4Address(uint64_t luid, uint32_t if_index, uint32_t address) {
  // address arrives in network byte order. ntohl turns it into host order before it is formatted
  // as dotted text to compare with the stored entries.
  const std::string dotted = simhost::FormatIpv4(ntohl(address));
  bool deleted = false;
  simhost::Store::Default().Update([&](simhost::Machine& m) {
    for (auto& a : m.adapters) {
      // Only the first adapter matching both LUID and index is examined. If that adapter lacks the
      // address, the search stops with not found.
      if (a.luid != luid || a.if_index != if_index) continue;
      const auto same = [&](const std::string& cidr) { return cidr.substr(0, cidr.find('/')) == dotted; };
      const auto it = std::find_if(a.ipv4.begin(), a.ipv4.end(), same);
      if (it == a.ipv4.end()) return false;
      a.ipv4.erase(it);
      deleted = true;
      return true;
    }
    return false;
  });
  return deleted ? 0 : kErrorNotFound;
}

uint32_t GetIpv4InterfaceEntry(uint32_t if_index, IpInterfaceEntry* entry) {
  simhost::Machine m = simhost::Store::Default().Read();
  const simhost::Adapter* a = m.FindAdapterByIndex(if_index);
  if (!a) return kErrorNotFound;
  *entry = IpInterfaceEntry{if_index, simhost::InterfaceMetric(*a), a->automatic_metric};
  return 0;
}

uint32_t GetIpv4InterfaceEntryByLuid(uint64_t luid, IpInterfaceEntry* entry) {
  simhost::Machine m = simhost::Store::Default().Read();
  for (const auto& a : m.adapters)
    if (a.luid == luid) {
      *entry = IpInterfaceEntry{a.if_index, simhost::InterfaceMetric(a), a.automatic_metric, luid};
      return 0;
    }
  return kErrorNotFound;
}

uint32_t SetIpv4InterfaceEntry(const IpInterfaceEntry& entry) {
  uint32_t result = kErrorNotFound;
  simhost::Store::Default().Update([&](simhost::Machine& m) {
    simhost::Adapter* a = nullptr;
    for (auto& x : m.adapters)
      if (entry.luid != 0 ? x.luid == entry.luid : x.if_index == entry.if_index) a = &x;
    if (!a) return false;
    a->automatic_metric = entry.use_automatic_metric;
    // A manual metric is stored only when automatic metric is off, so turning automatic on keeps
    // the old manual value.
    if (!entry.use_automatic_metric) a->interface_metric = entry.metric;
    result = 0;
    return true;
  });
  return result;
}

}  // namespace tavrel::os

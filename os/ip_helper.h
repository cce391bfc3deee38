#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrel::os {

inline constexpr uint32_t kErrorBufferOverflow = 111;
inline constexpr uint32_t kErrorNoData = 232;
inline constexpr uint32_t kErrorInsufficientBuffer = 122;
inline constexpr uint32_t kErrorNotFound = 1168;

// One adapter of GetAdaptersAddresses.
struct AdapterAddresses {
  std::wstring friendly_name;
  std::wstring description;
  std::string adapter_name;  // AdapterName: the interface's "{GUID}"
  uint32_t if_index = 0;  // IPv4 interface index
  uint64_t luid = 0;
  uint32_t if_type = 0;
  bool up = false;  // IfOperStatusUp
  bool dhcp_enabled = false;
  std::vector<std::string> ipv4_addresses;  // dotted
  std::vector<std::string> dns_servers;     // dotted IPv4, in the adapter's order
};

struct AdapterQuery {
  bool include_all_interfaces = true;  // GAA_FLAG_INCLUDE_ALL_INTERFACES
  bool skip_dns_servers = false;       // GAA_FLAG_SKIP_DNS_SERVER
  bool ipv4_only = false;              // AF_INET with GAA_FLAG_INCLUDE_PREFIX, instead of AF_UNSPEC
  bool skip_anycast = false;           // GAA_FLAG_SKIP_ANYCAST
};

// GetAdaptersAddresses(AF_UNSPEC) with its size query: 0, or the error of the failing call
// (ERROR_NO_DATA when there is no adapter). size_query_failed, when given, tells whether the size
// query did not answer ERROR_BUFFER_OVERFLOW.
uint32_t GetAdaptersAddresses(const AdapterQuery& query, std::vector<AdapterAddresses>* out,
                              bool* size_query_failed = nullptr);

// The IPv4 MIB_IPINTERFACE_ROW fields the engine changes.
struct IpInterfaceEntry {
  uint32_t if_index = 0;
  uint32_t metric = 0;
  bool use_automatic_metric = true;
  uint64_t luid = 0;  // when not 0 the row is found by it, else by the index
};
// InitializeIpInterfaceEntry, AF_INET, the index, GetIpInterfaceEntry: 0 or the error.
uint32_t GetIpv4InterfaceEntry(uint32_t if_index, IpInterfaceEntry* entry);
// The same by LUID, which stays when a re-plugged adapter gets a new index.
uint32_t GetIpv4InterfaceEntryByLuid(uint64_t luid, IpInterfaceEntry* entry);
// SetIpInterfaceEntry on the row as read, with the metric and the automatic-metric flag replaced.
// Windows ignores the metric while the automatic metric is on.
uint32_t SetIpv4InterfaceEntry(const IpInterfaceEntry& entry);

// MIB_IPFORWARDROW; addresses in network byte order, as Windows keeps them.
struct Ipv4ForwardRow {
  uint32_t destination = 0;
  uint32_t mask = 0;
  uint32_t policy = 0;
  uint32_t next_hop = 0;
  uint32_t if_index = 0;
  uint32_t type = 0;
  uint32_t proto = 0;
  uint32_t age = 0;
  uint32_t next_hop_as = 0;
  uint32_t metric1 = 0;
  uint32_t metric2 = 0;
  uint32_t metric3 = 0;
  uint32_t metric4 = 0;
  uint32_t metric5 = 0;
};

struct Ipv4ForwardTable {
  // The size query must answer ERROR_INSUFFICIENT_BUFFER; when it does not, size_query_failed.
  bool size_query_failed = false;
  uint32_t error = 0;  // of the failing call, 0 on success
  std::vector<Ipv4ForwardRow> rows;
};

// GetIpForwardTable, sorted, with its size query.
Ipv4ForwardTable GetIpForwardTable();
// DeleteIpForwardEntry with a row as read.
uint32_t DeleteIpForwardEntry(const Ipv4ForwardRow& row);
// GetBestRoute(destination, no source).
uint32_t GetBestRoute(uint32_t destination, Ipv4ForwardRow* route);

// One row of GetIpForwardTable2; the table is freed with FreeMibTable inside.
struct IpForwardRow2 {
  uint16_t prefix_family = 0;  // AF_INET6 is kAfInet6 here, whatever the platform's value
  uint8_t prefix_length = 0;
  uint32_t if_index = 0;
};
inline constexpr uint16_t kAfInet6 = 23;
uint32_t GetIpv6ForwardTable2(std::vector<IpForwardRow2>* rows);

// InitializeUnicastIpAddressEntry, the interface's LUID and index and the address, then
// DeleteUnicastIpAddressEntry.
uint32_t DeleteUnicastIpv4Address(uint64_t luid, uint32_t if_index, uint32_t address);

// inet_pton / inet_ntop for AF_INET (network byte order).
std::optional<uint32_t> ParseIpv4(const std::string& text);
std::string FormatIpv4(uint32_t address);

// WSAStartup(2.2), getaddrinfo(AF_INET, SOCK_STREAM), every result in order, WSACleanup. 0, or
// the failing call's error.
uint32_t ResolveIpv4(const std::string& host, std::vector<uint32_t>* addresses);

}  // namespace tavrel::os

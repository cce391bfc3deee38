#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavrel::os {

inline constexpr uint32_t kErrorBufferOverflow = 111;
inline constexpr uint32_t kErrorNoData = 232;

// One adapter of GetAdaptersAddresses.
struct AdapterAddresses {
  std::wstring friendly_name;
  std::wstring description;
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
};

// GetAdaptersAddresses(AF_UNSPEC) with its size query: 0, or the error of the failing call
// (ERROR_NO_DATA when there is no adapter).
uint32_t GetAdaptersAddresses(const AdapterQuery& query, std::vector<AdapterAddresses>* out);

}  // namespace tavrel::os

#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavrel {

// One physical adapter's DNS settings, saved before DNS leak protection changes them.
struct SavedDnsSetting {
  std::string name;  // friendly name, UTF-8
  uint32_t if_index = 0;
  uint64_t luid = 0;  // finds the interface again when a re-plugged adapter has a new index
  bool dhcp_enabled = false;
  bool dns_by_hand = false;  // the servers were set by hand: they come back, not DHCP's
  std::vector<std::string> ipv4_servers;
  bool metric_saved = false;
  uint32_t metric = 0;
  bool automatic_metric = false;
};

}  // namespace tavrel

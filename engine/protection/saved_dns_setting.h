#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavrel {

// One physical adapter's DNS settings, saved before DNS leak protection changes them.
struct SavedDnsSetting {
  std::string name;  // friendly name, UTF-8
  uint32_t if_index = 0;
  bool dhcp_enabled = false;
  std::vector<std::string> ipv4_servers;
  bool metric_saved = false;
  uint32_t metric = 0;
  bool automatic_metric = false;
};

}  // namespace tavrel

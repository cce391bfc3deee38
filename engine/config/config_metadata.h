#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavrel {

// The application's own members of a configuration, read and cut out before Xray sees it.
struct ConfigMetadata {
  std::string panel_host;
  std::vector<std::string> bypass_subnets;
  std::vector<std::string> blocked_apps;
  std::vector<std::string> direct_domains;
  std::vector<int32_t> share_proxy_ports;

  bool operator==(const ConfigMetadata&) const = default;
};

inline constexpr char kBlockedAppsName[] = "__tavrel_blocked_apps";
inline constexpr char kMetadataName[] = "tavrelMeta";
inline constexpr char kBlockedAppsKey[] = "\"__tavrel_blocked_apps\"";
inline constexpr char kMetadataKey[] = "\"tavrelMeta\"";

// Reads "__tavrel_blocked_apps" and "tavrelMeta" and removes both members from config.
ConfigMetadata ExtractConfigMetadata(std::string& config);

// Cuts the member whose key's opening quote is at key_pos, with the white space around it and one
// separating comma. Leaves the text unchanged unless the value, right after the colon, is an object
// or array whose closing bracket is found (strings and escapes honoured).
void RemoveJsonMember(std::string& text, size_t key_pos);

}  // namespace tavrel

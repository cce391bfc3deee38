#pragma once

#include <string>
#include <vector>

namespace tavrel {

// What the VPN-mode rewrite needs from the engine besides the configuration itself.
struct VpnInjectionInput {
  std::string panel_host;  // empty: the built-in panel host
  std::vector<std::string> direct_domains;
  std::vector<std::string> blocked_apps;
};

struct VpnInjectionResult {
  std::string config;
  std::vector<std::string> os_dns_servers;
};

// Statistics, API, DNS and routing sections for a core that runs behind the tunnel. Logs as the
// engine does.
VpnInjectionResult InjectVpnConfigText(const std::string& config, const VpnInjectionInput& input);

// The user's own DNS servers: the plain IPv4 strings of the top-level "dns" object's "servers"
// array, without the public resolvers and duplicates.
std::vector<std::string> ExtractOsDnsServers(const std::string& config);

// Replaces the servers array of the top-level "dns" object by the public resolvers, or gives that
// object one; false when there is no such object or its array could not be replaced.
bool ForceDnsServers(std::string& config);

}  // namespace tavrel

#include "engine/config/vpn_injection.h"

#include <algorithm>
#include <iostream>

#include "engine/config/panel_host.h"
#include "engine/config/routing_rules.h"
#include "engine/config/server_address.h"
#include "engine/text/pattern_failure.h"
#include "engine/text/regex.h"
#include "engine/tunnel_log.h"

namespace tavrel {

namespace {

constexpr char kStatsSection[] = "\n\"stats\": {},";
constexpr char kPolicySection[] =
    "\n\"policy\": { \"system\": { \"statsOutboundUplink\": true, \"statsOutboundDownlink\": true } },";
constexpr char kApiSection[] = "\n\"api\": { \"tag\": \"api\", \"services\": [\"StatsService\"] },";
constexpr char kForcedDnsServers[] = "[\"8.8.8.8\",\"1.1.1.1\"]";
constexpr char kDnsSection[] =
    "\n\"dns\":{\"servers\":[\"8.8.8.8\",\"1.1.1.1\"],\"queryStrategy\":\"UseIPv4\"},";
constexpr char kApiInbound[] =
    "\n    {\n      \"tag\": \"api\",\n      \"port\": 10086,\n      \"listen\": \"127.0.0.1\",\n      "
    "\"protocol\": \"dokodemo-door\",\n      \"settings\": { \"address\": \"127.0.0.1\" }\n    },";

bool InsertAfterFirstBrace(std::string& text, const char* insert) {
  const size_t brace = text.find('{');
  if (brace == std::string::npos) return false;
  text.insert(brace + 1, insert);
  return true;
}

void AddStatisticsSections(std::string& out) {
  if (out.find("\"stats\"") == std::string::npos) InsertAfterFirstBrace(out, kStatsSection);
  if (out.find("\"policy\"") == std::string::npos) InsertAfterFirstBrace(out, kPolicySection);
  if (out.find("\"api\"") == std::string::npos) InsertAfterFirstBrace(out, kApiSection);
}

// Index of the "]" that closes the array opening at `open`, skipping strings and nested values.
size_t MatchingArrayEnd(const std::string& text, size_t open) {
  int depth = 0;
  bool in_string = false;
  for (size_t i = open; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      ++depth;
    } else if (c == ']' || c == '}') {
      if (--depth == 0) return c == ']' ? i : std::string::npos;
    }
  }
  return std::string::npos;
}

void AddApiInbound(std::string& out) {
  const size_t inbounds = out.find("\"inbounds\"");
  if (inbounds == std::string::npos || out.find("dokodemo-door") != std::string::npos) return;
  const size_t bracket = out.find('[', inbounds);
  if (bracket != std::string::npos) out.insert(bracket + 1, kApiInbound);
}

void InjectRouting(std::string& out, const std::string& server, const VpnInjectionInput& input) {
  std::vector<std::string> hosts;
  hosts.push_back(input.panel_host.empty() ? std::string(kBuiltInPanelHost) : input.panel_host);
  hosts.insert(hosts.end(), input.direct_domains.begin(), input.direct_domains.end());
  if (!InjectRoutingRules(out, server, hosts, input.blocked_apps)) {
    TunnelLog("WARNING: failed to inject Xray routing rules (stats will be 0)");
    return;
  }
  std::cerr << "VPN Service: Added routing rules - VPN server (" << server
            << ") + app panel -> direct, all other -> proxy" << std::endl;
  if (!input.blocked_apps.empty())
    TunnelLog("Xray process bypass rules: " + std::to_string(input.blocked_apps.size()));
  TunnelLog("Xray routing rules injected (api/stats + bypass)");
}

}  // namespace

std::vector<std::string> ExtractOsDnsServers(const std::string& config) {
  static const Regex ipv4(R"re("(\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3})")re");
  std::vector<std::string> servers;
  const size_t dns = config.find("\"dns\"");
  if (dns == std::string::npos) return servers;
  const size_t key = config.find("\"servers\"", dns);
  if (key == std::string::npos || key - dns > 800) return servers;
  const size_t open = config.find('[', key);
  if (open == std::string::npos) return servers;
  const size_t close = config.find(']', open + 1);
  if (close == std::string::npos) return servers;
  const std::string inner = config.substr(open + 1, close - open - 1);
  std::string error;
  ipv4.ForEachMatch(
      inner,
      [&](const RegexMatch& m) {
        const std::string ip = m.Str(1);
        const bool public_resolver = ip == "8.8.8.8" || ip == "1.1.1.1" || ip == "8.8.4.4" || ip == "1.0.0.1";
        if (!public_resolver && std::find(servers.begin(), servers.end(), ip) == servers.end())
          servers.push_back(ip);
        return true;
      },
      &error);
  if (!error.empty()) LogPatternFailure("ExtractOsDnsServers", error);
  return servers;
}

bool ForceDnsServers(std::string& config) {
  const size_t dns = config.find("\"dns\"");
  if (dns == std::string::npos) return false;
  const size_t key = config.find("\"servers\"", dns);
  if (key == std::string::npos || key >= dns + 2000) return false;
  const size_t open = config.find('[', key);
  if (open == std::string::npos || open >= key + 64) return false;
  const size_t close = MatchingArrayEnd(config, open);
  if (close == std::string::npos) return false;
  config.replace(open, close - open + 1, kForcedDnsServers);
  return true;
}

VpnInjectionResult InjectVpnConfigText(const std::string& config, const VpnInjectionInput& input) {
  static const Regex ipv6_listen(R"re("listen"\s*:\s*"\[::1\]")re");
  VpnInjectionResult result;
  result.os_dns_servers = ExtractOsDnsServers(config);
  std::string out = config;
  const std::string server = ExtractServerAddress(config);

  std::string error;
  out = ipv6_listen.ReplaceAll(out, "\"listen\": \"127.0.0.1\"", &error);
  if (!error.empty()) LogPatternFailure("InjectVpnConfig", error);
  AddStatisticsSections(out);

  const bool forced = ForceDnsServers(out) || InsertAfterFirstBrace(out, kDnsSection);
  if (forced)
    TunnelLog("Xray DNS forced to 8.8.8.8/1.1.1.1; OS DNS=" +
              (result.os_dns_servers.empty() ? std::string("Quad9") : result.os_dns_servers.front()));

  InjectRouting(out, server, input);
  AddApiInbound(out);
  result.config = std::move(out);
  return result;
}

}  // namespace tavrel

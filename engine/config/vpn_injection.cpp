#include "engine/config/vpn_injection.h"

#include <algorithm>
#include <iostream>

#include "engine/config/json_outline.h"
#include "engine/config/panel_host.h"
#include "engine/config/routing_rules.h"
#include "engine/config/server_address.h"
#include "engine/text/pattern_failure.h"
#include "engine/text/regex.h"
#include "engine/text/text_scan.h"
#include "engine/tunnel_log.h"

namespace tavrel {

namespace {

// Each fragment starts with a newline and ends with a comma, because it becomes the root's first
// member.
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

// The first '{' anywhere in the text is taken as the root's opening brace.
bool InsertAfterFirstBrace(std::string& text, const char* insert) {
  const size_t brace = text.find('{');
  if (brace == std::string::npos) return false;
  InsertFirstItem(text, brace, insert);
  return true;
}

void AddStatisticsSections(std::string& out) {
  // Any occurrence of the quoted name, anywhere in the text, skips that insertion. Each insertion
  // goes to the front, so they end up in the order api, policy, stats.
  if (out.find("\"stats\"") == std::string::npos) InsertAfterFirstBrace(out, kStatsSection);
  if (out.find("\"policy\"") == std::string::npos) InsertAfterFirstBrace(out, kPolicySection);
  if (out.find("\"api\"") == std::string::npos) InsertAfterFirstBrace(out, kApiSection);
}

// The top-level "dns" member when it holds an object.
const JsonMember* DnsMember(const JsonOutline& outline) {
  // Member returns nullptr when there is no root, so a text without an object has no "dns".
  const JsonMember* dns = outline.Member(outline.Root(), "dns");
  return dns && outline.ObjectOf(dns->value) ? dns : nullptr;
}

void AddApiInbound(std::string& out) {
  // Any "dokodemo-door" text counts as the inbound already being present.
  if (out.find("dokodemo-door") != std::string::npos) return;
  const JsonOutline outline(out, kSectionDepth);
  const JsonMember* inbounds = outline.Member(outline.Root(), "inbounds");
  // value.begin is the array's '['; the fragment's trailing comma is dropped when the array is
  // empty.
  if (inbounds && outline.ArrayOf(inbounds->value)) InsertFirstItem(out, inbounds->value.begin, kApiInbound);
}

void InjectRouting(std::string& out, const std::string& server, const VpnInjectionInput& input) {
  std::vector<std::string> hosts;
  // The panel host always comes first, with the built-in host used when none is given.
  hosts.push_back(input.panel_host.empty() ? std::string(kBuiltInPanelHost) : input.panel_host);
  hosts.insert(hosts.end(), input.direct_domains.begin(), input.direct_domains.end());
  // On failure only the warning is logged.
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
  std::vector<std::string> servers;
  const JsonOutline outline(config, kSectionDepth);
  const JsonMember* dns = DnsMember(outline);
  if (!dns) return servers;
  const JsonMember* key = outline.Member(outline.ObjectOf(dns->value), "servers");
  // The "servers" key must start within 800 characters of the "dns" key, or no servers are
  // returned.
  if (!key || key->key_pos - dns->key_pos > 800) return servers;
  const JsonContainer* list = outline.ArrayOf(key->value);
  if (!list) return servers;
  outline.ForEachElement(*list, [&](const JsonSpan& e) {
    if (e.first != '"' || e.end == kNoPos) return;
    // The raw contents are taken without decoding escapes; IsIpv4Text then filters out anything
    // that is not IPv4.
    const std::string ip = config.substr(e.begin + 1, e.end - e.begin - 2);
    if (!text::IsIpv4Text(ip)) return;
    // The forced servers and two other public addresses are excluded; the rest are kept once each,
    // in order.
    const bool public_resolver = ip == "8.8.8.8" || ip == "1.1.1.1" || ip == "8.8.4.4" || ip == "1.0.0.1";
    if (!public_resolver && std::find(servers.begin(), servers.end(), ip) == servers.end()) servers.push_back(ip);
  });
  return servers;
}

bool ForceDnsServers(std::string& config) {
  const JsonOutline outline(config, kSectionDepth);
  const JsonMember* dns = DnsMember(outline);
  if (!dns) return false;
  const JsonContainer* section = outline.ObjectOf(dns->value);
  const JsonMember* key = outline.Member(section, "servers");
  if (!key) {
    // With no "servers" key a new one is added, and its comma is dropped when the section is
    // otherwise empty.
    InsertFirstItem(config, section->open, std::string("\"servers\":") + kForcedDnsServers + ",");
    return true;
  }
  if (key->key_pos >= dns->key_pos + 2000) return false;
  const JsonContainer* list = outline.ArrayOf(key->value);
  // The array must open within 64 characters of its key and must be closed.
  if (!list || list->open >= key->key_pos + 64 || list->close == kNoPos) return false;
  // The brackets are replaced together with everything between them.
  config.replace(list->open, list->close - list->open + 1, kForcedDnsServers);
  return true;
}

VpnInjectionResult InjectVpnConfigText(const std::string& config, const VpnInjectionInput& input) {
  static const Regex ipv6_listen(R"re("listen"\s*:\s*"\[::1\]")re");
  VpnInjectionResult result;
  // Read before ForceDnsServers overwrites the list.
  result.os_dns_servers = ExtractOsDnsServers(config);
  std::string out = config;
  const std::string server = ExtractServerAddress(config);

  std::string error;
  out = ipv6_listen.ReplaceAll(out, "\"listen\": \"127.0.0.1\"", &error);
  if (!error.empty()) LogPatternFailure("InjectVpnConfig", error);
  AddStatisticsSections(out);

  // When ForceDnsServers returns false for any reason, a new "dns" section is inserted after the
  // first brace.
  const bool forced = ForceDnsServers(out) || InsertAfterFirstBrace(out, kDnsSection);
  if (forced)
    TunnelLog("Xray DNS forced to 8.8.8.8/1.1.1.1; OS DNS=" +
              (result.os_dns_servers.empty() ? std::string("Quad9") : result.os_dns_servers.front()));

  // Routing comes before the API inbound; each step reparses the text edited so far.
  InjectRouting(out, server, input);
  AddApiInbound(out);
  result.config = std::move(out);
  return result;
}

}  // namespace tavrel

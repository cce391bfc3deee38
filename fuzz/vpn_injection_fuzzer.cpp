// The VPN-mode injection and its parts: a valid configuration stays valid, and the user's inbounds,
// outbounds and other members survive apart from what the injection is there to change.
#include <cstddef>
#include <cstdint>

#include "engine/config/routing_rules.h"
#include "engine/config/server_address.h"
#include "engine/config/vpn_injection.h"
#include "engine/text/text_scan.h"
#include "fuzz/fuzz_support.h"

using namespace tavrel;
using namespace tavrel::fuzz;

namespace {

// The one rewrite the injection makes inside the user's sections.
json WithIpv4Listen(json j) {
  if (j.is_object()) {
    for (auto& [key, value] : j.items()) {
      if (key == "listen" && value == "[::1]")
        value = "127.0.0.1";
      else
        value = WithIpv4Listen(value);
    }
  } else if (j.is_array()) {
    for (auto& value : j) value = WithIpv4Listen(value);
  }
  return j;
}

// The inbound the injection may put first. A missing tag, protocol or port falls back to a default
// that never matches.
bool IsApiInbound(const json& j) {
  return j.is_object() && j.value("tag", "") == "api" && j.value("protocol", "") == "dokodemo-door" &&
         j.value("port", 0) == 10086;
}

void CheckSectionsSurvive(const std::string& in, const std::string& out) {
  if (HasDuplicateKeys(in)) return;
  const json before = WithIpv4Listen(json::parse(in));
  const json after = json::parse(out);
  for (const auto& [key, value] : before.items()) {
    // dns, routing and inbounds are what the injection rewrites; every other top-level member must
    // appear in the output unchanged, apart from the listen rewrite.
    if (key == "dns" || key == "routing" || key == "inbounds") continue;
    Check(after.contains(key) && after[key] == value, "injection leaves the user's members alone", key);
  }
  if (before.contains("inbounds")) {
    json inbounds = after["inbounds"];
    // An api inbound at the front of the output is dropped before the comparison only when the
    // user's list did not already start with one. For example, user [A] and output [api, A]
    // compare as [A].
    if (inbounds.is_array() && !inbounds.empty() && IsApiInbound(inbounds[0]) &&
        !(before["inbounds"].is_array() && !before["inbounds"].empty() && IsApiInbound(before["inbounds"][0])))
      inbounds.erase(inbounds.begin());
    Check(inbounds == before["inbounds"], "injection keeps the user's inbounds", out);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string in = Input(data, size);
  // The application path holds a backslash, a ']' and a '"', characters that need escaping once
  // they are written into JSON text.
  const VpnInjectionInput input{"panel.example", {"intranet.example", "10.1.2.3"}, {R"(C:\Games\a]b"c.exe)"}};
  const VpnInjectionResult r = InjectVpnConfigText(in, input);
  const std::string server = ExtractServerAddress(in);
  std::string forced = in;
  ForceDnsServers(forced);
  std::string routed = in;
  InjectRoutingRules(routed, server, {"p.example"}, {"x.exe"});

  // The checks up to the validity filter hold for every input, whether it is valid or not.
  for (const auto& dns : r.os_dns_servers) Check(text::IsIpv4Text(dns), "OS DNS servers are IPv4 texts", dns);
  // The address is passed to InjectRoutingRules as a host, so it must hold no quote, backslash or
  // space.
  Check(server.find_first_of("\"\\ ") == std::string::npos, "the server address is a plain host", server);
  if (!IsConfigObject(in)) return 0;
  Check(IsValidJson(r.config), "InjectVpnConfigText keeps a configuration valid", r.config);
  Check(IsValidJson(forced), "ForceDnsServers keeps a configuration valid", forced);
  Check(IsValidJson(routed), "InjectRoutingRules keeps a configuration valid", routed);
  CheckSectionsSurvive(in, r.config);
  return 0;
}

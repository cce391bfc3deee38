/*
 * Tests text-level injection into a proxy JSON config. InjectVpnConfigText adds stats, api, policy
 * and dns sections, an API inbound and routing rules. Those rules send the server, the panel host,
 * bypass hosts and processes direct, and everything else to the proxy. It also returns the OS DNS
 * servers found in the config. The helpers ExtractOsDnsServers, InjectRoutingRules, BuildHostRules
 * and BuildProcessRules are checked on their own, and results are validated by parsing them with
 * nlohmann::json.
 */
#include "engine/config/vpn_injection.h"

#include <gtest/gtest.h>

#include "engine/config/panel_host.h"
#include "engine/config/routing_rules.h"
#include "tests/support/json_check.h"
#include "tests/support/test_machine.h"

namespace tavrel {
namespace {

using Strings = std::vector<std::string>;
using nlohmann::json;

// The config has a socks inbound listening on the IPv6 loopback, a second inbound, a proxy
// outbound with one server and a direct outbound, and no routing, dns or stats sections.
const char kTypical[] = R"({
  "log": {"loglevel": "warning"},
  "inbounds": [{"tag": "socks-in", "port": 10808, "listen": "[::1]", "protocol": "socks"},
               {"tag": "http", "port": 10809, "listen": "0.0.0.0", "protocol": "http"}],
  "outbounds": [{"tag": "proxy", "protocol": "vless",
                 "settings": {"vnext": [{"address": "203.0.113.9", "port": 443}]}},
                {"tag": "direct", "protocol": "freedom"}]
})";

class VpnInjectionTest : public test::MachineTest {
 protected:
  // Stderr is captured around the single call, so stderr_ holds only that call's output.
  VpnInjectionResult Inject(const std::string& config, VpnInjectionInput input = {}) {
    testing::internal::CaptureStderr();
    auto r = InjectVpnConfigText(config, input);
    stderr_ = testing::internal::GetCapturedStderr();
    return r;
  }
  std::string stderr_;
};

TEST_F(VpnInjectionTest, TypicalConfigGainsEverySectionAndStaysValid) {
  // The input holds the panel host, the bypass hosts and the app paths. An empty panel host makes
  // the rules use kBuiltInPanelHost.
  const auto r = Inject(kTypical, {"", {"intranet.example", "10.1.2.3"}, {R"(C:\Games\game.exe)"}});
  ASSERT_TRUE(test::IsValidJson(r.config)) << r.config;
  const json j = test::ParseJson(r.config);
  EXPECT_EQ(j["stats"], json::object());
  EXPECT_EQ(j["api"]["services"], json::array({"StatsService"}));
  EXPECT_TRUE(j["policy"]["system"]["statsOutboundUplink"].get<bool>());
  EXPECT_EQ(j["dns"]["servers"], json::array({"8.8.8.8", "1.1.1.1"}));
  // The API inbound is inserted first, which shifts the original inbounds up by one. Index 1 is
  // the old socks inbound and index 2 is the untouched second inbound.
  EXPECT_EQ(j["inbounds"][0]["tag"], "api");
  EXPECT_EQ(j["inbounds"][0]["port"], 10086);
  EXPECT_EQ(j["inbounds"][1]["listen"], "127.0.0.1");  // [::1] rewritten
  EXPECT_EQ(j["inbounds"][2]["listen"], "0.0.0.0");    // others untouched

  const json& rules = j["routing"]["rules"];
  // The eight rules are, in order: the API inbound, the server IP, the panel host, the bypass
  // domain, the bypass IP, the process, the forced DNS servers direct, and finally everything over
  // TCP and UDP to the proxy.
  ASSERT_EQ(rules.size(), 8u);
  EXPECT_EQ(rules[0]["inboundTag"], json::array({"api"}));
  EXPECT_EQ(rules[1]["ip"], json::array({"203.0.113.9"}));  // the server, an IPv4 text
  EXPECT_EQ(rules[2]["domain"], json::array({kBuiltInPanelHost}));
  EXPECT_EQ(rules[3]["domain"], json::array({"intranet.example"}));
  EXPECT_EQ(rules[4]["ip"], json::array({"10.1.2.3"}));
  // Only the file name of the app path is kept.
  EXPECT_EQ(rules[5]["process"], json::array({"game.exe"}));
  EXPECT_EQ(rules[6]["ip"], json::array({"8.8.8.8", "1.1.1.1"}));
  EXPECT_EQ(rules[6]["outboundTag"], "direct");
  EXPECT_EQ(rules[7]["network"], "tcp,udp");
  EXPECT_EQ(rules[7]["outboundTag"], "proxy");
  EXPECT_EQ(j["routing"]["domainStrategy"], "IPIfNonMatch");

  EXPECT_EQ(LogText(),
            "Xray DNS forced to 8.8.8.8/1.1.1.1; OS DNS=Quad9\n"
            "Xray process bypass rules: 1\n"
            "Xray routing rules injected (api/stats + bypass)\n");
  EXPECT_NE(stderr_.find("VPN Service: Added routing rules - VPN server (203.0.113.9) + app panel -> direct, "
                         "all other -> proxy\n"),
            std::string::npos);
}

TEST_F(VpnInjectionTest, NoRoutingMeansRoutingFirstThenStatisticsSections) {
  const auto r = Inject(R"({"outbounds": []})");
  // The rfind at position 0 is a prefix test: routing is inserted right after the opening brace,
  // with fixed indentation.
  EXPECT_EQ(r.config.rfind("{\n\"routing\": {\n  \"domainStrategy\": \"IPIfNonMatch\",\n  \"rules\": [\n", 0),
            0u);
  const size_t dns = r.config.find("\n\"dns\""), api = r.config.find("\n\"api\""),
               policy = r.config.find("\n\"policy\""), stats = r.config.find("\n\"stats\"");
  // The remaining sections follow in the order dns, api, policy, stats.
  EXPECT_LT(dns, api);
  EXPECT_LT(api, policy);
  EXPECT_LT(policy, stats);
  EXPECT_TRUE(test::IsValidJson(r.config)) << r.config;
}

TEST_F(VpnInjectionTest, ExistingKeysAnywhereSuppressTheirSections) {
  // The key names appear only as strings inside an array, yet each one suppresses its section, so
  // detection works on quoted text anywhere in the config. "dokodemo-door" likewise suppresses the
  // API inbound.
  const auto r = Inject(R"({"remarks": ["stats", "policy", "api", "dokodemo-door"], "inbounds": []})");
  EXPECT_EQ(r.config.find("\"stats\": {}"), std::string::npos);
  EXPECT_EQ(r.config.find("statsOutboundUplink"), std::string::npos);
  EXPECT_EQ(r.config.find("StatsService"), std::string::npos);
  EXPECT_EQ(r.config.find("10086"), std::string::npos);  // no API inbound next to "dokodemo-door"
}

TEST_F(VpnInjectionTest, DnsServersReplacedWithNestedObjectsAndEscapedQuotes) {
  // The servers array holds an object whose string contains an escaped quote and "]}". Finding the
  // array's end therefore means skipping strings and nested brackets.
  const std::string config =
      R"({"dns": {"servers": [{"address": "9.9.9.9", "domains": ["a\"]}"]}, "8.8.8.8", "9.9.9.9"],)"
      R"( "queryStrategy": "UseIP"}, "outbounds": []})";
  const auto r = Inject(config);
  ASSERT_TRUE(test::IsValidJson(r.config)) << r.config;
  const json j = test::ParseJson(r.config);
  EXPECT_EQ(j["dns"]["servers"], json::array({"8.8.8.8", "1.1.1.1"}));
  EXPECT_EQ(j["dns"]["queryStrategy"], "UseIP");
  EXPECT_EQ(r.os_dns_servers, Strings{"9.9.9.9"});
  EXPECT_NE(LogText().find("OS DNS=9.9.9.9\n"), std::string::npos);
}

TEST_F(VpnInjectionTest, FarServersKeyGetsASecondDnsMember) {
  const std::string config = R"({"dns": {"hosts": {"x": ")" + std::string(2000, 'p') +
                             R"("}, "servers": ["9.9.9.9"]}, "outbounds": []})";
  const auto r = Inject(config);
  // The "servers" key lies 2000 characters past "dns", too far to be replaced in place. A compact
  // dns member is inserted ahead of the original, which stays in the text unchanged.
  EXPECT_EQ(r.config.find(R"("dns":{"servers":["8.8.8.8","1.1.1.1"],"queryStrategy":"UseIPv4"},)"),
            r.config.find("\"dns\""));
  EXPECT_NE(r.config.find(R"("servers": ["9.9.9.9"])"), std::string::npos);
}

TEST(ExtractOsDnsServers, OnlyPlainPrivateIpv4TextsInOrder) {
  struct Row {
    std::string config;
    Strings expected;
  } rows[] = {
      {R"({"dns":{"servers":["9.9.9.9","8.8.8.8","9.9.9.9","192.168.1.1"]}})", {"9.9.9.9", "192.168.1.1"}},
      {R"({"dns":{"servers":["8.8.8.8","1.1.1.1","8.8.4.4","1.0.0.1"]}})", {}},
      {R"({"dns":{"servers":["https://dns.example/q","dns.example","9.9.9.9:53"]}})", {}},
      // Only the array's own strings count: not an object's address, and a nested "]" ends nothing.
      {R"({"dns":{"servers":[{"address":"4.4.4.4"},{"domains":["x"]},"5.5.5.5"]}})", {"5.5.5.5"}},
      {R"({"dns":{"x":")" + std::string(800, 'p') + R"(","servers":["9.9.9.9"]}})", {}},
      {R"({"servers":["9.9.9.9"]})", {}},
  };
  for (const auto& r : rows) EXPECT_EQ(ExtractOsDnsServers(r.config), r.expected) << r.config.substr(0, 60);
}

TEST(InjectRoutingRules, PlacementInItsThreeCases) {
  std::string existing_rules =
      R"({"routing": {"domainStrategy": "AsIs", "rules": [{"type": "field", "outboundTag": "block"}]}})";
  ASSERT_TRUE(InjectRoutingRules(existing_rules, "vpn.example", {}, {}));
  ASSERT_TRUE(test::IsValidJson(existing_rules)) << existing_rules;
  json j = test::ParseJson(existing_rules);
  EXPECT_EQ(j["routing"]["domainStrategy"], "AsIs");
  // The injected rules are placed before the existing block rule, and the existing domainStrategy
  // stays as it was.
  EXPECT_EQ(j["routing"]["rules"].back()["outboundTag"], "block");  // new rules come first
  EXPECT_EQ(j["routing"]["rules"][1]["domain"], json::array({"vpn.example"}));

  std::string no_rules = R"({"routing": {"domainStrategy": "AsIs"}})";
  ASSERT_TRUE(InjectRoutingRules(no_rules, "", {"p.example"}, {}));
  ASSERT_TRUE(test::IsValidJson(no_rules)) << no_rules;
  // Without a rules array, one is created inside the existing routing object.
  EXPECT_EQ(test::ParseJson(no_rules)["routing"]["rules"].size(), 4u);

  std::string nothing = "{}";
  EXPECT_FALSE(InjectRoutingRules(nothing, "", {}, {}));
  // With no routing object the text is returned unchanged and false is reported. Text with no
  // opening object brace fails too.
  EXPECT_EQ(nothing, "{}");
  std::string no_brace = "[]";
  EXPECT_FALSE(InjectRoutingRules(no_brace, "s", {}, {}));
}

TEST(BuildRules, HostsAndProcesses) {
  // Empty hosts produce nothing, and an IP text becomes an "ip" rule. Each rule ends with "},\n"
  // so that more entries can follow it in the array.
  EXPECT_EQ(BuildHostRules({"", "1.2.3.4"}),
            "    {\n      \"type\": \"field\",\n      \"ip\": [\"1.2.3.4\"],\n      \"outboundTag\": "
            "\"direct\"\n    },\n");
  // A path ending in a separator and an empty entry both produce nothing. A forward slash also
  // counts as a separator, so only "tool.exe" remains.
  EXPECT_EQ(BuildProcessRules({R"(C:\dir\)", "", "a/b/tool.exe"}),
            "    {\n      \"type\": \"field\",\n      \"process\": [\"tool.exe\"],\n      \"outboundTag\": "
            "\"direct\"\n    },\n");
}

TEST_F(VpnInjectionTest, AppEndingInSeparatorCountsButMakesNoRule) {
  Inject(R"({"outbounds": []})", {"panel.example", {}, {R"(C:\dir\)", "x.exe"}});
  // The logged count is the number of app entries given, two, even though only one rule is built.
  EXPECT_NE(LogText().find("Xray process bypass rules: 2\n"), std::string::npos);
}

}  // namespace
}  // namespace tavrel

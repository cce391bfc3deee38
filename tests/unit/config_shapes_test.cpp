// Configurations in the shapes people paste and the fuzzer found: every function reads the right
// object, and every configuration it returns is valid JSON.
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "engine/config/config_metadata.h"
#include "engine/config/redaction.h"
#include "engine/config/routing_rules.h"
#include "engine/config/server_address.h"
#include "engine/config/vpn_injection.h"
#include "engine/proxy/api_config_injection.h"
#include "engine/proxy/inbound_socks_port.h"
#include "engine/vpn/socks_port_search.h"
#include "plugin/blocked_apps.h"
#include "plugin/socks_port.h"
#include "tests/support/json_check.h"
#include "tests/support/test_machine.h"

namespace tavrel {
namespace {

using Strings = std::vector<std::string>;
using nlohmann::json;

// Each shape carries the SOCKS port expected from three separate readers: the VPN search, the
// plugin and the inbound probe. It also carries the DNS servers expected for the OS.
// kDefaultSocksPort marks the cases where no usable port is found.
struct Shape {
  const char* name;
  std::string config;
  uint16_t vpn_port, plugin_port, probe_port;
  Strings os_dns;
};

// The inbound tagged dns gives port 53 only to the inbound probe; the other two readers fall back
// to the default. The servers inside that inbound are not read as DNS servers. Ports 0 and 70000
// count as no port, and braces or anchor words inside string values must not be taken for
// structure.
const Shape kShapes[] = {
    {"port written first, next inbound http",
     R"({"inbounds": [{"port": 10808, "listen": "127.0.0.1", "protocol": "socks", "tag": "socks-in"},
                      {"port": 10809, "protocol": "http"}]})",
     10808, 10808, 10808, {}},
    {"port first, no tag, remote server port after",
     R"({"inbounds": [{"port": 1090, "protocol": "socks"}],
         "outbounds": [{"protocol": "shadowsocks", "settings": {"servers": [{"address": "1.2.3.4", "port": 8388}]}}]})",
     1090, 1090, 1090, {}},
    {"tagged inbound without a port, then the server",
     R"({"inbounds": [{"tag": "socks", "protocol": "socks", "listen": "127.0.0.1"}],
         "outbounds": [{"protocol": "trojan", "settings": {"servers": [{"address": "t.example", "port": 443}]}}]})",
     kDefaultSocksPort, kDefaultSocksPort, kDefaultSocksPort, {}},
    {"dns outbound before a shadowsocks one",
     R"({"dns": {"servers": ["192.168.1.1"]}, "inbounds": [{"tag": "socks-in", "port": 2080}],
         "outbounds": [{"tag": "dns-out", "protocol": "dns"},
                       {"protocol": "shadowsocks", "settings": {"servers": [{"address": "1.2.3.4", "port": 8388}]}}]})",
     2080, 2080, 2080, {"192.168.1.1"}},
    {"inbound tagged dns before the dns section",
     R"({"inbounds": [{"tag": "dns", "port": 53, "protocol": "dokodemo-door", "settings": {"servers": ["9.9.9.9"]}}],
         "dns": {"servers": ["10.0.0.53", "8.8.8.8"]}})",
     kDefaultSocksPort, kDefaultSocksPort, 53, {"10.0.0.53"}},
    {"servers as objects and strings",
     R"({"dns": {"servers": [{"address": "4.4.4.4", "domains": ["a]"]}, "5.5.5.5", "9.9.9.9:53", "5.5.5.5"]}})",
     kDefaultSocksPort, kDefaultSocksPort, kDefaultSocksPort, {"5.5.5.5"}},
    {"empty rules", R"({"routing": {"rules": []}, "inbounds": [{"tag": "socks", "port": 1080}]})", 1080, 1080,
     1080, {}},
    {"empty routing", R"({"routing": {}, "inbounds": []})", kDefaultSocksPort, kDefaultSocksPort,
     kDefaultSocksPort, {}},
    {"empty inbounds and outbounds", R"({"inbounds": [], "outbounds": [{"port": 443}]})", kDefaultSocksPort,
     kDefaultSocksPort, kDefaultSocksPort, {}},
    {"bare object", "{}", kDefaultSocksPort, kDefaultSocksPort, kDefaultSocksPort, {}},
    {"ports 0 and 70000",
     R"({"inbounds": [{"tag": "socks", "port": 0}, {"protocol": "socks", "port": 70000}]})",
     kDefaultSocksPort, kDefaultSocksPort, kDefaultSocksPort, {}},
    {"braces in a note of the application's member",
     R"({"tavrelMeta": {"note": "a } and a {", "panelHost": "p.example"}, "inbounds": [{"tag": "socks", "port": 1081}]})",
     1081, 1081, 1081, {}},
    {"the application's member as a string",
     R"({"tavrelMeta": "none", "inbounds": [{"tag": "socks-in", "port": 1082}]})", 1082, 1082, 1082, {}},
    {"anchors inside strings",
     R"({"remarks": "routing", "x": "{", "log": {"access": "\"log\": {"}, "inbounds": [{"tag": "in_proxy", "port": 3128}]})",
     3128, 3128, 3128, {}},
};

class ConfigShapesTest : public test::MachineTest {};

TEST_F(ConfigShapesTest, PortsDnsAndValidOutput) {
  // Every port reports free and the fallback is 40000, so the API injection never depends on the
  // real machine.
  const PortProbe all_free{[](int32_t) { return true; }, [] { return uint16_t{40000}; }};
  // The blocked app's path holds a ] and a quote, to show that embedding escapes them.
  const flutter::EncodableMap args{{flutter::EncodableValue("blocked_apps"),
                                    flutter::EncodableValue(flutter::EncodableList{
                                        flutter::EncodableValue(R"(C:\Games\a]b"c.exe)")})}};
  for (const Shape& s : kShapes) {
    // The input is checked first, so a later invalid result is caused by the function under test.
    ASSERT_TRUE(test::IsValidJson(s.config)) << s.name;
    EXPECT_EQ(FindVpnSocksPort(s.config).port, s.vpn_port) << s.name;
    EXPECT_EQ(ExtractSocksPort(s.config), s.plugin_port) << s.name;
    EXPECT_EQ(ExtractInboundSocksPort(s.config), s.probe_port) << s.name;
    EXPECT_EQ(ExtractOsDnsServers(s.config), s.os_dns) << s.name;

    // The extraction and injection log to stderr; the capture keeps that out of the test output.
    testing::internal::CaptureStderr();
    std::string cut = s.config;
    const ConfigMetadata meta = ExtractConfigMetadata(cut);
    // The VPN injection runs on the text with the metadata cut out. It is given the panel host
    // read from it and a process path holding a quote.
    const VpnInjectionResult vpn = InjectVpnConfigText(cut, {meta.panel_host, {}, {R"(C:\x\we"ird.exe)"}});
    testing::internal::GetCapturedStderr();
    // Embedding and the API injection start from the original configuration, not from the cut
    // text.
    const std::string embedded = EmbedBlockedAppsMeta(s.config, &args);
    const std::string api = InjectApiConfigText(s.config, all_free).text;
    // std::as_const makes all four addresses const std::string*, so the braced list has one
    // element type.
    for (const std::string* out : {&std::as_const(cut), &vpn.config, &api, &embedded})
      EXPECT_TRUE(test::IsValidJson(*out)) << s.name << "\n" << *out;

    // The user's own members survive the injection.
    const json before = test::ParseJson(cut), after = test::ParseJson(vpn.config);
    for (const char* key : {"outbounds", "remarks", "x"})
      if (before.contains(key)) {
        EXPECT_EQ(after[key], before[key]) << s.name << " " << key;
      }
    // Whenever a dns section is present after injection, its servers are replaced by the fixed
    // pair.
    if (after.contains("dns")) {
      EXPECT_EQ(after["dns"]["servers"], json::array({"8.8.8.8", "1.1.1.1"})) << s.name;
    }
  }
}

// ForceDnsServers edits only the top-level dns object. It adds servers when the object has none
// and keeps its other members, and outbounds holding their own servers lists stay equal. Without a
// top-level dns section it returns false and leaves the text unchanged.
TEST_F(ConfigShapesTest, DnsForcingTouchesOnlyTheTopLevelSection) {
  struct Row {
    const char* name;
    std::string config, expected_dns;
  } rows[] = {
      {"dns outbound first",
       R"({"outbounds": [{"tag": "dns-out", "protocol": "dns"}, {"settings": {"servers": [{"address": "s.example"}]}}],
           "dns": {"servers": ["10.0.0.1"]}})",
       R"({"servers":["8.8.8.8","1.1.1.1"]})"},
      {"dns object without servers", R"({"dns": {"queryStrategy": "UseIP"}})",
       R"({"queryStrategy":"UseIP","servers":["8.8.8.8","1.1.1.1"]})"},
      {"empty dns object", R"({"dns": {}})", R"({"servers":["8.8.8.8","1.1.1.1"]})"},
  };
  for (const auto& r : rows) {
    std::string text = r.config;
    const json outbounds_before = test::ParseJson(text).value("outbounds", json());
    ASSERT_TRUE(ForceDnsServers(text)) << r.name;
    ASSERT_TRUE(test::IsValidJson(text)) << r.name << "\n" << text;
    EXPECT_EQ(test::ParseJson(text)["dns"], json::parse(r.expected_dns)) << r.name;
    EXPECT_EQ(test::ParseJson(text).value("outbounds", json()), outbounds_before) << r.name;
  }
  std::string no_section = R"({"outbounds": [{"protocol": "dns", "settings": {"servers": ["9.9.9.9"]}}]})";
  const std::string before = no_section;
  EXPECT_FALSE(ForceDnsServers(no_section));
  EXPECT_EQ(no_section, before);
}

// Routing and rules are matched only as member keys, never inside strings. When routing is not an
// object, or rules is not an array, nothing is placed and the text stays the same. Otherwise a
// rule for the given host lands at index 1 of the rules.
TEST_F(ConfigShapesTest, RoutingAnchorsCountOnlyAsMembers) {
  struct Row {
    const char* name;
    std::string config;
    bool placed;
  } rows[] = {
      {"routing text in a string", R"({"remarks": "routing", "note": "a{b", "outbounds": []})", true},
      {"rules text in a string", R"({"routing": {"note": "rules", "x": "[", "rules": []}})", true},
      {"routing not an object", R"({"routing": "none", "outbounds": []})", false},
      {"rules not an array", R"({"routing": {"rules": {}}})", false},
  };
  for (const auto& r : rows) {
    std::string text = r.config;
    EXPECT_EQ(InjectRoutingRules(text, "vpn.example", {}, {}), r.placed) << r.name;
    ASSERT_TRUE(test::IsValidJson(text)) << r.name << "\n" << text;
    if (r.placed) {
      const json j = test::ParseJson(text);
      EXPECT_EQ(j["routing"]["rules"][1]["domain"], json::array({"vpn.example"})) << r.name;
      for (const char* key : {"remarks", "note"})
        if (test::ParseJson(r.config).contains(key)) {
          EXPECT_EQ(j[key], test::ParseJson(r.config)[key]) << r.name;
        }
    } else {
      EXPECT_EQ(text, r.config) << r.name;
    }
  }
  // A failed routing injection is reported in the log with this exact warning line.
  InjectVpnConfigText(R"({"routing": "none"})", {});
  EXPECT_NE(LogText().find("WARNING: failed to inject Xray routing rules (stats will be 0)\n"), std::string::npos);
}

// An escaped quote inside the server address makes the reader return no address. The injection
// must then produce valid JSON with no rule for a lone quote character.
TEST_F(ConfigShapesTest, EscapedQuoteInTheServerAddressIsNoAddress) {
  const std::string config =
      R"({"outbounds": [{"protocol": "vless", "settings": {"vnext": [{"address": "a\"b", "port": 443}]}}]})";
  testing::internal::CaptureStderr();
  EXPECT_EQ(ExtractServerAddress(config), "");
  const VpnInjectionResult r = InjectVpnConfigText(config, {});
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(test::IsValidJson(r.config)) << r.config;
  EXPECT_EQ(r.config.find(R"(["\"])"), std::string::npos);
}

// Both builders return rules that each end in a comma, so the last comma is cut before closing the
// array. A backslash and a quote come back intact after parsing, and the process rule keeps only
// the file name of the path.
TEST(BuildRules, NamesAreWrittenAsJsonStrings) {
  std::string rules = "[" + BuildHostRules({R"(a\)"}) + BuildProcessRules({R"(C:\x\we"ird.exe)"});
  rules.erase(rules.rfind(','));
  rules += "]";
  ASSERT_TRUE(test::IsValidJson(rules)) << rules;
  const json j = test::ParseJson(rules);
  EXPECT_EQ(j[0]["domain"], json::array({R"(a\)"}));
  EXPECT_EQ(j[1]["process"], json::array({R"(we"ird.exe)"}));
}

// Each credential value is replaced whole, even with an escaped quote or a ] inside. A list,
// nested or not, becomes a single redacted entry. An escaped key still matches, while a number
// value and a key written inside a string are left alone. An unterminated value is redacted up to
// the end of the text.
TEST(RedactCredentials, WholeValuesGo) {
  struct Row {
    const char* name;
    std::string in, out;
  } rows[] = {
      {"escaped quote", R"({"password": "ab\"ss-tail"})", R"({"password": "<redacted>"})"},
      {"bracket in a list", R"({"passwords": ["ab]cd","secret-two"]})", R"({"passwords": ["<redacted>"]})"},
      {"nested lists", R"({"ids": [["a"], ["b"]], "tag": "x"})", R"({"ids": ["<redacted>"], "tag": "x"})"},
      {"list under a scalar key", R"({"id": ["a", "b"]})", R"({"id": ["<redacted>"]})"},
      {"escaped key", R"({"p\u0061ss": "x"})", R"({"p\u0061ss": "<redacted>"})"},
      {"never ends", R"({"token": "abc)", R"({"token": "<redacted>")"},
      {"key inside a string", R"({"note": "\"id\": \"x\""})", R"({"note": "\"id\": \"x\""})"},
      {"number kept", R"({"id": 5})", R"({"id": 5})"},
  };
  for (const auto& r : rows) EXPECT_EQ(RedactCredentials(r.in), r.out) << r.name;
}

TEST(EmbedBlockedAppsMeta, NamesComeBackWhateverTheyHold) {
  const Strings names = {"a]b.exe", R"(we"ird.exe)", "semi;colon.exe", "tab\there.exe", "[x].exe"};
  flutter::EncodableList list;
  for (const auto& n : names) list.emplace_back(R"(C:\Apps\)" + n);
  list.emplace_back("C:/other/" + names[1]);
  const flutter::EncodableMap args{{flutter::EncodableValue("blocked_apps"), flutter::EncodableValue(list)}};
  for (const std::string config : {"{}", "{ }", R"({"log": {}})"}) {
    const std::string embedded = EmbedBlockedAppsMeta(config, &args);
    ASSERT_TRUE(test::IsValidJson(embedded)) << embedded;
    std::string text = embedded;
    Strings expected = names;
    expected.push_back(names[1]);
    EXPECT_EQ(ExtractConfigMetadata(text).blocked_apps, expected) << config;
    EXPECT_EQ(test::ParseJson(text), test::ParseJson(config)) << text;
  }
}

}  // namespace
}  // namespace tavrel

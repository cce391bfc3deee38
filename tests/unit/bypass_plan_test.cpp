/*
 * Table tests for the pure helpers behind bypass routing: turning bypass entries into host names,
 * parsing subnet entries into network and mask, deciding which strings may reach a route command,
 * testing whether a subnet lies inside an attached network, and picking the physical uplink from
 * forward-table rows.
 */
#include "engine/vpn/bypass_plan.h"

#include <gtest/gtest.h>

#include <tuple>

namespace tavrel {
namespace {

TEST(HostForBypassEntry, Prefixes) {
  struct Row {
    std::string entry;
    std::optional<std::string> host;
  } rows[] = {
      {"domain:corp.example", "corp.example"},
      {"full:a.example", "a.example"},
      {"domain:", std::nullopt},
      {"geosite:cn", std::nullopt},
      {"regexp:.*x", std::nullopt},
      {"2001:db8::1", std::nullopt},
      {"panel.example", "panel.example"},
      {"1.2.3.4", "1.2.3.4"},
      {"", std::nullopt},
  };
  // Only the "domain:" and "full:" prefixes yield a host, and nothing after the prefix is
  // rejected; the other entries here with a colon give nothing, while a bare name or IPv4 address
  // passes through as it is.
  for (const auto& r : rows) EXPECT_EQ(HostForBypassEntry(r.entry), r.host) << r.entry;
}

TEST(ParseBypassSubnet, MaskTable) {
  using P = SubnetRoute::Problem;
  struct Row {
    std::string entry;
    P problem;
    std::string network, mask;
  } rows[] = {
      {"192.168.0.0/16", P::kNone, "192.168.0.0", "255.255.0.0"},
      {"10.1.2.3", P::kNone, "10.1.2.3", "255.255.255.255"},
      {"10.0.0.0/0", P::kNone, "10.0.0.0", "0.0.0.0"},
      {"10.0.0.0/-3", P::kNone, "10.0.0.0", "0.0.0.0"},
      {"10.0.0.0/1", P::kNone, "10.0.0.0", "128.0.0.0"},
      {"10.0.0.0/25", P::kNone, "10.0.0.0", "255.255.255.128"},
      {"10.0.0.0/32", P::kNone, "10.0.0.0", "255.255.255.255"},
      {"10.0.0.0/33", P::kNone, "10.0.0.0", "255.255.255.255"},
      {"10.0.0.0/ 8abc", P::kNone, "10.0.0.0", "255.0.0.0"},  // a string-to-int conversion's leniency
      {"10.0.0.0/x", P::kMalformed, "10.0.0.0", ""},
      {"10.0.0.0/99999999999", P::kMalformed, "10.0.0.0", ""},
      {"lan.example/24", P::kNotIpv4, "lan.example", "255.255.255.0"},
      {"10.0.0.0&calc/24", P::kNotIpv4, "10.0.0.0&calc", "255.255.255.0"},
  };
  for (const auto& r : rows) {
    const SubnetRoute s = ParseBypassSubnet(r.entry);
    EXPECT_EQ(s.problem, r.problem) << r.entry;
    EXPECT_EQ(s.network, r.network) << r.entry;
    if (r.problem != P::kMalformed) {
      EXPECT_EQ(s.mask, r.mask) << r.entry;
    }
  }
}

TEST(IsIpv4Literal, OnlyFourDigitGroupsPassToACommand) {
  for (const char* bad : {"1.2.3.4&whoami", "1.2.3.4|x", "1.2.3.4\nroute DELETE 0.0.0.0", "\"1.2.3.4\"",
                          "1.2.3.4 ", "%PATH%", "1.2.3", "1.2.3.4.5", "1234.1.1.1", "a.b.c.d"})
    EXPECT_FALSE(IsIpv4Literal(bad)) << bad;
  // The check is on shape only: four dot-separated groups of one to three digits, so 999 passes.
  EXPECT_TRUE(IsIpv4Literal("999.0.0.1"));  // no range check
  EXPECT_EQ(HostRouteCommand("203.0.113.9", "192.168.1.1"),
            "route ADD 203.0.113.9 MASK 255.255.255.255 192.168.1.1 METRIC 1");
  EXPECT_EQ(SubnetRouteCommand("10.0.0.0", "255.0.0.0", "192.168.1.1"),
            "route ADD 10.0.0.0 MASK 255.0.0.0 192.168.1.1 METRIC 1");
}

TEST(InsideAttachedNetwork, OnlySubnetsWithinAnAttachedNetwork) {
  // The fourth value of a row is the interface that UplinkFingerprint compares against its tunnel
  // argument and reports after the gateway.
  const std::vector<ForwardRow> attached = {{"192.168.1.0", "255.255.255.0", "0.0.0.0", 2, 0},
                                            {"0.0.0.0", "0.0.0.0", "0.0.0.0", 3, 0}};
  const std::vector<std::tuple<std::string, std::string, bool>> cases = {
      {"192.168.1.0", "255.255.255.0", true},    {"192.168.1.128", "255.255.255.128", true},
      {"192.168.1.9", "255.255.255.255", true},  {"192.168.0.0", "255.255.0.0", false},
      {"192.168.2.0", "255.255.255.0", false},   {"10.0.0.0", "255.0.0.0", false},
      {"192.168.1.0", "bogus", false},
  };
  for (const auto& [network, mask, inside] : cases)
    EXPECT_EQ(InsideAttachedNetwork(network, mask, attached), inside) << network << "/" << mask;
}

TEST(ChoosePhysicalDefaultRoute, Table) {
  const ForwardRow tunnel{"0.0.0.0", "0.0.0.0", "10.0.85.1", 40, 1};
  const ForwardRow eth{"0.0.0.0", "0.0.0.0", "192.168.1.1", 12, 25};
  const ForwardRow wifi_equal{"0.0.0.0", "0.0.0.0", "192.168.2.1", 14, 25};
  const ForwardRow wifi_better{"0.0.0.0", "0.0.0.0", "192.168.2.1", 14, 24};
  const ForwardRow on_link{"0.0.0.0", "0.0.0.0", "0.0.0.0", 12, 1};
  const ForwardRow host{"8.8.8.8", "255.255.255.255", "192.168.1.1", 12, 1};
  const ForwardRow other_on_tunnel_if{"0.0.0.0", "0.0.0.0", "10.0.85.7", 40, 1};

  EXPECT_EQ(UplinkFingerprint({tunnel, host, eth, wifi_equal}, 40), "192.168.1.1|12");  // first of equals
  EXPECT_EQ(UplinkFingerprint({eth, wifi_better}, 40), "192.168.2.1|14");
  EXPECT_EQ(UplinkFingerprint({on_link, other_on_tunnel_if, eth}, 40), "192.168.1.1|12");
  EXPECT_EQ(UplinkFingerprint({other_on_tunnel_if}, 0), "10.0.85.7|40");  // tunnel interface unknown
  EXPECT_EQ(UplinkFingerprint({tunnel}, 40), "");
  EXPECT_EQ(UplinkFingerprint({}, 0), "");
}

}  // namespace
}  // namespace tavrel

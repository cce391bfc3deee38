// The small parsers around the cores: SOCKS port searches and statistics output.
#include <gtest/gtest.h>

#include "engine/proxy/inbound_socks_port.h"
#include "engine/proxy/query_stats_output.h"
#include "engine/vpn/socks_port_search.h"
#include "engine/vpn/stats_output.h"
#include "plugin/socks_port.h"

namespace tavrel {
namespace {

// FindVpnSocksPort tries three patterns in order: an inbound tagged socks, a socks protocol before
// its port, and a search backwards from a port to a socks protocol after it. Otherwise it falls
// back to the default; source records which pattern decided.
TEST(FindVpnSocksPort, ThreePatternsThenDefault) {
  struct Row {
    std::string config;
    uint16_t port;
    SocksPortSource source;
  } rows[] = {
      {R"({"inbounds":[{"tag":"socks-in","listen":"127.0.0.1","port":2080}]})", 2080,
       SocksPortSource::kTaggedInbound},
      {R"({"inbounds":[{"protocol":"socks","settings":{},"port":1081}]})", 1081,
       SocksPortSource::kSocksProtocol},
      {R"({"inbounds":[{"port":1082,"protocol":"socks"}]})", 1082, SocksPortSource::kReverseSearch},
      {R"({"inbounds":[{"port":1083,"protocol":"http"}]})", kDefaultSocksPort, SocksPortSource::kDefault},
      // Too many digits for an int: not a match, the next pattern decides.
      {R"({"inbounds":[{"tag":"socks","port":99999999999},{"protocol":"socks","port":1084}]})", 1084,
       SocksPortSource::kSocksProtocol},
      // Not a port: no match rather than its low 16 bits.
      {R"({"inbounds":[{"tag":"socks","port":70000}]})", kDefaultSocksPort, SocksPortSource::kDefault},
  };
  for (const auto& r : rows) {
    const auto s = FindVpnSocksPort(r.config);
    EXPECT_EQ(s.port, r.port) << r.config;
    EXPECT_EQ(s.source, r.source) << r.config;
  }
  // A default-constructed search result describes itself as the warning naming the default port
  // 10807.
  EXPECT_EQ(DescribeSocksPortSearch({}),
            "VPN Service: WARNING - Could not find SOCKS inbound in config, using default port 10807");
}

// ExtractSocksPort takes only ports from 1 to 65535; zero, 65536, too many digits, no inbounds, or
// 501 characters between "socks" and its port all give 10807.
TEST(ExtractSocksPort, PluginRangeChecks) {
  struct Row {
    std::string config;
    uint16_t port;
  } rows[] = {
      {R"({"inbounds":[{"tag":"socks-in","port":2080}]})", 2080},
      {R"({"inbounds":[{"protocol":"socks","settings":{},"port":1081}]})", 1081},
      {R"({"inbounds":[{"protocol":"socks","x":")" + std::string(501, 'p') + R"(","port":1081}]})", 10807},
      {R"({"inbounds":[{"tag":"socks","port":0}]})", 10807},
      {R"({"inbounds":[{"tag":"socks","port":65536}]})", 10807},
      {R"({"inbounds":[{"tag":"socks","port":99999999999}]})", 10807},
      {R"({})", 10807},
  };
  for (const auto& r : rows) EXPECT_EQ(ExtractSocksPort(r.config), r.port) << r.config.substr(0, 60);
}

// An inbound tagged in_proxy wins even when its protocol is http and an earlier socks inbound
// exists; a port outside inbounds is ignored, and an out-of-range port falls back to the default.
TEST(ExtractInboundSocksPort, InProxyWinsOverEarlierSocks) {
  EXPECT_EQ(
      ExtractInboundSocksPort(
          R"({"inbounds":[{"protocol":"socks","port":1080},{"tag":"in_proxy","protocol":"http","port":3128}]})"),
      3128);
  EXPECT_EQ(ExtractInboundSocksPort(R"({"api":{"port":5},"inbounds":[]})"), 10807);
  EXPECT_EQ(ExtractInboundSocksPort(R"({"inbounds":[{"protocol":"http","port":70000}]})"), kDefaultSocksPort);
}

// Only names under outbound>>>proxy are summed into uplink and downlink; an entry with no value
// adds nothing.
TEST(ParseVpnStatsOutput, SumsOnlyTheProxyOutbound) {
  const std::string out = R"({
    "stat": [
        {"name": "inbound>>>socks-in>>>traffic>>>uplink", "value": 5},
        {"name": "outbound>>>proxy>>>traffic>>>uplink", "value": 1200},
        {"name": "outbound>>>proxy>>>traffic>>>downlink", "value": 3400},
        {"name": "outbound>>>direct>>>traffic>>>downlink", "value": 77},
        {"name": "outbound>>>proxy>>>traffic>>>downlink"}
    ]
})";
  EXPECT_EQ(ParseVpnStatsOutput(out), (TrafficTotals{1200, 3400}));
  EXPECT_EQ(ParseVpnStatsOutput("failed to dial 127.0.0.1:10086"), (TrafficTotals{}));
  // HasStatArray is true only when "stat" holds an array; a dial error, empty output or a number
  // for "stat" all count as a failed query.
  EXPECT_TRUE(HasStatArray(out));
  for (const char* failed : {"failed to dial 127.0.0.1:10086: connection refused", "", "{\"stat\": 5}"})
    EXPECT_FALSE(HasStatArray(failed)) << failed;
  // A value too large to store yields all-zero totals, not a partial sum.
  EXPECT_EQ(ParseVpnStatsOutput(
                R"({"stat":[{"name":"outbound>>>proxy>>>traffic>>>uplink","value":99999999999999999999}]})"),
            (TrafficTotals{}));
}

// ParseQueryStatsOutput reads one member per line, pairing each name line with the value line
// after it; a trailing comma is accepted, and a text or missing value is recorded as 0, so five
// names give five entries.
TEST(ParseQueryStatsOutput, OneMemberPerLine) {
  const std::string out =
      "{\n"
      "  \"stat\": [\n"
      "    {\n"
      "      \"name\": \"inbound>>>socks>>>traffic>>>uplink\",\n"
      "      \"value\": 100\n"
      "    },\n"
      "    {\n"
      "      \"name\": \"outbound>>>proxy>>>traffic>>>downlink\",\n"
      "      \"value\": 5,\n"
      "    },\n"
      "    {\n"
      "      \"name\": \"user>>>a>>>traffic>>>downlink\",\n"
      "      \"value\": \"x\"\n"
      "    },\n"
      "    {\n"
      "      \"name\": \"outbound>>>direct>>>traffic>>>downlink\",\n"
      "      \"value\": 7\n"
      "    },\n"
      "    {\n"
      "      \"name\": \"inbound>>>api>>>traffic>>>downlink\"\n"
      "    }\n"
      "  ]\n"
      "}\n";
  const auto counters = ParseQueryStatsOutput(out);
  EXPECT_EQ(counters.size(), 5u);
  EXPECT_EQ(counters.at("user>>>a>>>traffic>>>downlink"), 0);
  EXPECT_EQ(counters.at("inbound>>>api>>>traffic>>>downlink"), 0);
  // Only outbounds: the inbound's 100 are bytes an outbound counts again.
  EXPECT_EQ(SumProxyTraffic(counters), (TrafficTotals{0, 12}));
}

}  // namespace
}  // namespace tavrel

// Every text function must get through configurations up to 16 MiB, valid or not, without a crash,
// an escaping exception or a hang.
#include <gtest/gtest.h>

#include <random>

#include "engine/config/config_metadata.h"
#include "engine/config/redaction.h"
#include "engine/config/server_address.h"
#include "engine/config/vpn_injection.h"
#include "engine/proxy/api_config_injection.h"
#include "engine/proxy/inbound_socks_port.h"
#include "engine/proxy/query_stats_output.h"
#include "engine/vpn/socks_port_search.h"
#include "plugin/blocked_apps.h"
#include "plugin/socks_port.h"
#include "tests/support/test_machine.h"

namespace tavrel {
namespace {

// 16 MiB, the largest configuration size the functions are driven with.
constexpr size_t kSize = 16 * 1024 * 1024;

// The fixed seed gives the same 16 MiB on every run.
std::string RandomBytes() {
  std::mt19937_64 rng(42);
  // Biased towards the characters the patterns look for, so they work hard.
  const std::string alphabet = "{}[]\":,\\ \n0123456789abcdefghijklmnopqrstuvwxyz";
  std::string s(kSize, ' ');
  // About one character in eight is an arbitrary byte value; the rest come from the alphabet.
  for (auto& c : s) c = (rng() % 8 == 0) ? static_cast<char>(rng() % 256) : alphabet[rng() % alphabet.size()];
  return s;
}

// Repeats "[{"a":" until half the size, then fills the rest with ']'. This nests far deeper than
// any real configuration, and its braces are never closed.
std::string DeepNesting() {
  const std::string open = R"({"dns":{"servers":[)";
  std::string s = open;
  while (s.size() < kSize / 2) s += "[{\"a\":";
  s.append(kSize - s.size(), ']');
  return s;
}

// The port lies about 16 MiB after its tag, so a search must either scan that far or give up and
// use the default port. panelHost comes after it all.
std::string TagFarFromPort() {
  std::string s = R"({"inbounds":[{"tag":"socks","protocol":"socks",)";
  s += "\"filler\":\"" + std::string(kSize - 100, 'x') + "\",";
  s += R"("port": 1234}], "tavrelMeta": {"panelHost": "p.example"}})";
  return s;
}

// The parameter selects the input shape: 0 random bytes, 1 deep nesting, 2 tag far from port.
class LargeConfigTest : public test::MachineTest, public testing::WithParamInterface<int> {};

TEST_P(LargeConfigTest, EveryFunctionCompletes) {
  const std::string config = GetParam() == 0   ? RandomBytes()
                             : GetParam() == 1 ? DeepNesting()
                                               : TagFarFromPort();
  // Captures diagnostic output so it does not flood the test log; the capture is dropped at the
  // end.
  testing::internal::CaptureStderr();
  std::string cut = config;
  const ConfigMetadata meta = ExtractConfigMetadata(cut);
  const std::string server = ExtractServerAddress(cut);
  const auto injected = InjectVpnConfigText(cut, {meta.panel_host, meta.direct_domains, meta.blocked_apps});
  const auto dns = ExtractOsDnsServers(config);
  const auto vpn_port = FindVpnSocksPort(config);
  const auto totals = ParseVpnStatsOutput(config);
  // The first function always reports a port as usable, and the second always offers 40000.
  const PortProbe probe{[](int32_t) { return true; }, [] { return uint16_t{40000}; }};
  const auto api = InjectApiConfigText(config, probe);
  const auto api_address = DetectApiAddressText(config);
  const auto counters = ParseQueryStatsOutput(config);
  const uint16_t inbound_port = ExtractInboundSocksPort(config);
  const uint16_t plugin_port = ExtractSocksPort(config);
  const flutter::EncodableMap args{
      {flutter::EncodableValue("blocked_apps"),
       flutter::EncodableValue(flutter::EncodableList{flutter::EncodableValue("a.exe")})}};
  const std::string embedded = EmbedBlockedAppsMeta(config, &args);
  const std::string redacted = RedactCredentials(config);
  testing::internal::GetCapturedStderr();

  // These hold for every shape. Injection never yields an empty configuration, API injection never
  // shrinks the text, and embedding always adds bytes.
  EXPECT_FALSE(injected.config.empty());
  EXPECT_GE(api.text.size(), config.size());
  EXPECT_GT(embedded.size(), config.size());
  // Only the tag-far shape has known expected values.
  if (GetParam() == 2) {
    EXPECT_EQ(meta.panel_host, "p.example");
    // Found, or given up on as too complex and defaulted; never anything else.
    EXPECT_TRUE(vpn_port.port == 1234 || vpn_port.port == kDefaultSocksPort) << vpn_port.port;
    EXPECT_TRUE(plugin_port == 1234 || plugin_port == kDefaultSocksPort) << plugin_port;
    EXPECT_TRUE(inbound_port == 1234 || inbound_port == kDefaultSocksPort) << inbound_port;
  }
  (void)server, (void)dns, (void)totals, (void)api_address, (void)counters, (void)redacted;
}

// Gives each shape a readable name in the test output.
INSTANTIATE_TEST_SUITE_P(
    Shapes, LargeConfigTest, testing::Values(0, 1, 2), [](const testing::TestParamInfo<int>& i) {
      return std::string(i.param == 0 ? "RandomBytes" : i.param == 1 ? "DeepNesting" : "TagFarFromPort");
    });

}  // namespace
}  // namespace tavrel

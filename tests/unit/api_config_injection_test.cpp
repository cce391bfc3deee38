/*
 * Checks InjectApiConfigText and DetectApiAddressText on raw config text with a fake port probe,
 * so results do not depend on which ports the host really has free. The cases cover moving busy
 * ports, where the added policy, stats and api members land, leaving an existing api alone, the
 * exact size of the policy text, and reading the api address from its different forms.
 */
#include "engine/proxy/api_config_injection.h"

#include <gtest/gtest.h>

#include <set>

#include "tests/support/json_check.h"

namespace tavrel {
namespace {

using nlohmann::json;

// Ports in `busy` are taken; free ports are handed out from 40000 upwards.
PortProbe FakeProbe(std::set<int32_t> busy) {
  // The counter sits behind a shared_ptr so every copy of the probe draws from one sequence:
  // 40000, 40001 and so on.
  auto next = std::make_shared<uint16_t>(40000);
  return PortProbe{[busy](int32_t p) { return busy.count(p) == 0; }, [next] { return (*next)++; }};
}

TEST(InjectApiConfigText, BusyPortsMoveToFreeOnes) {
  const std::string config =
      R"({"inbounds": [{"port": 1080, "protocol": "socks"}, {"port": 8080}], "x": "127.0.0.1:1080", "y": 99999})";
  const auto r = InjectApiConfigText(config, FakeProbe({1080}));
  ASSERT_TRUE(test::IsValidJson(r.text)) << r.text;
  const json j = test::ParseJson(r.text);
  EXPECT_EQ(j["inbounds"][0]["port"], 40000);
  EXPECT_EQ(j["inbounds"][1]["port"], 8080);
  EXPECT_EQ(j["x"], "127.0.0.1:40001");
  EXPECT_TRUE(r.write_file);
}

TEST(InjectApiConfigText, ApiMemberAfterLogObjectWithPolicyAndStatsOnTop) {
  // The escaped quote and braces inside the access string, plus the nested object, check that
  // placement is not thrown off by braces within strings or deeper objects.
  const std::string config = R"({"log": {"access": "a\"}{", "nested": {"x": 1}}, "inbounds": []})";
  const auto r = InjectApiConfigText(config, FakeProbe({}));
  ASSERT_TRUE(test::IsValidJson(r.text)) << r.text;
  // policy opens the object and comes before stats, and api lands after log and before inbounds.
  EXPECT_EQ(r.text.rfind("{\n  \"policy\": {\n", 0), 0u);
  EXPECT_LT(r.text.find("\"policy\""), r.text.find("\"stats\""));
  EXPECT_LT(r.text.find("\"log\""), r.text.find("\"api\""));
  EXPECT_LT(r.text.find("\"api\""), r.text.find("\"inbounds\""));
  const json j = test::ParseJson(r.text);
  EXPECT_EQ(j["api"]["listen"], "127.0.0.1:10085");
  EXPECT_EQ(j["api"]["services"], json::array({"HandlerService", "StatsService", "LoggerService"}));
  EXPECT_EQ(r.api_address, "127.0.0.1:10085");
}

TEST(InjectApiConfigText, PlacementWithoutLogAndWithBusyApiPort) {
  // With 10085 busy the api port is drawn from the probe, so it becomes 40000.
  const auto r = InjectApiConfigText(R"({"inbounds": []})", FakeProbe({10085}));
  ASSERT_TRUE(test::IsValidJson(r.text)) << r.text;
  EXPECT_EQ(test::ParseJson(r.text)["api"]["listen"], "127.0.0.1:40000");
  EXPECT_EQ(r.api_address, "127.0.0.1:40000");
  EXPECT_NE(r.text.find("\"api\": {"), std::string::npos);

  // Here log is the final member, so api must be inserted after it and the result still has to
  // parse.
  const auto last = InjectApiConfigText(R"({"stats": {}, "policy": {}, "log": {}})", FakeProbe({}));
  ASSERT_TRUE(test::IsValidJson(last.text)) << last.text;  // log as the last member
}

TEST(InjectApiConfigText, ExistingApiIsLeftAlone) {
  const std::string config = R"({"stats": {}, "policy": {}, "api": {"listen": "127.0.0.1:9000"}})";
  const auto r = InjectApiConfigText(config, FakeProbe({}));
  // With api, stats and policy all present nothing is added: the text is unchanged, write_file is
  // false and no api_address is given.
  EXPECT_EQ(r.text, config);
  EXPECT_FALSE(r.write_file);
  EXPECT_FALSE(r.api_address.has_value());
}

TEST(InjectApiConfigText, PolicyMemberTextIsExact) {
  const auto r = InjectApiConfigText(R"({"stats": {}, "api": {}})", FakeProbe({}));
  // With stats and api already there only policy is added, and that inserted text is exactly 182
  // bytes.
  EXPECT_EQ(r.text.size() - std::string(R"({"stats": {}, "api": {}})").size(), 182u);
  EXPECT_TRUE(r.write_file);
}

TEST(DetectApiAddressText, Forms) {
  struct Row {
    std::string config;
    std::optional<std::string> expected;
  } rows[] = {
      {R"({"API": {"listen": "127.0.0.1:9000", "port": 1}})", "127.0.0.1:9000"},
      {R"({"api": {"address": "10.0.0.1", "port": 7000}})", "10.0.0.1:7000"},
      {R"({"api": {"address": "10.0.0.1:7001", "port": 7000}})", "10.0.0.1:7001"},
      {R"({"api": {"address": "10.0.0.1"}})", "10.0.0.1"},
      {R"({"api": {"port": 7002}})", "127.0.0.1:7002"},
      {R"({"api": {"tag": "api"}})", std::nullopt},
      {R"({"log": {}})", std::nullopt},
  };
  for (const auto& r : rows) EXPECT_EQ(DetectApiAddressText(r.config), r.expected) << r.config;
}

}  // namespace
}  // namespace tavrel

/*
 * Drives the plugin's method table through the fixture's host and checks each reply's kind, code,
 * message and value. It covers immediate answers and argument errors, event sinks set up by listen
 * and dropped by cancel, starts refused without the service or elevation, and the elevation
 * restart. Events, states, log text and the count of refused messages are read back from the same
 * host after the calls.
 */
#include <gtest/gtest.h>

#include "tests/support/plugin_fixture.h"

namespace tavrel {
namespace {

using flutter::EncodableMap;
using flutter::EncodableValue;

class MethodTableTest : public test::PluginTest {};

// Builds a map value from string keys. A repeated key keeps the later value because operator[]
// overwrites it, and an empty list gives an empty map.
EncodableValue Map(std::initializer_list<std::pair<const char*, EncodableValue>> members) {
  EncodableMap map;
  for (const auto& [key, value] : members) map[EncodableValue(key)] = value;
  return EncodableValue(map);
}

// Every name of the table that answers on the platform thread, without the service and without
// elevation; wrong and missing arguments; names that are not in the table.
TEST_F(MethodTableTest, ImmediateRepliesAndArgumentErrors) {
  // One row per call. The value is compared only when set, and the code and message only when kind
  // is "error".
  struct Case {
    const char* method;
    std::optional<EncodableValue> arguments;
    std::string kind;
    std::optional<EncodableValue> value;
    std::string message;  // for errors: INVALID_ARGUMENTS with this text
  };
  const std::vector<Case> cases = {
      {"requestPermission", std::nullopt, "success", EncodableValue(false), ""},
      {"isProcessElevated", std::nullopt, "success", EncodableValue(false), ""},
      {"initializeVless", Map({}), "success", EncodableValue(false), ""},
      {"initializeVless", std::nullopt, "error", {}, "Invalid arguments for initializeVless"},
      {"initializeVless", EncodableValue("x"), "error", {}, "Invalid arguments for initializeVless"},
      {"startVless", std::nullopt, "error", {}, "Invalid arguments for startVless"},
      {"startVless", Map({{"config", EncodableValue("{}")}}), "error", {}, "Missing remark or config"},
      {"restartVless", EncodableValue(int32_t{3}), "error", {}, "Invalid arguments for restartVless"},
      {"restartVless", Map({{"remark", EncodableValue("r")}}), "error", {}, "Missing remark or config"},
      {"getServerDelay", Map({{"url", EncodableValue("http://x/")}}), "error", {},
       "Invalid arguments for getServerDelay"},
      {"getConnectedServerDelay", Map({}), "error", {}, "Invalid arguments for getConnectedServerDelay"},
      {"StartVless", std::nullopt, "notImplemented", {}, ""},
      {"getcoreversion", std::nullopt, "notImplemented", {}, ""},
      {"connect", std::nullopt, "notImplemented", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    const auto reply = host_->CallAndWait(c.method, c.arguments);
    // ASSERT stops this case here, so a reply that never came is not compared field by field.
    ASSERT_TRUE(reply->arrived);
    EXPECT_EQ(reply->kind, c.kind);
    if (c.value) {
      EXPECT_EQ(reply->value, *c.value);
    }
    if (c.kind == "error") {
      EXPECT_EQ(reply->code, "INVALID_ARGUMENTS");
      EXPECT_EQ(reply->message, c.message);
    }
  }
  // Without the service the adapter is the persistent one this process prepared at start-up.
  const auto state = host_->CallAndWait("getVpnTunnelState");
  EXPECT_EQ(state->value, Map({{"running", EncodableValue(false)}, {"tunnelReady", EncodableValue(false)},
                               {"adapterPresent", EncodableValue(true)}}));
  const auto version = host_->CallAndWait("getCoreVersion");
  ASSERT_EQ(version->kind, "success");
  EXPECT_FALSE(std::get<std::string>(version->value).empty());
  const auto uplink = host_->CallAndWait("getPhysicalUplinkFingerprint");
  EXPECT_EQ(uplink->value, EncodableValue("192.168.1.1|2"));
  // Zero means the engine accepted every reply sent during the calls above.
  EXPECT_EQ(host_->RefusedMessages(), 0u);
}

TEST_F(MethodTableTest, ListenSendsTheStateAndASecondListenReplacesTheSink) {
  EXPECT_EQ(host_->Listen()->kind, "success");
  // The first listen sends one event at once: five zero counters and the state.
  EXPECT_EQ(host_->Events(), (std::vector<std::vector<std::string>>{{"0", "0", "0", "0", "0", "DISCONNECTED"}}));
  EXPECT_EQ(host_->Listen()->kind, "success");
  // The second listen adds exactly one event, the state sent again to the new sink.
  EXPECT_EQ(host_->Events().size(), 2u);
  EXPECT_EQ(host_->Cancel()->kind, "success");
  // Without a listener a start's events go nowhere; the reply still comes.
  SetUac(false, false);
  const auto reply = host_->CallAndWait("startVless", SessionArguments(Config()));
  EXPECT_EQ(reply->code, "ELEVATION_REQUIRED");
  // Still two: the refused start sent nothing after the cancel.
  EXPECT_EQ(host_->Events().size(), 2u);
  EXPECT_NE(LogText().find("EventChannel listener disconnected"), std::string::npos);
}

TEST_F(MethodTableTest, StartWithoutServiceOrElevationIsRefusedWithoutAnEvent) {
  host_->Listen();
  const auto reply = host_->CallAndWait("startVless", SessionArguments(Config()));
  EXPECT_EQ(reply->kind, "error");
  EXPECT_EQ(reply->code, "ELEVATION_REQUIRED");
  EXPECT_EQ(reply->message,
            "Administrator permission is required to create the VPN tunnel. Approve the UAC prompt when Tavrel asks "
            "for elevation.");
  EXPECT_EQ(host_->States(), std::vector<std::string>{"DISCONNECTED"});  // the initial one only
  // A refused restart, like a refused start, adds no state.
  EXPECT_EQ(host_->CallAndWait("restartVless", SessionArguments(Config()))->code, "ELEVATION_REQUIRED");
  EXPECT_EQ(host_->States(), std::vector<std::string>{"DISCONNECTED"});
}

TEST_F(MethodTableTest, ElevationRestart) {
  struct Case {
    bool elevated, approves;
    std::string kind;
    size_t starts;
    bool quit;
  };
  // Three cases: not elevated and declining gives an error and no relaunch; already elevated
  // succeeds without a relaunch; not elevated but approving starts one elevated copy and quits the
  // loop.
  for (const Case& c : {Case{false, false, "error", 0, false}, Case{true, true, "success", 0, false},
                        Case{false, true, "success", 1, true}}) {
    SCOPED_TRACE(std::to_string(c.elevated) + std::to_string(c.approves));
    // The old harness is destroyed before the new one is made, so each case starts with a fresh
    // plugin.
    host_.reset();
    host_ = std::make_unique<test::PluginHarness>();
    // Clears earlier launches so that the count below belongs to this case only.
    Change([](simhost::Machine& m) { m.elevated_starts.clear(); });
    SetUac(c.elevated, c.approves);
    const auto reply = host_->CallAndWait("requestElevationRestart");
    EXPECT_EQ(reply->kind, c.kind);
    if (c.kind == "error") {
      EXPECT_EQ(reply->code, "ELEVATION_DENIED");
      EXPECT_EQ(reply->message,
                "Administrator permission is required for VPN. Approve the Windows UAC prompt to continue.");
    } else {
      EXPECT_EQ(reply->value, EncodableValue(true));
    }
    const auto starts = Machine().elevated_starts;
    ASSERT_EQ(starts.size(), c.starts);
    if (c.starts) {
      // The launch's command line must carry the --elevated flag right after the quoted program
      // path.
      EXPECT_NE(starts[0].find("\" --elevated"), std::string::npos) << starts[0];
    }
    // The loop may quit after the reply arrives, so this waits for it.
    EXPECT_TRUE(test::Eventually([&] { return host_->LoopQuit() == c.quit; }));
  }
}

}  // namespace
}  // namespace tavrel

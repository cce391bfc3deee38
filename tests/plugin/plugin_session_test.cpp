#include <gtest/gtest.h>

#include "os/linux/simhost/proxy_fetch.h"
#include "os/system_proxy.h"
#include "plugin/mirelo_plugin.h"
#include "tests/support/plugin_fixture.h"

namespace tavrel {
namespace {

using flutter::EncodableMap;
using flutter::EncodableValue;
using test::NumberAt;
using test::StateOf;
using Event = std::vector<std::string>;

class PluginSessionTest : public test::PluginTest {
 protected:
  bool WaitForState(const std::string& state) {
    return host_->WaitForEvent([&](const Event& e) { return StateOf(e) == state; });
  }
  // The first event after the first n whose check holds.
  bool WaitAfter(size_t n, const std::function<bool(const Event&)>& f) {
    return test::Eventually(
        [&] {
          const auto events = host_->Events();
          for (size_t i = n; i < events.size(); ++i)
            if (f(events[i])) return true;
          return false;
        },
        std::chrono::seconds(60));
  }
  Event Last() const { return host_->Events().back(); }
  simhost::SystemProxy ProxyOf(const std::string& account) const { return Machine().ProxyOf(account); }
  static EncodableValue WebUrl() {
    return EncodableValue(EncodableMap{{EncodableValue("url"), EncodableValue("http://web.example.org/")}});
  }
};

// The production road: the service in the machine's Service Control Manager, started on demand.
TEST_F(PluginSessionTest, ServiceSessionFromStartToStop) {
  InstallService();
  host_->Listen();
  const auto reply = host_->CallAndWait("startVless", SessionArguments(Config()));
  ASSERT_EQ(reply->kind, "success") << reply->code << " " << reply->message << "\n" << LogText();
  EXPECT_EQ(reply->value, EncodableValue(false));
  ASSERT_TRUE(WaitForState("CONNECTED")) << LogText();
  const auto states = host_->States();
  EXPECT_EQ(states[0], "DISCONNECTED");
  EXPECT_EQ(states[1], "CONNECTING");

  EXPECT_EQ(FetchWeb(), "Tavrel");
  const size_t seen = host_->Events().size();
  ASSERT_TRUE(WaitAfter(seen, [](const Event& e) {
    return NumberAt(e, 4) >= int64_t(VpnSessionTest::kBodyBytes);
  })) << LogText();
  ASSERT_TRUE(
      WaitAfter(seen, [](const Event& e) { return StateOf(e) == "CONNECTED" && NumberAt(e, 0) >= 2; }));
  const auto state = host_->CallAndWait("getVpnTunnelState");
  EXPECT_EQ(state->value,
            EncodableValue(EncodableMap{{EncodableValue("running"), EncodableValue(true)},
                                        {EncodableValue("tunnelReady"), EncodableValue(true)},
                                        {EncodableValue("adapterPresent"), EncodableValue(true)}}));
  const auto delay = host_->CallAndWait(
      "getConnectedServerDelay",
      EncodableValue(EncodableMap{{EncodableValue("url"), EncodableValue("http://web.example.org/")}}));
  EXPECT_EQ(delay->kind, "success");

  const auto stop = host_->CallAndWait("stopVless");
  EXPECT_EQ(stop->value, EncodableValue(false));
  EXPECT_EQ(StateOf(Last()), "DISCONNECTED");
  EXPECT_EQ(Last(), (Event{"0", "0", "0", "0", "0", "DISCONNECTED"}));
  EXPECT_NE(FetchWeb(), "Tavrel");
  // Every reply and event reached the engine on the platform thread.
  EXPECT_EQ(host_->RefusedMessages(), 0u);
  EXPECT_NE(LogText().find("Window proc delegate called for message "), std::string::npos);
}

TEST_F(PluginSessionTest, TunnelStateWithTheServiceInstalledButNotAnswering) {
  InstallService();
  const auto state = host_->CallAndWait("getVpnTunnelState");
  EXPECT_EQ(state->value,
            EncodableValue(EncodableMap{{EncodableValue("running"), EncodableValue(false)},
                                        {EncodableValue("tunnelReady"), EncodableValue(false)},
                                        {EncodableValue("adapterPresent"), EncodableValue(false)}}));
  // With the service installed the user needs no elevation.
  EXPECT_EQ(host_->CallAndWait("requestPermission")->value, EncodableValue(true));
}

// A stop while the start still waits for the service to come up: the stop's event and reply first,
// then the start undoes its session.
TEST_F(PluginSessionTest, StopDuringStart) {
  InstallService();
  host_->Listen();
  const auto start = host_->Call("startVless", SessionArguments(Config()));
  ASSERT_TRUE(WaitForState("CONNECTING"));
  const auto stop = host_->CallAndWait("stopVless");
  EXPECT_EQ(stop->value, EncodableValue(false));
  EXPECT_FALSE(start->arrived);
  ASSERT_TRUE(host_->Wait(start));
  EXPECT_EQ(start->value, EncodableValue(false));
  EXPECT_EQ(host_->States(),
            (std::vector<std::string>{"DISCONNECTED", "CONNECTING", "DISCONNECTED", "DISCONNECTED"}));
  EXPECT_NE(LogText().find("Start aborted: disconnect requested during connect"), std::string::npos);
}

// Without the service, in an elevated process: the session runs here. A restart keeps the time.
TEST_F(PluginSessionTest, InProcessSessionRestartKeepsTheConnectedTime) {
  SetUac(true, false);
  host_->Listen();
  ASSERT_EQ(host_->CallAndWait("startVless", SessionArguments(Config(), EncodableValue(int32_t{1})))->kind,
            "success");
  ASSERT_TRUE(host_->WaitForEvent([](const Event& e) {
    return StateOf(e) == "CONNECTED" && NumberAt(e, 0) >= 2;
  })) << LogText();
  // "proxy_only" given as 1 is VPN mode: the default route goes through the tunnel.
  EXPECT_EQ(FetchWeb(), "Tavrel");
  const int64_t before = NumberAt(Last(), 0);
  const size_t seen = host_->Events().size();
  ASSERT_EQ(host_->CallAndWait("restartVless", SessionArguments(Config()))->kind, "success");
  ASSERT_TRUE(WaitAfter(seen, [](const Event& e) { return StateOf(e) == "CONNECTING"; }));
  ASSERT_TRUE(WaitAfter(seen, [&](const Event& e) { return StateOf(e) == "CONNECTED"; })) << LogText();
  for (const auto& e : host_->Events()) EXPECT_GE(NumberAt(e, 0), 0);
  const auto events = host_->Events();
  for (size_t i = seen; i < events.size(); ++i)
    if (StateOf(events[i]) == "CONNECTED") {
      EXPECT_GE(NumberAt(events[i], 0), before) << i;
    }
  EXPECT_EQ(host_->CallAndWait("stopVless")->value, EncodableValue(false));
  EXPECT_EQ(StateOf(Last()), "DISCONNECTED");
  EXPECT_TRUE(OnlyLastingChanges());
}

TEST_F(PluginSessionTest, InProcessCoreThatDiesSendsDisconnected) {
  SetUac(true, false);
  host_->Listen();
  ASSERT_EQ(host_
                ->CallAndWait("startVless",
                              SessionArguments(Config(kServerName, R"("__fake": {"exit_after_ms": 12000},)")))
                ->kind,
            "success");
  ASSERT_TRUE(WaitForState("CONNECTED")) << LogText();
  ASSERT_TRUE(test::Eventually([&] { return StateOf(Last()) == "DISCONNECTED"; }, std::chrono::seconds(30)))
      << LogText();
  EXPECT_NE(LogText().find("VPN worker exited unexpectedly \xE2\x80\x94 notifying Flutter"),
            std::string::npos);
  EXPECT_EQ(Last(), (Event{"0", "0", "0", "0", "0", "DISCONNECTED"}));
}

// Proxy mode sets the proxy of the user running the application, so with the service installed it
// still runs here; the service's account is never touched. A restart into VPN mode moves the session
// to the service, and the calls after it follow.
TEST_F(PluginSessionTest, ProxySessionRunsAsTheUserAndTheCallsFollowTheSession) {
  InstallService();
  host_->Listen();
  const auto start = host_->CallAndWait("startVless", SessionArguments(Config(), EncodableValue(true)));
  ASSERT_EQ(start->kind, "success") << start->code << " " << start->message << "\n" << LogText();
  ASSERT_TRUE(WaitForState("CONNECTED")) << LogText();
  ASSERT_TRUE(test::Eventually(
      [&] { return ProxyOf(simhost::kInteractiveAccount).flags == (os::kProxyTypeDirect | os::kProxyTypeProxy); }))
      << LogText();
  std::string via;
  const auto fetched = simhost::FetchFollowingSystemProxy(std::string(kWebName) + ":80/", &via);
  ASSERT_TRUE(fetched.ok) << fetched.error;
  EXPECT_EQ(fetched.adapter, "proxy");
  const size_t seen = host_->Events().size();
  EXPECT_TRUE(WaitAfter(seen, [](const Event& e) { return NumberAt(e, 4) >= int64_t(kBodyBytes); })) << LogText();
  const auto delay = host_->CallAndWait("getConnectedServerDelay", WebUrl());
  ASSERT_EQ(delay->kind, "success");
  EXPECT_GT(std::get<int32_t>(delay->value), 0);
  EXPECT_EQ(std::get<EncodableMap>(host_->CallAndWait("getVpnTunnelState")->value)[EncodableValue("tunnelReady")],
            EncodableValue(true));

  const size_t before_restart = host_->Events().size();
  ASSERT_EQ(host_->CallAndWait("restartVless", SessionArguments(Config()))->kind, "success") << LogText();
  ASSERT_TRUE(WaitAfter(before_restart, [](const Event& e) { return StateOf(e) == "CONNECTED"; })) << LogText();
  EXPECT_EQ(ProxyOf(simhost::kInteractiveAccount).flags, os::kProxyTypeDirect);
  EXPECT_EQ(FetchWeb(), "Tavrel");
  EXPECT_EQ(host_->CallAndWait("stopVless")->value, EncodableValue(false));
  EXPECT_NE(FetchWeb(), "Tavrel");
  EXPECT_EQ(simhost::DescribeSystemProxy(ProxyOf(simhost::kSystemAccount)), "");
}

// The engine drops the plugin while a worker waits for the service and the polling thread runs: the
// platform thread does not wait for them, and they end without touching freed memory.
TEST_F(PluginSessionTest, DestroyedWhileAWorkerAndThePollingThreadRun) {
  InstallService();
  host_->Listen();
  ASSERT_EQ(host_->CallAndWait("startVless", SessionArguments(Config()))->kind, "success");
  ASSERT_TRUE(WaitForState("CONNECTED")) << LogText();
  const auto restart = host_->Call("restartVless", SessionArguments(Config()));
  const auto probe = host_->Call(
      "getServerDelay",
      EncodableValue(EncodableMap{{EncodableValue("config"), EncodableValue(Config())},
                                  {EncodableValue("url"), EncodableValue("http://web.example.org/")}}));
  const auto took = host_->DestroyPlugin();
  EXPECT_LT(took, std::chrono::milliseconds(10000));  // well under a pipe request's wait
  EXPECT_TRUE(WaitForPluginThreads(std::chrono::seconds(120)));
  EXPECT_EQ(host_->RefusedMessages(), 0u);
}

}  // namespace
}  // namespace tavrel

// Sessions at their edges: clicks in quick succession, a stop that does not get through, a service
// that goes away under a session, a session that ends by itself, and a restart onto another port.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "os/linux/pipe_name.h"
#include "os/linux/simhost/services.h"
#include "os/service_control.h"
#include "tests/support/plugin_fixture.h"

namespace tavrel {
namespace {

using flutter::EncodableMap;
using flutter::EncodableValue;
using test::NumberAt;
using test::StateOf;
using Event = std::vector<std::string>;

constexpr char kServiceName[] = "TavrelTunnel";

uint16_t FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  uint16_t port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

class PluginSessionEdgesTest : public test::PluginTest {
 protected:
  bool WaitForState(const std::string& state) {
    return host_->WaitForEvent([&](const Event& e) { return StateOf(e) == state; });
  }
  // Whether an event after the first n satisfies f, waiting for it (bounded).
  bool WaitAfter(size_t n, const std::function<bool(const Event&)>& f) {
    return test::Eventually([&] { return AnyAfter(n, f); }, std::chrono::seconds(60));
  }
  bool AnyAfter(size_t n, const std::function<bool(const Event&)>& f) const {
    const auto events = host_->Events();
    for (size_t i = n; i < events.size(); ++i)
      if (f(events[i])) return true;
    return false;
  }
  Event Last() const { return host_->Events().back(); }
  // A session in the service with bytes counted.
  void ServiceSessionCarryingTraffic() {
    InstallService();
    host_->Listen();
    StartConnected(Config());
    EXPECT_EQ(FetchWeb(), "Tavrel");
    ASSERT_TRUE(test::Eventually([&] { return NumberAt(Last(), 4) > 0; })) << LogText();
  }
  // A new session's figures start from zero: no tick shows a byte count going down.
  void ExpectNoNegativeDeltaAfter(size_t n) const {
    const auto events = host_->Events();
    for (size_t i = n; i < events.size(); ++i) {
      EXPECT_GE(NumberAt(events[i], 1), 0) << i;
      EXPECT_GE(NumberAt(events[i], 2), 0) << i;
    }
  }
  bool Has(const std::string& text) const { return LogText().find(text) != std::string::npos; }
  std::shared_ptr<test::MethodReply> Start(const std::string& config) {
    return host_->Call("startVless", SessionArguments(config));
  }
  void StartConnected(const std::string& config) {
    const auto reply = host_->CallAndWait("startVless", SessionArguments(config));
    ASSERT_EQ(reply->kind, "success") << reply->message << "\n" << LogText();
    ASSERT_TRUE(WaitForState("CONNECTED")) << LogText();
  }

  // Every instance of the service's pipe taken (busy) or given back: a client then finds no free
  // instance, as when other clients hold them all.
  static void SetPipeTaken(bool taken) {
    for (const auto& instance : os::pipe_name::Instances(kServiceName))
      ::chmod(instance.path.c_str(), taken ? 0666 : 0777);
  }
  // Gives the pipe back however the test ends: the service's stop needs a free instance to wake
  // its pipe server.
  void TearDown() override {
    SetPipeTaken(false);
    test::PluginTest::TearDown();
  }
  // No request in flight: the listener gone (ticks do nothing) and every instance free again.
  void QuietPipe() {
    host_->Cancel();
    ASSERT_TRUE(test::Eventually([] {
      const auto instances = os::pipe_name::Instances(kServiceName);
      for (const auto& instance : instances)
        if (!instance.waiting) return false;
      return !instances.empty();
    }));
  }
};

// Disconnect then Connect, clicked faster than either finishes: the last click wins every time.
TEST_F(PluginSessionEdgesTest, StopThenStartInQuickSuccessionEndsConnected) {
  InstallService();
  host_->Listen();
  StartConnected(Config());
  for (int round = 0; round < 3; ++round) {
    const auto stop = host_->Call("stopVless");
    const auto start = Start(Config());
    ASSERT_TRUE(host_->Wait(stop));
    ASSERT_TRUE(host_->Wait(start));
    EXPECT_EQ(start->kind, "success") << round;
    const size_t seen = host_->Events().size();
    ASSERT_TRUE(WaitAfter(seen, [](const Event& e) { return StateOf(e) == "CONNECTED" && NumberAt(e, 0) >= 1; }))
        << round << "\n" << LogText();
    EXPECT_FALSE(AnyAfter(seen, [](const Event& e) { return StateOf(e) == "DISCONNECTED"; })) << round;
  }
  EXPECT_EQ(FetchWeb(), "Tavrel");
  EXPECT_FALSE(Has("Start aborted"));
  EXPECT_EQ(host_->CallAndWait("stopVless")->value, EncodableValue(false));
  EXPECT_EQ(Last(), (Event{"0", "0", "0", "0", "0", "DISCONNECTED"}));
}

// A stop that cannot reach the service is tried twice; then the ticks show what the service holds.
// The tunnel state, asked on the platform thread meanwhile, does not wait for the stop's request.
TEST_F(PluginSessionEdgesTest, FailedStopIsRetriedAndPollingResumes) {
  InstallService();
  host_->Listen();
  StartConnected(Config());
  QuietPipe();
  SetPipeTaken(true);
  host_->Listen();
  const size_t before_stop = host_->Events().size();
  const auto stop = host_->Call("stopVless");
  ASSERT_TRUE(test::Eventually([&] { return Has("IPC client stop request"); }));
  const auto state = host_->CallAndWait("getVpnTunnelState");
  EXPECT_FALSE(Has("IPC client stop WaitNamedPipe failed")) << "the tunnel state waited for the stop";
  EXPECT_EQ(state->value,
            EncodableValue(EncodableMap{{EncodableValue("running"), EncodableValue(false)},
                                        {EncodableValue("tunnelReady"), EncodableValue(false)},
                                        {EncodableValue("adapterPresent"), EncodableValue(false)}}));
  ASSERT_TRUE(host_->Wait(stop));
  EXPECT_EQ(stop->value, EncodableValue(false));
  EXPECT_TRUE(Has("Stop request failed, retrying once: Tavrel tunnel service is not responding."));
  EXPECT_TRUE(Has("status polling resumes"));
  // The stop's DISCONNECTED, then the resumed ticks, which cannot reach the service either.
  ASSERT_TRUE(WaitAfter(before_stop, [](const Event& e) { return StateOf(e) == "DISCONNECTED"; }));
  const size_t after_stop = host_->Events().size();
  ASSERT_TRUE(WaitAfter(after_stop, [](const Event& e) { return StateOf(e) == "CONNECTING"; })) << LogText();
  SetPipeTaken(false);
  ASSERT_TRUE(WaitAfter(after_stop, [](const Event& e) { return StateOf(e) == "CONNECTED"; })) << LogText();
  EXPECT_EQ(FetchWeb(), "Tavrel");  // the service kept the session all along
  EXPECT_EQ(host_->CallAndWait("stopVless")->value, EncodableValue(false));
  EXPECT_EQ(Last(), (Event{"0", "0", "0", "0", "0", "DISCONNECTED"}));
  EXPECT_NE(FetchWeb(), "Tavrel");
}

// The service stopped under a session (by hand, or crashed): DISCONNECTED, not CONNECTING for ever;
// the next connect starts the service again and counts from zero.
TEST_F(PluginSessionEdgesTest, ServiceStoppedUnderASessionEndsDisconnected) {
  ASSERT_NO_FATAL_FAILURE(ServiceSessionCarryingTraffic());
  ASSERT_EQ(simhost::ControlService(Store(), kServiceName, os::kServiceControlStop), 0u);
  ASSERT_TRUE(test::Eventually([&] { return StateOf(Last()) == "DISCONNECTED"; }, std::chrono::seconds(60)))
      << LogText();
  EXPECT_EQ(Last(), (Event{"0", "0", "0", "0", "0", "DISCONNECTED"}));
  const size_t seen = host_->Events().size();
  StartConnected(Config());
  ExpectNoNegativeDeltaAfter(seen);
  EXPECT_EQ(host_->CallAndWait("stopVless")->value, EncodableValue(false));
}

// The core dies under a session: the plugin reports DISCONNECTED and sends the one stop that puts
// the machine back, in the service or in this process.
class SessionEndedByItselfTest : public PluginSessionEdgesTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SessionEndedByItselfTest, IsStopped) {
  if (GetParam())
    InstallService();
  else
    SetUac(true, false);
  host_->Listen();
  StartConnected(Config(kServerName, R"("__fake": {"exit_after_ms": 12000},)"));
  ASSERT_TRUE(test::Eventually([&] { return StateOf(Last()) == "DISCONNECTED"; }, std::chrono::seconds(60)))
      << LogText();
  EXPECT_EQ(Last(), (Event{"0", "0", "0", "0", "0", "DISCONNECTED"}));
  EXPECT_TRUE(test::Eventually([&] { return Has("Stopping the session that ended by itself"); })) << LogText();
  test::Eventually([&] { return bool(OnlyLastingChanges()); }, std::chrono::seconds(30));
  EXPECT_TRUE(OnlyLastingChanges());
}

INSTANTIATE_TEST_SUITE_P(ServiceOrInProcess, SessionEndedByItselfTest, ::testing::Bool(),
                         [](const auto& param) { return param.param ? "InTheService" : "InThisProcess"; });

// A restart onto a configuration with another SOCKS port: the delay probe of the connected server
// goes through the new port, and the first figures after the restart are no negative deltas.
TEST_F(PluginSessionEdgesTest, RestartTakesTheNewSocksPort) {
  ASSERT_NO_FATAL_FAILURE(ServiceSessionCarryingTraffic());
  socks_port_ = FreePort();
  ASSERT_NE(socks_port_, 0);
  const size_t seen = host_->Events().size();
  ASSERT_EQ(host_->CallAndWait("restartVless", SessionArguments(Config()))->kind, "success");
  ASSERT_TRUE(WaitAfter(seen, [](const Event& e) { return StateOf(e) == "CONNECTED"; })) << LogText();
  ExpectNoNegativeDeltaAfter(seen);
  const auto delay = host_->CallAndWait(
      "getConnectedServerDelay",
      EncodableValue(EncodableMap{{EncodableValue("url"), EncodableValue("http://web.example.org/")}}));
  ASSERT_EQ(delay->kind, "success");
  EXPECT_GE(std::get<int32_t>(delay->value), 0) << LogText();
  EXPECT_TRUE(Has("probe: session socks port = " + std::to_string(socks_port_)));
  EXPECT_EQ(host_->CallAndWait("stopVless")->value, EncodableValue(false));
}

}  // namespace
}  // namespace tavrel

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <optional>
#include <thread>

#include "os/linux/simhost/fetch.h"
#include "engine/protection/dns_restore.h"
#include "engine/vpn/stats_output.h"
#include "os/paths.h"
#include "tests/support/vpn_session_fixture.h"

namespace tavrel {
namespace {

using test::Eventually;

using Clock = std::chrono::steady_clock;

int64_t Downlink(VpnService& engine) {
  int64_t up = 0, down = 0;
  engine.GetTrafficTotals(&up, &down);
  return down;
}

class VpnSession : public test::VpnSessionTest {};

TEST_F(VpnSession, CarriesBytesThroughTheTunnelAndLeavesTheMachineAsItWas) {
  CreateEngine();
  ASSERT_EQ(engine_->Start(Config()), "");
  ASSERT_TRUE(WaitReady()) << LogText();
  EXPECT_EQ(engine_->socks_port(), socks_port_);

  const auto web = simhost::Fetch(std::string(kWebName) + ":80/");
  ASSERT_TRUE(web.ok) << web.error;
  EXPECT_EQ(web.adapter, "Tavrel");
  EXPECT_GT(web.bytes, kBodyBytes);
  for (const std::string& outside : {std::string(kPrinterName) + ":80/", std::string(kServerName) + ":443/"}) {
    const auto direct = simhost::Fetch(outside);
    EXPECT_TRUE(direct.ok) << outside << ": " << direct.error;
    EXPECT_EQ(direct.adapter, "Ethernet") << outside;
  }
  // The poller asks once a second; only the tunnel's bytes count under the proxy outbound.
  const auto until = Clock::now() + std::chrono::seconds(10);
  while (Downlink(*engine_) < static_cast<int64_t>(web.bytes) && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  int64_t up = 0, down = 0;
  engine_->GetTrafficTotals(&up, &down);
  EXPECT_EQ(down, static_cast<int64_t>(web.bytes));
  EXPECT_GT(up, 0);

  engine_->Stop();
  int64_t up_after = 0, down_after = 0;
  engine_->GetTrafficTotals(&up_after, &down_after);
  EXPECT_EQ(up_after, up);
  EXPECT_EQ(down_after, down);
  EXPECT_FALSE(engine_->IsTunnelReady());
  EXPECT_EQ(sessions_ended_, 1);
  EXPECT_TRUE(OnlyLastingChanges());
  EXPECT_TRUE(StateChanges().count("+ route 192.168.0.0 mask 255.255.0.0 via 192.168.1.1 if 2 metric 1"));
  const std::string log = LogText();
  EXPECT_NE(log.find("Tavrel tunnel ready (default route verified)"), std::string::npos) << log;
  EXPECT_NE(log.find("Stop completed in "), std::string::npos);
  const auto after = simhost::Fetch(std::string(kWebName) + ":80/");
  EXPECT_EQ(after.adapter, "Ethernet");
}

// A connect that cannot finish ends once, never reports ready, and takes back what it changed.
struct FailedConnect {
  const char* name;
  std::optional<simhost::TypicalOptions> machine;
  std::string server;
  std::string extra;
  const char* log_line;
};

void PrintTo(const FailedConnect& c, std::ostream* out) {
  *out << c.name;
}

class VpnConnectFailure : public VpnSession, public testing::WithParamInterface<FailedConnect> {};

TEST_P(VpnConnectFailure, EndsOnceAndRestores) {
  const FailedConnect& c = GetParam();
  if (c.machine) UseMachine(*c.machine);
  CreateEngine();
  ASSERT_EQ(engine_->Start(Config(c.server, c.extra)), "");
  ASSERT_TRUE(WaitEnded()) << LogText();
  EXPECT_FALSE(engine_->IsTunnelReady());
  EXPECT_FALSE(engine_->IsRunning());
  const std::string log = LogText();
  EXPECT_NE(log.find(c.log_line), std::string::npos) << log;
  EXPECT_EQ(log.find("Tavrel tunnel ready"), std::string::npos) << log;
  EXPECT_TRUE(OnlyLastingChanges());
  engine_->Stop();
  EXPECT_EQ(sessions_ended_, 1);
  EXPECT_TRUE(OnlyLastingChanges());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, VpnConnectFailure,
    testing::Values(
        FailedConnect{"CoreDiesInThePause", std::nullopt, VpnSession::kServerName,
                      R"("__fake": {"exit_after_ms": 300},)", "Tavrel adapter did not appear within 20s"},
        FailedConnect{"ServerDoesNotResolve", std::nullopt, "nowhere.invalid", "",
                      "ERROR: could not resolve VPN server address: nowhere.invalid\n"
                      "ERROR: server bypass incomplete \u2014 aborting connect"},
        FailedConnect{"NoGateway", simhost::TypicalOptions{.no_default_route = true},
                      VpnSession::kServerName, "",
                      "ERROR: could not detect physical gateway (bypass routes skipped)"},
        FailedConnect{"DefaultRouteKeepsLosing", simhost::TypicalOptions{.physical_outranks_tunnel = true},
                      VpnSession::kServerName, "",
                      "WARNING: default route missing/losing after first netsh add \u2014 retrying"}),
    [](const testing::TestParamInfo<FailedConnect>& param) { return std::string(param.param.name); });

TEST_F(VpnSession, Tun2SocksKilledWhileReadyEndsTheSession) {
  CreateEngine();
  ASSERT_EQ(engine_->Start(Config()), "");
  ASSERT_TRUE(WaitReady()) << LogText();
  simhost::Machine machine = Machine();
  const simhost::Adapter* adapter = machine.FindAdapter("Tavrel");
  ASSERT_NE(adapter, nullptr);
  ASSERT_GT(adapter->owner_pid, 0);
  ASSERT_EQ(::kill(adapter->owner_pid, SIGKILL), 0);
  ASSERT_TRUE(WaitEnded()) << LogText();
  EXPECT_FALSE(engine_->IsTunnelReady());
  const std::string log = LogText();
  EXPECT_NE(log.find("Tun2Socks process exited unexpectedly"), std::string::npos) << log;
  EXPECT_NE(log.find("fast-disconnect: dropped 1 Tavrel default route(s)"), std::string::npos) << log;
  // The adapters get their DNS back at once; the guard and the resolver policy wait for a Stop.
  ASSERT_TRUE(WaitForDnsRestores(std::chrono::seconds(60)));
  EXPECT_EQ(Describe().find("dns 127.0.0.1"), std::string::npos) << Describe();
  EXPECT_NE(Describe().find("DisableSmartNameResolution = 1"), std::string::npos) << Describe();
  engine_->Stop();
  EXPECT_EQ(sessions_ended_, 1);
  EXPECT_TRUE(OnlyLastingChanges());
}

TEST_F(VpnSession, StopDuringTheAdapterWaitEndsPromptly) {
  os::SetEnv("FAKE_TUN2SOCKS_NO_ATTACH", "1");
  CreateEngine();
  ASSERT_EQ(engine_->Start(Config()), "");
  std::this_thread::sleep_for(std::chrono::milliseconds(1800));  // past the core's pause
  engine_->Stop();
  os::UnsetEnv("FAKE_TUN2SOCKS_NO_ATTACH");
  EXPECT_EQ(sessions_ended_, 1);
  EXPECT_FALSE(engine_->IsRunning());
  const std::string log = LogText();
  EXPECT_NE(log.find("Tavrel adapter did not appear within 20s"), std::string::npos) << log;
  EXPECT_EQ(log.find("Tavrel tunnel ready"), std::string::npos) << log;
  EXPECT_TRUE(OnlyLastingChanges());
}

TEST_F(VpnSession, StopTwiceAndStartWhileReady) {
  CreateEngine();
  engine_->Stop();  // idle: the whole sequence, nothing to undo
  ASSERT_EQ(engine_->Start(Config()), "");
  ASSERT_TRUE(WaitReady()) << LogText();
  ASSERT_EQ(engine_->Start(Config()), "");  // stops the first session, then connects again
  EXPECT_EQ(sessions_ended_, 1);
  ASSERT_TRUE(WaitReady()) << LogText();
  const auto web = simhost::Fetch(std::string(kWebName) + ":80/");
  EXPECT_EQ(web.adapter, "Tavrel");
  EXPECT_TRUE(web.ok) << web.error;
  engine_->Stop();
  engine_->Stop();
  EXPECT_EQ(sessions_ended_, 2);
  EXPECT_TRUE(OnlyLastingChanges());
}

// A service stop ends the process right after FastDisconnect: the adapters' own DNS servers must be
// back by then, not left to a thread the exit kills.
TEST_F(VpnSession, FastDisconnectWaitsForTheDnsRestore) {
  CreateEngine();
  ASSERT_EQ(engine_->Start(Config()), "");
  ASSERT_TRUE(WaitReady()) << LogText();
  ASSERT_TRUE(Eventually([&] { return Describe().find("dns 127.0.0.1") != std::string::npos; }));
  engine_->Stop();
  engine_->FastDisconnect();
  EXPECT_EQ(Describe().find("dns 127.0.0.1"), std::string::npos) << Describe();
  EXPECT_TRUE(OnlyLastingChanges());
}

// Ready means the DNS of the physical adapters no longer answers around the tunnel.
TEST_F(VpnSession, ReadyOnlyOnceDnsIsProtected) {
  CreateEngine();
  ASSERT_EQ(engine_->Start(Config()), "");
  ASSERT_TRUE(WaitReady()) << LogText();
  const std::string state = Describe();
  EXPECT_NE(state.find("dns 127.0.0.1"), std::string::npos) << state;
  EXPECT_NE(state.find("DisableSmartNameResolution = 1"), std::string::npos) << state;
  EXPECT_NE(LogText().find("dns-guard: blocking DNS on non-Tavrel interfaces"), std::string::npos) << LogText();
}

// A Stop that arrives while the connect thread waits to protect DNS: the thread must not arm the
// guard and the resolver policy after the Stop has removed them.
TEST_F(VpnSession, StopWhileDnsProtectionWaitsLeavesNoGuard) {
  CreateEngine();
  std::unique_lock dns_state(DnsStateMutex());
  ASSERT_EQ(engine_->Start(Config()), "");
  ASSERT_TRUE(Eventually([&] { return LogText().find("Tavrel tunnel ready") != std::string::npos; }))
      << LogText();
  // Past the pause after ready: the connect thread now waits for the DNS state.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  std::thread stop([&] { engine_->Stop(); });
  ASSERT_TRUE(Eventually([&] { return LogText().find("cleared Tavrel address") != std::string::npos; }))
      << LogText();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // past the Stop's own removal
  dns_state.unlock();
  stop.join();
  EXPECT_EQ(sessions_ended_, 1);
  EXPECT_FALSE(engine_->IsTunnelReady());
  const std::string state = Describe();
  EXPECT_EQ(state.find("DisableSmartNameResolution = 1"), std::string::npos) << state;
  EXPECT_EQ(state.find("wfp filter "), std::string::npos) << state;
  EXPECT_TRUE(OnlyLastingChanges());
}

// The totals are the core's: an error text from the query is no answer, and a new connect's core
// counts from zero.
TEST_F(VpnSession, TotalsStartFromZeroAtEachConnectAndKeepThroughAFailedQuery) {
  CreateEngine();
  for (int connect = 0; connect < 2; ++connect) {
    ASSERT_EQ(engine_->Start(Config()), "");
    int64_t up = -1, down = -1;
    engine_->GetTrafficTotals(&up, &down);
    EXPECT_EQ(up, 0) << connect;
    EXPECT_EQ(down, 0) << connect;
    ASSERT_TRUE(WaitReady()) << LogText();
    const auto web = simhost::Fetch(std::string(kWebName) + ":80/");
    ASSERT_TRUE(web.ok) << web.error;
    ASSERT_TRUE(Eventually([&] { return Downlink(*engine_) == static_cast<int64_t>(web.bytes); }))
        << Downlink(*engine_);
  }
  const int64_t counted = Downlink(*engine_);
  os::SetEnv("FAKE_XRAY_FAIL_STATSQUERY", "1");
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // two polls or more
  os::UnsetEnv("FAKE_XRAY_FAIL_STATSQUERY");
  EXPECT_EQ(Downlink(*engine_), counted);
  engine_->Stop();
}

TEST_F(VpnSession, MissingCoreIsReportedWithoutAThread) {
  std::filesystem::remove(cwd_ / "xray" / "xray.exe");
  CreateEngine();
  EXPECT_NE(engine_->Start(Config()), "");
  EXPECT_FALSE(engine_->IsRunning());
  engine_->Stop();
  EXPECT_EQ(sessions_ended_, 0);
}

// The query's answer is read while it runs: one larger than the pipe's buffer still arrives whole,
// and a query that hangs is ended and reported as failed.
TEST_F(VpnSession, StatisticsQueryReadsWhileItWaits) {
  CreateEngine();
  ASSERT_EQ(engine_->CheckComponents(), "");
  std::string out;
  os::SetEnv("FAKE_XRAY_STATSQUERY_BYTES", "300000");
  EXPECT_TRUE(engine_->RunXrayApiQuery("api statsquery -server=127.0.0.1:1", &out));
  os::UnsetEnv("FAKE_XRAY_STATSQUERY_BYTES");
  EXPECT_GT(out.size(), 300000u);
  EXPECT_EQ(ParseVpnStatsOutput(out).uplink, 7);
  os::SetEnv("FAKE_XRAY_HANG_STATSQUERY", "1");
  EXPECT_FALSE(engine_->RunXrayApiQuery("api statsquery -server=127.0.0.1:1", &out));
  os::UnsetEnv("FAKE_XRAY_HANG_STATSQUERY");
}

}  // namespace
}  // namespace tavrel

/*
 * Drives ProxyModeSession on the simulated host. Each test starts a session from the fixture's
 * configuration, then checks the simulated system proxy, the configuration files under
 * root_/mirelo, the core processes listed in /proc, and the session's traffic totals and delay
 * probes. The ProxySession fixture rewrites the fixture configuration so its SOCKS inbound carries
 * the tag in_proxy. Its helpers poll the simulated machine with Eventually, because the proxy
 * setting is applied from a session thread. Stderr is captured around sessions so their logging
 * can be searched or dropped.
 */
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "engine/proxy/proxy_mode_session.h"
#include "os/linux/simhost/proxy_fetch.h"
#include "tests/support/vpn_session_fixture.h"

namespace tavrel {
namespace {

using test::Eventually;

// Every occurrence of a literal text replaced.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a replacement that contains the searched text
  // is not matched again: replacing 443 with 8443 does not find the 443 inside the new 8443.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A listener on a loopback port, as another local program would hold it.
class PortHolder {
 public:
  explicit PortHolder(uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    held_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 && ::listen(fd_, 4) == 0;
  }
  // The port stays taken for the holder's lifetime and is freed when the socket closes.
  ~PortHolder() { ::close(fd_); }
  bool held() const { return held_; }

 private:
  int fd_ = -1;
  bool held_ = false;
};

// Whether a process still runs with this text on its command line.
bool ProcessRunsWith(const std::string& text) {
  // For /proc entries that are not processes the stream fails and the command line reads as empty,
  // so they match no non-empty text.
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ifstream stat(entry.path() / "stat");
    std::string pid, comm, state;
    stat >> pid >> comm >> state;
    // A process in state Z has ended, so it does not count even if its command line matches.
    if (state != "Z" && cmdline.find(text) != std::string::npos) return true;
  }
  return false;
}

class ProxySession : public test::VpnSessionTest {
 protected:
  // The session is destroyed before the base fixture's teardown runs.
  void TearDown() override {
    session_.reset();
    test::VpnSessionTest::TearDown();
  }
  void CreateSession() {
    // Anything the session writes to stderr while it is constructed is captured and dropped.
    testing::internal::CaptureStderr();
    session_ = std::make_unique<ProxyModeSession>();
    testing::internal::GetCapturedStderr();
  }
  // The tagged SOCKS inbound the proxy engine reads its port from, then the fixture's outbounds.
  std::string Config(const std::string& extra = "") const {
    std::string text = test::VpnSessionTest::Config(kServerName, extra);
    const std::string inbound = R"({"tag": "socks-in", "port": )" + std::to_string(socks_port_) +
                                R"(, "listen": "127.0.0.1", "protocol": "socks"})";
    // The fixture's inbound text must appear exactly as built here: if find returns npos, replace
    // throws std::out_of_range and the test fails.
    const size_t at = text.find(inbound);
    return text.replace(at, inbound.size(),
                        R"({"tag": "in_proxy", "protocol": "socks", "listen": "127.0.0.1", "port": )" +
                            std::to_string(socks_port_) + "}");
  }
  simhost::SystemProxy Proxy() const { return Machine().system_proxy; }
  bool WaitProxyAt(uint16_t port) {
    const std::string text = "socks=localhost:" + std::to_string(port);
    // Each Proxy() call takes a fresh machine snapshot, and both conditions must hold at once.
    return Eventually([&] { return Proxy().flags == 3 && Proxy().server == text; });
  }
  // The proxy's port once the session has pointed the system proxy at its core.
  uint16_t WaitProxySet() {
    // SocksServerOf is reached only once flags equal 3, so port stays 0 if Eventually gives up
    // first; callers assert that it is non-zero.
    uint16_t port = 0;
    Eventually([&] {
      std::string host;
      const auto p = Proxy();
      return p.flags == 3 && simhost::SocksServerOf(p, &host, &port);
    });
    return port;
  }
  std::vector<fs::path> ConfigFiles() const {
    std::vector<fs::path> files;
    std::error_code ec;
    // With the error_code overload a missing mirelo directory gives an empty list instead of an
    // exception, which is how tests check that nothing is left.
    for (const auto& e : fs::directory_iterator(root_ / "mirelo", ec)) files.push_back(e.path());
    return files;
  }
  simhost::FetchResult FetchWeb(std::string* proxy) const {
    // The proxy out-parameter receives the proxy text the fetch used; it is empty for a direct
    // fetch.
    return simhost::FetchFollowingSystemProxy(std::string(kWebName) + ":80/", proxy);
  }
  uint64_t Downlink() {
    uint64_t up = 0, down = 0;
    // Only the downlink total is returned; the uplink value is discarded.
    session_->GetTrafficTotals(&up, &down);
    return down;
  }
  std::unique_ptr<ProxyModeSession> session_;
};

TEST_F(ProxySession, PointsTheSystemProxyAtTheCoreAndCountsWhatPassesUntilStop) {
  CreateSession();
  testing::internal::CaptureStderr();
  // This capture spans the whole session, so the "System proxy set to" line checked after Stop is
  // included.
  ASSERT_TRUE(session_->Start(Config()));
  ASSERT_TRUE(WaitProxyAt(socks_port_)) << simhost::DescribeSystemProxy(Proxy());
  EXPECT_EQ(Proxy().bypass.size(), 174u);
  // Announced right after the setting.
  EXPECT_TRUE(Eventually([&] { return Proxy().settings_changed == 1 && Proxy().refreshes == 1; }));

  std::string proxy;
  const auto web = FetchWeb(&proxy);
  ASSERT_TRUE(web.ok) << web.error;
  EXPECT_EQ(proxy, "socks=localhost:" + std::to_string(socks_port_));
  EXPECT_GT(web.bytes, kBodyBytes);
  // The totals may lag the fetch, so the test first waits for the downlink to reach the fetched
  // byte count and then requires it to be exact.
  EXPECT_TRUE(Eventually([&] { return Downlink() >= web.bytes; })) << Downlink();
  // Each byte passes an inbound and an outbound counter: counted once.
  EXPECT_EQ(Downlink(), web.bytes);
  EXPECT_GT(session_->ProbeSessionDelay(std::string("http://") + kWebName + "/"), 0);
  EXPECT_EQ(session_->QueryCoreVersion(), "Xray 1.8.24 (fake core) Custom (go1.22.0 linux/amd64)");
  ASSERT_EQ(ConfigFiles().size(), 1u);
  const std::string file = ConfigFiles()[0].string();

  session_->Stop();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("System proxy set to localhost:" + std::to_string(socks_port_)), std::string::npos)
      << err;
  // Stop must bring the flags back to 1, announce a second change and a second refresh, remove the
  // configuration file, end the core named on its command line, and zero the totals.
  EXPECT_EQ(Proxy().flags, 1u);
  EXPECT_EQ(Proxy().settings_changed, 2u);
  EXPECT_EQ(Proxy().refreshes, 2u);
  EXPECT_TRUE(ConfigFiles().empty());
  EXPECT_FALSE(ProcessRunsWith(file));
  EXPECT_EQ(Downlink(), 0u);
  EXPECT_EQ(session_->ProbeSessionDelay(std::string("http://") + kWebName + "/"), -1);
  // A direct fetch once the setting is direct again.
  proxy.clear();
  EXPECT_TRUE(FetchWeb(&proxy).ok);
  EXPECT_EQ(proxy, "");
}

TEST_F(ProxySession, BusyInboundPortMovesAndTheProxyFollowsWhileTheServerPortStays) {
  // Both ports are held before the session starts: the busy inbound port forces the session to
  // choose another, while busy port 8443 checks that the outbound server port is not rewritten.
  const PortHolder inbound(socks_port_);
  ASSERT_TRUE(inbound.held());
  // The outbound's server port is busy here too; it is a remote port and must stay.
  const PortHolder local_server_port(8443);
  const std::string config = Replaced(Config(), "\"port\": 443", "\"port\": 8443");
  // Confirms the replacement happened, so the check on the written file below is not vacuous.
  ASSERT_NE(config.find("\"port\": 8443"), std::string::npos);
  CreateSession();
  testing::internal::CaptureStderr();
  ASSERT_TRUE(session_->Start(config));
  const uint16_t moved = WaitProxySet();
  testing::internal::GetCapturedStderr();
  ASSERT_NE(moved, 0);
  EXPECT_NE(moved, socks_port_);
  ASSERT_EQ(ConfigFiles().size(), 1u);
  const std::string written = test::ReadFileBytes(ConfigFiles()[0]);
  EXPECT_NE(written.find("\"port\": 8443"), std::string::npos) << written;
  // The written configuration carries the moved inbound port, the same one the system proxy points
  // at.
  EXPECT_NE(written.find("\"port\": " + std::to_string(moved)), std::string::npos);
  std::string proxy;
  EXPECT_TRUE(FetchWeb(&proxy).ok);
  EXPECT_GT(session_->ProbeSessionDelay(std::string("http://") + kWebName + "/"), 0);
}

TEST_F(ProxySession, CoreThatDiesLeavesTheProxySetAndTheNextStartWorks) {
  CreateSession();
  testing::internal::CaptureStderr();
  // The __fake key makes the fake core exit on its own after 1500 ms, so the session ends without
  // a Stop.
  ASSERT_TRUE(session_->Start(Config(R"("__fake": {"exit_after_ms": 1500},)")));
  ASSERT_TRUE(WaitProxyAt(socks_port_));
  ASSERT_TRUE(Eventually([&] { return !session_->IsActive(); }));
  EXPECT_EQ(Proxy().flags, 3u) << "traffic must fail rather than go around the proxy";
  session_->Stop();  // nothing to do: the session is no longer active
  EXPECT_EQ(Proxy().flags, 3u);

  ASSERT_TRUE(session_->Start(Config()));
  // settings_changed reaches 2 because the first start set the proxy once and the no-op Stop
  // changed nothing.
  ASSERT_TRUE(Eventually([&] { return ConfigFiles().size() == 1 && Proxy().settings_changed == 2; }));
  EXPECT_TRUE(session_->IsActive());
  std::string proxy;
  EXPECT_TRUE(FetchWeb(&proxy).ok);
  session_->Stop();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Xray process terminated unexpectedly"), std::string::npos) << err;
  EXPECT_EQ(Proxy().flags, 1u);
  EXPECT_TRUE(ConfigFiles().empty());
}

TEST_F(ProxySession, StartWhileRunningReplacesTheSession) {
  CreateSession();
  testing::internal::CaptureStderr();
  ASSERT_TRUE(session_->Start(Config()));
  ASSERT_TRUE(WaitProxyAt(socks_port_));
  ASSERT_EQ(ConfigFiles().size(), 1u);
  const fs::path first = ConfigFiles()[0];
  ASSERT_TRUE(ProcessRunsWith(first.string()));

  ASSERT_TRUE(session_->Start(Config()));
  // Set, reset by the stop, set again.
  EXPECT_TRUE(Eventually([&] { return Proxy().settings_changed == 3 && Proxy().flags == 3; }));
  // The second Start stops the first session: its configuration file is removed and its core is
  // ended, leaving only the new file.
  EXPECT_FALSE(fs::exists(first));
  EXPECT_FALSE(ProcessRunsWith(first.string()));
  EXPECT_EQ(ConfigFiles().size(), 1u);
  session_->Stop();
  testing::internal::GetCapturedStderr();
}

// A Stop at any point of the start-up leaves the connection direct, whatever the session thread was
// doing, and the next Start works.
TEST_F(ProxySession, StopDuringStartUpLeavesTheConnectionDirect) {
  CreateSession();
  testing::internal::CaptureStderr();
  // Each delay lands the Stop at a different point of start-up on the same session object; every
  // round must leave flags other than 3 and no configuration file.
  for (const int ms : {0, 300, 700, 1100}) {
    ASSERT_TRUE(session_->Start(Config())) << ms;
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    session_->Stop();
    EXPECT_FALSE(session_->IsActive()) << ms;
    std::this_thread::sleep_for(std::chrono::milliseconds(600));  // a session thread would set it by now
    EXPECT_NE(Proxy().flags, 3u) << ms << " " << simhost::DescribeSystemProxy(Proxy());
    EXPECT_TRUE(ConfigFiles().empty()) << ms;
  }
  // After the aborted starts, a normal start must still set the proxy, and its Stop returns the
  // flags to 1.
  ASSERT_TRUE(session_->Start(Config()));
  EXPECT_TRUE(WaitProxyAt(socks_port_));
  session_->Stop();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(Proxy().flags, 1u);
}

TEST_F(ProxySession, ServerDelayProbesAnswerAndLeaveNothingBehind) {
  CreateSession();
  const std::string url = std::string("http://") + kWebName + "/";
  // A probe runs its own core from the given configuration and removes that core's file and
  // process before returning.
  EXPECT_GT(session_->RunServerDelayProbe(Config(), url), 0);
  EXPECT_TRUE(ConfigFiles().empty());
  EXPECT_FALSE(ProcessRunsWith(root_.string() + "/mirelo"));

  // Two at once, each with its own inbound.
  const std::string second =
      Replaced(Config(), std::to_string(socks_port_), std::to_string(socks_port_ == 65535 ? 65534 : socks_port_ + 1));
  // The second configuration moves every occurrence of the SOCKS port up by one, or to 65534 at
  // the top of the range, so both probe cores can listen at once.
  auto a = std::async(std::launch::async, [&] { return session_->RunServerDelayProbe(Config(), url); });
  auto b = std::async(std::launch::async, [&] { return session_->RunServerDelayProbe(second, url); });
  EXPECT_GT(a.get(), 0);
  EXPECT_GT(b.get(), 0);
  EXPECT_TRUE(ConfigFiles().empty());

  // Nothing listens for a host the simulated Internet does not serve: -1, and still nothing left.
  EXPECT_EQ(session_->RunServerDelayProbe(Config(), "http://nowhere.example:81/"), -1);
  EXPECT_TRUE(ConfigFiles().empty());
  EXPECT_FALSE(ProcessRunsWith(root_.string() + "/mirelo"));
}

// Probes of one configuration started at once: each core gets ports of its own, and each probe
// measures through its own core (the core's access log holds that probe's request) and no other.
TEST_F(ProxySession, ProbesStartedTogetherEachMeasureThroughTheirOwnCore) {
  CreateSession();
  const std::string url = std::string("http://") + kWebName + "/";
  constexpr int kProbes = 4;
  std::vector<fs::path> logs;
  std::vector<std::future<int>> delays;
  for (int i = 0; i < kProbes; ++i) {
    logs.push_back(root_ / ("access_" + std::to_string(i) + ".log"));
    const std::string config = Config(R"("log": {"access": ")" + logs.back().string() + R"("},)");
    // config and url are copied into the lambda because config belongs to this loop iteration,
    // which ends before the future is read.
    delays.push_back(std::async(std::launch::async,
                                [this, config, url] { return session_->RunServerDelayProbe(config, url); }));
  }
  for (int i = 0; i < kProbes; ++i) {
    EXPECT_GT(delays[i].get(), 0) << i;
    std::ifstream in(logs[i]);
    int requests = 0;
    // Each log must hold exactly one line containing " accepted ": its own probe's request, and
    // none from the other probes.
    for (std::string line; std::getline(in, line);) requests += line.find(" accepted ") != std::string::npos;
    EXPECT_EQ(requests, 1) << i;
  }
  EXPECT_TRUE(ConfigFiles().empty());
  EXPECT_FALSE(ProcessRunsWith(root_.string() + "/mirelo"));
}

TEST_F(ProxySession, UnbalancedConfigurationStartsNothing) {
  CreateSession();
  // A leading brace unbalances the text: the probe returns -1, Start fails with the JSON error, no
  // mirelo directory is created, and the system proxy is never changed.
  const std::string unbalanced = "{" + Config();
  EXPECT_EQ(session_->RunServerDelayProbe(unbalanced, std::string("http://") + kWebName + "/"), -1);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(session_->Start(unbalanced));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Invalid Xray configuration JSON"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(root_ / "mirelo"));
  EXPECT_EQ(Proxy().settings_changed, 0u);
}

TEST_F(ProxySession, VersionBeforeASessionAndWithoutACore) {
  CreateSession();
  // Before any session the bare version number is reported, unlike the full core banner read
  // during a session.
  EXPECT_EQ(session_->QueryCoreVersion(), "1.8.24");
  // A session created after the core executable is removed reports Unknown and cannot start.
  fs::remove(cwd_ / "xray" / "xray.exe");
  CreateSession();
  EXPECT_EQ(session_->QueryCoreVersion(), "Unknown");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(session_->Start(Config()));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Xray executable not found"), std::string::npos);
}

TEST_F(ProxySession, VpnSessionDelayOnlyOnceTheTunnelIsUp) {
  CreateEngine();
  const std::string url = std::string("http://") + kWebName + "/";
  // engine_ is the fixture's VPN engine: its delay probe gives -1 until the tunnel is up, and
  // again after Stop.
  EXPECT_EQ(engine_->ProbeSessionDelay(url), -1);
  ASSERT_EQ(engine_->Start(test::VpnSessionTest::Config()), "");
  ASSERT_TRUE(WaitReady()) << LogText();
  EXPECT_GT(engine_->ProbeSessionDelay(url), 0);
  engine_->Stop();
  EXPECT_EQ(engine_->ProbeSessionDelay(url), -1);
}

}  // namespace
}  // namespace tavrel

/*
 * Runs the tavrel_tunnel service binary from the test program's folder under the simulated Service
 * Control Manager. It then drives the service through that manager and through VpnIpcClient, and
 * checks the status reports, the log lines and the IPC replies. Every test starts with an empty
 * log, and TearDown stops the service and waits until it is stopped, so no instance outlives its
 * test. Some tests skip the manager and call TunnelServiceCtrlHandler, HandleRequest and
 * RunConsoleMode in the test process itself.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <thread>

#include "ipc/command.h"
#include "os/linux/simhost/services.h"
#include "os/named_pipe.h"
#include "os/paths.h"
#include "os/service_control.h"
#include "os/win_constants.h"
#include "plugin/vpn_ipc_client.h"
#include "service/service_host.h"
#include "tests/support/simhost_fixture.h"
#include "tests/support/test_machine.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;
using ipc::VpnIpcClient;

// tavrel_tunnel of the build under the simulated Service Control Manager; the test program is the
// client, in the same folder.
class ServiceLifecycleTest : public test::SimhostTest {
 protected:
  // The log is emptied after the base setup so that Count and LogText see only lines this test
  // produced.
  void SetUp() override {
    SimhostTest::SetUp();
    ClearLog();
  }
  void TearDown() override {
    // Stop is sent even when a test never installed the service. In that case the query in
    // WaitForState fails, which counts as done, so teardown does not sit out the 30 seconds.
    simhost::ControlService(Store(), kTunnelServiceName, os::kServiceControlStop);
    WaitForState(os::kServiceStopped);
    SimhostTest::TearDown();
  }

  // Registers the tavrel_tunnel binary found beside the running test program under
  // kTunnelServiceName.
  void Install() {
    ASSERT_TRUE(simhost::InstallService(Store(), kTunnelServiceName,
                                        (os::ModuleFilePath().parent_path() / "tavrel_tunnel").string()));
  }
  // Polls for up to 30 seconds. A failed query, as for a service that is not registered, also ends
  // the wait with true, so true does not prove the state was reached.
  bool WaitForState(uint32_t state) {
    return test::Eventually(
        [&] {
          simhost::ServiceReport r;
          return !simhost::QueryService(Store(), kTunnelServiceName, &r) || r.state == state;
        },
        std::chrono::seconds(30));
  }
  // s points into the local copy m, so the reports are copied out before m goes away. An
  // uninstalled service yields an empty list.
  std::vector<simhost::ServiceReport> Reports() {
    simhost::Machine m = Machine();
    const simhost::Service* s = m.FindService(kTunnelServiceName);
    return s ? s->reports : std::vector<simhost::ServiceReport>{};
  }
  // Each search restarts one character past the previous hit, so overlapping matches count: "aa"
  // in "aaa" gives 2.
  size_t Count(const std::string& text) {
    const std::string log = LogText();
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
};

TEST_F(ServiceLifecycleTest, ReportsFollowTheTableFromStartToStop) {
  Install();
  ASSERT_EQ(simhost::StartService(Store(), kTunnelServiceName), 0u);
  ASSERT_TRUE(WaitForState(os::kServiceRunning));
  std::string error;
  EXPECT_TRUE(VpnIpcClient::Ping(&error)) << error;
  ipc::StatusPayload status;
  EXPECT_TRUE(VpnIpcClient::QueryStatus(&status, &error)) << error;
  // The service process is up, but no tunnel has been started through it, so the status reports
  // not running.
  EXPECT_FALSE(status.running);
  EXPECT_EQ(simhost::StartService(Store(), kTunnelServiceName), os::kErrorServiceAlreadyRunning);

  ASSERT_EQ(simhost::ControlService(Store(), kTunnelServiceName, os::kServiceControlStop), 0u);
  ASSERT_TRUE(WaitForState(os::kServiceStopped));
  struct Want {
    uint32_t state, controls, wait_hint, check_point;
  };
  // Stop and the pre-shutdown notice accepted; the check point advances while an operation is pending.
  const std::vector<Want> want = {
      {2, 0, 3000, 1}, {4, 0x101, 0, 0}, {3, 0x101, 45000, 1}, {3, 0x101, 45000, 2}, {1, 0x101, 0, 0}};
  // Five reports are expected in order. The first accepts no controls and has hint 3000 and check
  // point 1. The later ones accept 0x101. The two reports with state 3 carry hint 45000 and count
  // the check point 1, then 2. Settled reports have hint and check point 0, and every exit code is
  // 0.
  const auto reports = Reports();
  ASSERT_EQ(reports.size(), want.size()) << LogText();
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(reports[i].state, want[i].state) << i;
    EXPECT_EQ(reports[i].controls_accepted, want[i].controls) << i;
    EXPECT_EQ(reports[i].wait_hint, want[i].wait_hint) << i;
    EXPECT_EQ(reports[i].check_point, want[i].check_point) << i;
    EXPECT_EQ(reports[i].win32_exit_code, 0u) << i;
  }
  // Each lifecycle line must appear exactly once, so a second start or a repeated stop would show
  // here.
  for (const char* line :
       {"TavrelTunnel service starting", "TavrelTunnel: stopping tunnel", "TavrelTunnel: stopped"})
    EXPECT_EQ(Count(line), 1u) << line << "\n" << LogText();
}

TEST_F(ServiceLifecycleTest, StartedByHandItExitsWith1063AndLogsNothing) {
  Install();
  uint32_t code = 0;
  // The binary is launched by hand rather than by the manager, so it cannot connect to the service
  // controller and must exit before logging. Its Windows error 1063 masked to 8 bits gives 39.
  test::RunCapturingStdout("\"" + (os::ModuleFilePath().parent_path() / "tavrel_tunnel").string() + "\"",
                           &code);
  EXPECT_EQ(code, os::kErrorFailedServiceControllerConnect & 0xFF);  // a Linux exit status keeps 8 bits
  EXPECT_EQ(LogText(), "");
}

TEST_F(ServiceLifecycleTest, ClientWithoutTheServiceFailsAtOnceWithoutThePipe) {
  std::string error;
  EXPECT_FALSE(VpnIpcClient::IsServiceInstalled());
  // With nothing installed, the client gives up before touching the pipe. The blocked line is
  // logged once and no start request line is logged at all.
  EXPECT_FALSE(VpnIpcClient::StartWithEnsure("{}", false, &error));
  EXPECT_EQ(error, "Tavrel tunnel service is not installed. Reinstall Tavrel.");
  EXPECT_EQ(Count("IPC client start blocked: tunnel service not installed"), 1u);
  EXPECT_EQ(Count("IPC client start request"), 0u);
}

TEST_F(ServiceLifecycleTest, ClientStartsAStoppedServiceAndARefusedStartIsSentTwice) {
  Install();
  std::string error;
  // A start the service refuses: "0\n" and nothing else is an empty configuration.
  EXPECT_FALSE(VpnIpcClient::StartWithEnsure("", false, &error));
  EXPECT_EQ(error, "Invalid VPN configuration. The server config could not be parsed.");
  // The refused start still leaves the service running, because StartWithEnsure first started the
  // stopped service.
  EXPECT_TRUE(VpnIpcClient::IsServiceRunning());
  EXPECT_EQ(Count("IPC client start: tunnel service stopped, starting service"), 1u) << LogText();
  // The 2 bytes are the "0\n" prefix with nothing after it. The request appears twice because the
  // client retries a refused start once, and the service logs its own failure for each attempt.
  EXPECT_EQ(Count("IPC client start request (payload bytes=2)"), 2u) << LogText();
  EXPECT_EQ(Count("IPC client start failed, retrying once: Invalid VPN configuration."), 1u) << LogText();
  EXPECT_EQ(Count("IPC start failed: Invalid VPN configuration."), 2u) << LogText();
}

TEST_F(ServiceLifecycleTest, AStartThatArrivesWhileTheServiceStopsIsRefused) {
  // The stop control goes straight to the in-process handler. After it, a start request gets an
  // error reply while a ping is still answered OK.
  TunnelServiceCtrlHandler(os::kServiceControlStop);
  std::string response;
  HandleRequest(static_cast<uint32_t>(ipc::Command::kStart), "0\n{\"outbounds\": []}", &response);
  EXPECT_EQ(response, "ERR:Tavrel tunnel service is stopping.");
  HandleRequest(static_cast<uint32_t>(ipc::Command::kPing), "", &response);
  EXPECT_EQ(response, "OK");
}

// An input that blocks until the test lets it end, as a console waits for Enter.
class GatedInput : public std::wstreambuf {
 public:
  // Opens the gate for a blocked underflow. After that, the first read yields one newline and
  // every later read yields end of file.
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    cv_.notify_all();
  }

 protected:
  // Blocks the reading thread on cv_ until Release. It then hands out enter_ once, with setg
  // making that one character the whole get area, and the next call, finding given_ set, returns
  // eof.
  int_type underflow() override {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [this] { return released_; });
    if (given_) return traits_type::eof();
    given_ = true;
    setg(&enter_, &enter_, &enter_ + 1);
    return traits_type::to_int_type(enter_);
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  // Set only by Release, under mutex_. underflow waits on cv_ until it is true.
  bool released_ = false;
  // Becomes true once the newline has been handed out, so the stream ends after a single line.
  bool given_ = false;
  wchar_t enter_ = L'\n';
};

TEST_F(ServiceLifecycleTest, ConsoleModeServesUntilEnter) {
  GatedInput gate;
  std::wistream in(&gate);
  std::wostringstream out;
  int code = -1;
  // RunConsoleMode gets its own thread because it blocks reading in until the gate opens.
  std::thread console([&] { code = RunConsoleMode(in, out); });
  std::string error;
  // The console thread may not have opened the pipe yet, so ping is retried for up to 5 seconds.
  // The gate is released whatever ping returned, so join cannot hang.
  const bool pinged = test::Eventually([&] { return VpnIpcClient::Ping(&error); }, std::chrono::seconds(5));
  gate.Release();
  console.join();
  EXPECT_TRUE(pinged) << error;
  EXPECT_EQ(code, 0);
  EXPECT_EQ(out.str(), L"Tavrel tunnel service (console mode)\nPress Enter to stop...\n");
  EXPECT_EQ(Count("TavrelTunnel console mode"), 1u);
  // Once console mode has returned, its pipe must be gone, so a 100 ms wait for it reports
  // file-not-found.
  EXPECT_EQ(os::WaitForPipe(ipc::kPipeName, 100), os::kErrorFileNotFound);
}

}  // namespace
}  // namespace tavrel

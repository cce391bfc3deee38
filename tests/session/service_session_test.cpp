/*
 * Runs the tavrel_tunnel service under the simulated Service Control Manager and drives it through
 * VpnIpcClient. Each test starts a VPN session, then stops it, stops it twice, stops it during a
 * start, or shuts the system down. It then checks the service's status reports, its log and the
 * machine state. SetUp installs the service and records the machine before the session with
 * CreateEngine. TearDown always sends a stop and waits for the stopped state.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "ipc/command.h"
#include "os/linux/simhost/services.h"
#include "os/paths.h"
#include "os/service_control.h"
#include "plugin/vpn_ipc_client.h"
#include "service/service_host.h"
#include "tests/support/test_machine.h"
#include "tests/support/vpn_session_fixture.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;
using ipc::VpnIpcClient;
using test::Eventually;

// The service under the simulated manager, carrying a VPN session over the fake cores; the
// machine before the session is what every check compares with.
class ServiceSessionTest : public test::VpnSessionTest {
 protected:
  void SetUp() override {
    VpnSessionTest::SetUp();
    ASSERT_TRUE(simhost::InstallService(Store(), kTunnelServiceName,
                                        (os::ModuleFilePath().parent_path() / "tavrel_tunnel").string()));
    CreateEngine();
    ClearLog();
  }
  void TearDown() override {
    simhost::ControlService(Store(), kTunnelServiceName, os::kServiceControlStop);
    WaitForState(os::kServiceStopped);
    VpnSessionTest::TearDown();
  }

  void StartSession(const std::string& extra = "") {
    std::string error;
    // StartWithEnsure starts the service if needed before sending the session; the session counts
    // as up only once a status query reports the tunnel.
    ASSERT_TRUE(VpnIpcClient::StartWithEnsure(Config(kServerName, extra), false, &error)) << error << LogText();
    ASSERT_TRUE(Eventually([] {
      ipc::StatusPayload status;
      return VpnIpcClient::QueryStatus(&status, nullptr) && status.tunnel;
    })) << LogText() << ServiceOutput();
  }
  std::string ServiceOutput() {
    return test::ReadFileBytes(Store().Dir() / (std::string("service-") + kTunnelServiceName + ".log"));
  }
  bool WaitForState(uint32_t state) {
    return Eventually([&] {
      simhost::ServiceReport r;
      // A failed query, such as for a service no longer installed, also ends the wait with true.
      return !simhost::QueryService(Store(), kTunnelServiceName, &r) || r.state == state;
    }, std::chrono::seconds(60));
  }
  std::vector<simhost::ServiceReport> Reports() {
    simhost::Machine machine = Machine();
    const simhost::Service* s = machine.FindService(kTunnelServiceName);
    // An empty list when the service is not listed.
    return s ? s->reports : std::vector<simhost::ServiceReport>{};
  }
};

TEST_F(ServiceSessionTest, ShuttingDownWithTheTunnelUpRestoresTheMachine) {
  StartSession();
  simhost::ShutdownSystem(Store(), std::chrono::seconds(60));
  const auto reports = Reports();
  ASSERT_FALSE(reports.empty());
  // After a system shutdown the last report must be the stopped state.
  EXPECT_EQ(reports.back().state, os::kServiceStopped) << "ended by the system, not stopped";
  EXPECT_NE(LogText().find("TavrelTunnel: stopping tunnel"), std::string::npos) << LogText();
  EXPECT_TRUE(Eventually([this] { return bool(OnlyLastingChanges()); })) << OnlyLastingChanges();
}

TEST_F(ServiceSessionTest, ASecondStopWhileStoppingAddsNoReportAfterStopped) {
  StartSession();
  ASSERT_EQ(simhost::ControlService(Store(), kTunnelServiceName, os::kServiceControlStop), 0u);
  ASSERT_TRUE(WaitForState(os::kServiceStopPending));
  simhost::ControlService(Store(), kTunnelServiceName, os::kServiceControlStop);
  ASSERT_TRUE(WaitForState(os::kServiceStopped));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a late handler would report now
  const auto reports = Reports();
  // At least three reports are expected: each stop-pending report must carry a larger check point
  // than the one before, and the last report must be stopped.
  ASSERT_GE(reports.size(), 3u);
  EXPECT_EQ(reports.back().state, os::kServiceStopped);
  uint32_t last_check_point = 0;
  for (const auto& r : reports) {
    if (r.state != os::kServiceStopPending) continue;
    EXPECT_GT(r.check_point, last_check_point);
    last_check_point = r.check_point;
  }
  EXPECT_TRUE(Eventually([this] { return bool(OnlyLastingChanges()); })) << OnlyLastingChanges();
}

TEST_F(ServiceSessionTest, AStopWhileAStartIsServedEndsStoppedWithTheMachineRestored) {
  std::string error;
  ASSERT_TRUE(VpnIpcClient::EnsureServiceRunning(&error)) << error;
  std::thread start([this] { VpnIpcClient::Start(Config(), false, nullptr); });
  // Waits until the service has received command 2, the start, so the stop arrives while that
  // start is being served.
  ASSERT_TRUE(Eventually([this] { return LogText().find("IPC server command 2 received") != std::string::npos; }));
  ASSERT_EQ(simhost::ControlService(Store(), kTunnelServiceName, os::kServiceControlStop), 0u);
  ASSERT_TRUE(WaitForState(os::kServiceStopped));
  start.join();
  EXPECT_EQ(Reports().back().state, os::kServiceStopped);
  // find equal to rfind means "TavrelTunnel: stopped" appears at most once in the log.
  EXPECT_EQ(LogText().find("TavrelTunnel: stopped"), LogText().rfind("TavrelTunnel: stopped")) << LogText();
  EXPECT_TRUE(Eventually([this] { return bool(OnlyLastingChanges()); })) << OnlyLastingChanges();
}

TEST_F(ServiceSessionTest, TheCoreWritesNoFileTheConfigurationNames) {
  const fs::path elsewhere = root_ / "elsewhere";
  fs::create_directories(elsewhere);
  const fs::path access = elsewhere / "access.log", error_log = elsewhere / "error.log";
  StartSession(R"("log": {"access": ")" + access.string() + R"(", "error": ")" + error_log.string() +
               R"(", "loglevel": "warning"},)");
  EXPECT_FALSE(fs::exists(access));
  EXPECT_FALSE(fs::exists(error_log));
  // The log paths named in the configuration are removed before the core runs, so neither file is
  // created.
  EXPECT_NE(LogText().find("Core log file paths removed from the configuration"), std::string::npos);
  std::string error;
  EXPECT_TRUE(VpnIpcClient::Stop(&error)) << error;
}

}  // namespace
}  // namespace tavrel

// Processes killed in the middle of a session, then the next start or a repair by hand: the
// simulated machine must come back to what it was, but for what a session keeps on purpose.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>

#include "engine/recovery/journal_names.h"
#include "engine/recovery/recovery_journal.h"
#include "engine/tunnel_controller.h"
#include "os/linux/simhost/services.h"
#include "os/paths.h"
#include "os/process.h"
#include "os/service_control.h"
#include "os/system_proxy.h"
#include "os/text_encoding.h"
#include "os/win_constants.h"
#include "plugin/vpn_ipc_client.h"
#include "service/service_host.h"
#include "tests/support/vpn_session_fixture.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;
using test::Eventually;

class RecoveryFault : public test::VpnSessionTest {
 protected:
  void SetUp() override {
    VpnSessionTest::SetUp();
    // config.json goes into cwd_, the working directory tavrelctl is started in, so "connect
    // config.json" finds it.
    test::WriteFileBytes(cwd_ / "config.json", Config());
  }
  void TearDown() override {
    if (service_installed_) {
      // The service is stopped only if a test installed it; tavrelctl and any leftover cores are
      // ended in every case.
      simhost::ControlService(Store(), kTunnelServiceName, os::kServiceControlStop);
      WaitForServiceState(os::kServiceStopped);
    }
    ctl_.Terminate(1);
    ctl_.Close();
    KillCores();
    VpnSessionTest::TearDown();
  }

  static fs::path Bin(const char* name) { return os::ModuleFilePath().parent_path() / name; }
  static std::string Quoted(const fs::path& p) { return "\"" + os::PathToUtf8(p) + "\""; }

  std::string Journal(uint32_t pid) const {
    return test::ReadFileBytes(RecoveryJournalDirectory() / OwnJournalName(pid));
  }
  bool WaitForRecord(uint32_t pid, const std::string& kind) const {
    // The leading newline matches kind only at the start of a line that follows another line; the
    // wait for the record lasts up to 60 seconds.
    return Eventually([&] { return Journal(pid).find("\n" + kind) != std::string::npos; },
                      std::chrono::seconds(60));
  }
  std::vector<std::string> JournalFiles() const {
    std::vector<std::string> names;
    std::error_code ec;
    // A missing journal directory gives an empty list, which ExpectRestored accepts as no journal
    // left behind.
    for (const auto& e : fs::directory_iterator(RecoveryJournalDirectory(), ec))
      names.push_back(e.path().filename().string());
    return names;
  }
  bool LogHas(const std::string& text) const { return LogText().find(text) != std::string::npos; }

  // The machine as the session found it, but for what stays by design; no journal left behind.
  void ExpectRestored() const {
    EXPECT_TRUE(OnlyLastingChanges()) << LogText();
    EXPECT_EQ(JournalFiles(), std::vector<std::string>{});
  }
  // The kill did leave the machine changed: the test would catch a replay that does nothing.
  void ExpectDamaged() const { EXPECT_FALSE(OnlyLastingChanges()) << "the kill left nothing to repair"; }

  void StartCtl(const std::string& arguments) {
    os::ProcessOptions options;
    options.working_directory = cwd_;
    // The tavrelctl path is quoted and taken from the test binary's directory; process creation
    // must return 0.
    ASSERT_EQ(os::CreateHiddenProcess(Quoted(Bin("tavrelctl")) + " " + arguments, options, &ctl_), 0u);
  }
  // On Windows the job object ends the cores with the process that started them; here the test does.
  void KillCores() const {
    const fs::path cores = cwd_ / "xray";
    const auto running = [&] {
      std::vector<pid_t> pids;
      std::error_code ec;
      for (const auto& e : fs::directory_iterator("/proc", ec)) {
        std::error_code link_ec;
        const fs::path exe = fs::read_symlink(e.path() / "exe", link_ec);
        // Only processes whose executable lies directly in cwd_/xray count as cores.
        if (!link_ec && exe.parent_path() == cores) pids.push_back(std::stoi(e.path().filename().string()));
      }
      return pids;
    };
    for (const pid_t pid : running()) ::kill(pid, SIGKILL);
    // After the SIGKILLs, the wait makes sure no core is left before the checks that follow.
    EXPECT_TRUE(Eventually([&] { return running().empty(); }));
  }
  void KillCtl() {
    ctl_.Terminate(1);
    ctl_.Wait(10000);
    ctl_.Close();
    KillCores();
  }

  // tavrel_tunnel under the simulated Service Control Manager, idle; the state to compare with.
  void StartIdleService() {
    ASSERT_TRUE(simhost::InstallService(Store(), kTunnelServiceName, os::PathToUtf8(Bin("tavrel_tunnel"))));
    service_installed_ = true;
    ASSERT_EQ(simhost::StartService(Store(), kTunnelServiceName), 0u);
    ASSERT_TRUE(WaitForServiceState(os::kServiceRunning));
    CreateEngine();
  }
  bool WaitForServiceState(uint32_t state) {
    return Eventually(
        [&] {
          simhost::ServiceReport r;
          // A failed query, such as for a service that no longer exists, also ends the wait with
          // true.
          return !simhost::QueryService(Store(), kTunnelServiceName, &r) || r.state == state;
        },
        std::chrono::seconds(60));
  }
  uint32_t ServicePid() {
    simhost::Machine m = Machine();
    const simhost::Service* s = m.FindService(kTunnelServiceName);
    // 0 when the service is not listed.
    return s ? static_cast<uint32_t>(s->pid) : 0;
  }
  void ConnectService() {
    std::string error;
    ASSERT_TRUE(ipc::VpnIpcClient::Start(Config(), false, &error)) << error;
  }
  void KillServiceAndStartAgain(uint32_t pid, bool expect_damage) {
    // SIGKILL ends the service without its own stop running, leaving its journal and its changes
    // for the next start to undo.
    ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
    ASSERT_TRUE(WaitForServiceState(os::kServiceStopped));
    KillCores();
    // Damage is checked before the restart because that start replays the journal.
    if (expect_damage) ExpectDamaged();
    ASSERT_EQ(simhost::StartService(Store(), kTunnelServiceName), 0u);
    ASSERT_TRUE(WaitForServiceState(os::kServiceRunning));
  }

  os::Process ctl_;
  bool service_installed_ = false;
};

TEST_F(RecoveryFault, ServiceKilledWhileConnecting) {
  StartIdleService();
  const uint32_t pid = ServicePid();
  ConnectService();
  ASSERT_TRUE(WaitForRecord(pid, "host-route")) << LogText();
  KillServiceAndStartAgain(pid, true);
  ExpectRestored();
  // Recovery logs each undone change together with the pid of the process that left it.
  EXPECT_TRUE(LogHas("recovery: undid host route 203.0.113.10 left by process " + std::to_string(pid)));
}

TEST_F(RecoveryFault, ServiceKilledWhileReadyWithDnsProtection) {
  StartIdleService();
  const uint32_t pid = ServicePid();
  ConnectService();
  ASSERT_TRUE(Eventually([&] { return LogHas("dns-leak: Tavrel OS DNS set to"); }, std::chrono::seconds(60)))
      << LogText();
  KillServiceAndStartAgain(pid, true);
  ExpectRestored();
  // Each of these changes was in place when the service was killed, and each must be reported as
  // undone.
  for (const char* undone :
       {"DNS on Ethernet", "resolver policy", "DNS guard filters", "tunnel default routes"})
    EXPECT_TRUE(LogHas(std::string("recovery: undid ") + undone)) << undone << "\n" << LogText();
}

TEST_F(RecoveryFault, ServiceKilledDuringItsOwnStop) {
  StartIdleService();
  const uint32_t pid = ServicePid();
  ConnectService();
  ASSERT_TRUE(Eventually([&] { return LogHas("dns-leak: Tavrel OS DNS set to"); }, std::chrono::seconds(60)));
  ASSERT_EQ(simhost::ControlService(Store(), kTunnelServiceName, os::kServiceControlStop), 0u);
  ASSERT_TRUE(Eventually([&] { return LogHas("TavrelTunnel: stopping tunnel"); }));
  // Wherever the stop got to, the next start finishes it.
  KillServiceAndStartAgain(pid, false);
  ExpectRestored();
}

TEST_F(RecoveryFault, SessionInTavrelctlKilledThenNetworkRestore) {
  CreateEngine();
  StartCtl("connect config.json");
  const uint32_t pid = ctl_.Id();
  ASSERT_TRUE(WaitForRecord(pid, "dns-guard")) << LogText();
  ASSERT_TRUE(Eventually([&] { return LogHas("dns-leak: Tavrel OS DNS set to"); }, std::chrono::seconds(60)));
  KillCtl();
  ExpectDamaged();
  uint32_t code = 1;
  // "network restore" replays the leftover journal by hand and must exit with code 0.
  const std::string out = test::RunCapturingStdout(Quoted(Bin("tavrelctl")) + " network restore", &code);
  EXPECT_EQ(code, 0u);
  EXPECT_NE(out.find("recovery records undone: "), std::string::npos) << out;
  ExpectRestored();
}

TEST_F(RecoveryFault, ProxySessionKilledThenTheNextStart) {
  CreateEngine();
  StartCtl("connect --proxy-only config.json");
  const uint32_t pid = ctl_.Id();
  ASSERT_TRUE(WaitForRecord(pid, "system-proxy")) << LogText();
  ASSERT_TRUE(Eventually([&] { return Machine().system_proxy.flags != os::kProxyTypeDirect; }));
  KillCtl();
  ExpectDamaged();
  { TunnelController next_start; }
  EXPECT_EQ(Machine().system_proxy.flags, os::kProxyTypeDirect);
  ExpectRestored();
  EXPECT_TRUE(LogHas("recovery: undid system proxy left by process " + std::to_string(pid))) << LogText();
}

}  // namespace
}  // namespace tavrel

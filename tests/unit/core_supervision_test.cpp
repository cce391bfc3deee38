/*
 * Runs VpnService against fake xray and tun2socks programs on the simulated host. It covers the
 * private temp config file, validation, relaunch, tun2socks attaching and waiting for the adapter,
 * and the killing of stray cores. CoreTest copies the fakes and data files into cwd_/xray before
 * building the service, and wraps the service in a test peer that reaches its internal state.
 * Liveness is read from Linux /proc.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "engine/protection/wintun_holder.h"
#include "engine/vpn/output_pumps.h"
#include "engine/vpn/vpn_service.h"
#include "os/paths.h"
#include "os/process.h"
#include "os/win_constants.h"
#include "tests/support/simhost_fixture.h"
#include "tests/support/vpn_service_peer.h"

namespace tavrel {

namespace {

using test::Eventually;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The state letter follows the ") " that closes the command name, found with rfind because the
// name may itself contain ')'. A zombie counts as dead, and a missing entry makes the getline
// fail, giving false.
bool Alive(uint32_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  return line[line.rfind(')') + 2] != 'Z';
}

// Ended, or a kill on its way: a SIGKILL sent to the process is pending until it dies.
bool Killed(uint32_t pid) {
  // ShdPnd holds the pending shared signals as a hex mask; SIGKILL is bit SIGKILL - 1.
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("ShdPnd:", 0) == 0 && (std::stoull(line.substr(7), nullptr, 16) & (1ull << (SIGKILL - 1))))
      return true;
  }
  return !Alive(pid);
}

class CoreTest : public test::SimhostTest {
 protected:
  // TMPDIR points at root_, so temp configs land under root_/mirelo_vpn. Construction's stderr is
  // swallowed.
  void SetUp() override {
    SimhostTest::SetUp();
    os::SetEnv("TMPDIR", root_.string());
    const fs::path fakes = TAVREL_FAKES_DIR;
    fs::create_directories(cwd_ / "xray");
    for (const char* exe : {"xray.exe", "tun2socks.exe"}) fs::copy_file(fakes / exe, cwd_ / "xray" / exe);
    for (const char* data : {"geoip.dat", "geosite.dat", "wintun.dll"}) Touch(fs::path("xray") / data);
    testing::internal::CaptureStderr();
    service_ = std::make_unique<VpnService>();
    testing::internal::GetCapturedStderr();
    peer_ = std::make_unique<VpnServiceTestPeer>(*service_);
    // The log is removed so that LogText in each test holds only that test's lines.
    fs::remove(LogPath());  // the adapter preparation's lines
  }
  void TearDown() override {
    // Cores are killed before the service goes away. The Wintun holder is shut down last so the
    // next test's machine creates its own adapter.
    peer_->KillAll();
    service_.reset();
    WintunHolder::Shutdown();  // the next test's machine gets its own adapter
    os::UnsetEnv("TMPDIR");
    SimhostTest::TearDown();
  }
  std::string WriteConfig(const std::string& text) {
    fs::path p;
    EXPECT_TRUE(service_->WriteTempConfig(text, &p));
    return p.string();
  }

  std::unique_ptr<VpnService> service_;
  std::unique_ptr<VpnServiceTestPeer> peer_;
};

// The file lands under root_/mirelo_vpn with the vpn_config_ prefix. It holds exactly the given
// bytes, newline included, and is readable by its owner only (0600).
TEST_F(CoreTest, TempConfigIsPrivateAndExact) {
  fs::path p;
  ASSERT_TRUE(service_->WriteTempConfig("{\"a\":\n1}", &p));
  EXPECT_EQ(p.parent_path(), root_ / "mirelo_vpn");
  EXPECT_EQ(p.filename().string().rfind("vpn_config_", 0), 0u);
  EXPECT_EQ(test::ReadFileBytes(p), "{\"a\":\n1}");
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The fake core fails validation with exit 23 when the config carries the __fake flag. The failure
// goes to stderr and, as a single line, to the log. With no core path validation fails without
// running anything.
TEST_F(CoreTest, ValidationPassFailAndNoCore) {
  EXPECT_TRUE(service_->ValidateConfig(WriteConfig(R"({"outbounds": []})")));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(
      service_->ValidateConfig(WriteConfig(R"({"__fake": {"fail_validation": true}, "outbounds": []})")));
  EXPECT_NE(
      testing::internal::GetCapturedStderr().find("VPN Service: Xray config validation failed (exit 23)"),
      std::string::npos);
  EXPECT_EQ(LogText(), "Xray config validation failed (exit 23)\n");
  peer_->SetXrayPath(fs::path());
  EXPECT_FALSE(service_->ValidateConfig(WriteConfig(R"({"outbounds": []})")));
}

// The second launch stops the first core before starting a new one with a different id.
TEST_F(CoreTest, RelaunchReplacesARunningCore) {
  const std::string config = WriteConfig(R"({"inbounds": [], "outbounds": [{"tag": "proxy"}]})");
  ASSERT_TRUE(service_->LaunchXray(config));
  const uint32_t first = peer_->XrayPid();
  ASSERT_TRUE(Alive(first));
  ASSERT_TRUE(service_->LaunchXray(config));  // the old core gets its grace, then is terminated
  EXPECT_FALSE(Alive(first));
  EXPECT_NE(peer_->XrayPid(), first);
  EXPECT_TRUE(Alive(peer_->XrayPid()));
}

// The service is marked running because WaitForAdapter gives up once running clears. The fake's
// output line arrives through an asynchronous pump with a [tun2socks stdout] prefix, hence
// Eventually.
TEST_F(CoreTest, Tun2SocksAttachesAndItsOutputIsLogged) {
  peer_->SetRunning(true);
  ASSERT_TRUE(service_->LaunchTun2Socks(10808));
  EXPECT_TRUE(service_->WaitForAdapter(20000));
  EXPECT_TRUE(Eventually([&] {
    return LogText().find(
               "[tun2socks stdout] [INFO] [STACK] tun://Tavrel <-> "
               "socks5://127.0.0.1:10808\n") != std::string::npos;
  })) << LogText();
  EXPECT_TRUE(Machine().FindAdapter("Tavrel")->up);
}

// The holder's adapter is there from the start; only tun2socks attaching brings it up.
TEST_F(CoreTest, WaitForAdapterNeedsTun2SocksAttached) {
  // FAKE_TUN2SOCKS_NO_ATTACH keeps the fake from attaching. It is set only around the launch, the
  // moment the child takes its environment.
  ASSERT_NE(Machine().FindAdapter("Tavrel"), nullptr);
  os::SetEnv("FAKE_TUN2SOCKS_NO_ATTACH", "1");
  peer_->SetRunning(true);
  ASSERT_TRUE(service_->LaunchTun2Socks(10808));
  os::UnsetEnv("FAKE_TUN2SOCKS_NO_ATTACH");
  EXPECT_FALSE(service_->WaitForAdapter(1000));
}

// With the adapter removed and the fake exiting after 300 ms, the wait ends well before its 20000
// ms limit and reports the exit. Once running is cleared, the wait returns false as well.
TEST_F(CoreTest, WaitForAdapterEndsWhenTun2SocksDiesOrRunningClears) {
  Change([](simhost::Machine& m) {
    std::erase_if(m.adapters, [](auto& a) { return a.friendly_name == "Tavrel"; });
  });
  os::SetEnv("FAKE_TUN2SOCKS_NO_ATTACH", "1");
  os::SetEnv("FAKE_TUN2SOCKS_EXIT_AFTER_MS", "300");
  peer_->SetRunning(true);
  ASSERT_TRUE(service_->LaunchTun2Socks(10808));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(service_->WaitForAdapter(20000));
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "VPN Service: Tun2Socks exited before Tavrel adapter appeared"),
            std::string::npos);

  peer_->SetRunning(false);
  EXPECT_FALSE(service_->WaitForAdapter(20000));
  os::UnsetEnv("FAKE_TUN2SOCKS_NO_ATTACH");
  os::UnsetEnv("FAKE_TUN2SOCKS_EXIT_AFTER_MS");
}

// Only trailing CR and LF characters go; breaks in the middle stay.
TEST(TrimLineEnds, OnlyTrailingBreaks) {
  EXPECT_EQ(TrimLineEnds("a\r\nb\r\n"), "a\r\nb");
  EXPECT_EQ(TrimLineEnds("\r\n\n\r"), "");
  EXPECT_EQ(TrimLineEnds("x"), "x");
}

// A core counts as stray only below the module's own folder, and the file name matches in any case
// (XRAY.EXE). FAKE_XRAY_HANG_STATSQUERY keeps both fakes running so the kill can be seen: the
// inside one ends signalled, the outside one still runs after 200 ms and is stopped by hand.
TEST_F(CoreTest, StrayCoresBelowOurFolderOnly) {
  const fs::path ours = os::ModuleFilePath().parent_path() / root_.filename() / "Sub";
  const fs::path outside = root_ / "outside";
  fs::create_directories(ours);
  fs::create_directories(outside);
  fs::copy_file(cwd_ / "xray" / "xray.exe", ours / "XRAY.EXE");
  fs::copy_file(cwd_ / "xray" / "xray.exe", outside / "xray.exe");
  os::SetEnv("FAKE_XRAY_HANG_STATSQUERY", "1");
  os::Process inside_p, outside_p;
  ASSERT_EQ(os::CreateHiddenProcess("\"" + (ours / "XRAY.EXE").string() + "\" api statsquery -server=x:1", {},
                                    &inside_p),
            0u);
  ASSERT_EQ(os::CreateHiddenProcess("\"" + (outside / "xray.exe").string() + "\" api statsquery -server=x:1",
                                    {}, &outside_p),
            0u);
  os::UnsetEnv("FAKE_XRAY_HANG_STATSQUERY");

  VpnService::KillStrayCoreProcesses();
  EXPECT_EQ(inside_p.Wait(5000), os::WaitResult::kSignaled);
  EXPECT_EQ(outside_p.Wait(200), os::WaitResult::kTimeout);
  outside_p.Terminate(0);
  fs::remove_all(ours.parent_path());
}

// The id a "pidfile" helper wrote, once it is there; 0 if it never came.
uint32_t PidFrom(const fs::path& file) {
  // The file may appear after the helper starts, so it is read until a number parses or Eventually
  // gives up, leaving 0.
  uint32_t pid = 0;
  Eventually([&] {
    std::ifstream in(file);
    return static_cast<bool>(in >> pid);
  });
  return pid;
}

// The application's delay probes start cores from the same folder: those belong to their starter while
// it lives. A core whose starter has gone is still a stray.
TEST_F(CoreTest, StrayCoresOfAnotherLiveStarterAreLeftToIt) {
  const fs::path ours = os::ModuleFilePath().parent_path() / root_.filename() / "Sub";
  fs::create_directories(ours);
  // The test helper is copied in as xray.exe. Each starter launches it, writes its pid to a file,
  // and then either stays for 60000 ms or leaves at once, orphaning its core.
  fs::copy_file(os::ModuleFilePath().parent_path() / "tavrel_testhelper", ours / "xray.exe");
  const fs::path kept_file = root_ / "kept.pid", orphan_file = root_ / "orphan.pid";
  const auto starter = [&](const fs::path& pid_file, const char* stay_ms) {
    return test::HelperCommand() + " starter \"" + (ours / "xray.exe").string() + "\" \"" +
           pid_file.string() + "\" 60000 " + stay_ms;
  };
  os::Process live_starter, gone_starter;
  ASSERT_EQ(os::CreateHiddenProcess(starter(kept_file, "60000"), {}, &live_starter), 0u);
  ASSERT_EQ(os::CreateHiddenProcess(starter(orphan_file, "0"), {}, &gone_starter), 0u);
  ASSERT_EQ(gone_starter.Wait(10000), os::WaitResult::kSignaled);
  const uint32_t kept = PidFrom(kept_file), orphan = PidFrom(orphan_file);
  ASSERT_NE(kept, 0u);
  ASSERT_NE(orphan, 0u);
  ASSERT_TRUE(Alive(orphan));

  VpnService::KillStrayCoreProcesses();
  // Killed also accepts a SIGKILL still pending, because the kill may not have completed yet.
  EXPECT_TRUE(Killed(orphan));
  EXPECT_FALSE(Killed(kept));
  live_starter.Terminate(0);  // and the core it started with it
  EXPECT_TRUE(Eventually([&] { return !Alive(kept); }));
  // The orphan is killed here in case the cleanup's SIGKILL never finished it.
  if (Alive(orphan)) ::kill(static_cast<pid_t>(orphan), SIGKILL);
  fs::remove_all(ours.parent_path());
}

}  // namespace
}  // namespace tavrel

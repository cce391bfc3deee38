/*
 * Tests how VpnService locates xray.exe and tun2socks.exe. ComponentCandidates builds an ordered
 * list of paths from the working directory, the executable's folder and its data/flutter_assets
 * folder. Construction takes the first candidate that is a regular file and logs what it found or
 * missed. CheckComponents searches again on each call and returns the first missing piece as a
 * message, or an empty string when nothing is missing. DiscoveryTest records the stderr of
 * construction and of each check so tests can search those texts.
 */
#include "engine/vpn/component_discovery.h"

#include <gtest/gtest.h>

#include "engine/vpn/vpn_service.h"
#include "tests/support/test_machine.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;

// Four candidates come from the working directory and five from the executable's folder. For the
// fourth, the parent of the working directory is used: with cwd /c/app/run it is
// /c/app/xray/xray.exe.
TEST(ComponentCandidates, NineInOrder) {
  const fs::path cwd = fs::path("/c") / "app" / "run";
  const fs::path exe = fs::path("/c") / "app" / "tavrel.exe";
  const fs::path dir = exe.parent_path(), assets = dir / "data" / "flutter_assets";
  const std::vector<fs::path> expected = {cwd / "xray.exe",
                                          cwd / "xray" / "xray.exe",
                                          cwd / "windows" / "xray" / "xray.exe",
                                          cwd.parent_path() / "xray" / "xray.exe",
                                          dir / "xray.exe",
                                          dir / "xray" / "xray.exe",
                                          assets / "xray.exe",
                                          assets / "xray" / "xray.exe",
                                          assets / "windows" / "xray" / "xray.exe"};
  EXPECT_EQ(ComponentCandidates(cwd, exe, "xray.exe"), expected);
  // Without the executable's path the list ends after the fourth.
  EXPECT_EQ(ComponentCandidates(cwd, fs::path(), "xray.exe"),
            std::vector<fs::path>(expected.begin(), expected.begin() + 4));
}

// MachineTest supplies cwd_, Touch and LogText. Each helper starts the capture before the call,
// because the constructor and CheckComponents write their reports to stderr during the call
// itself.
class DiscoveryTest : public test::MachineTest {
 protected:
  std::unique_ptr<VpnService> MakeService() {
    testing::internal::CaptureStderr();
    auto s = std::make_unique<VpnService>();
    construction_ = testing::internal::GetCapturedStderr();
    return s;
  }
  std::string Check(VpnService& s) {
    testing::internal::CaptureStderr();
    std::string message = s.CheckComponents();
    check_stderr_ = testing::internal::GetCapturedStderr();
    return message;
  }
  std::string construction_, check_stderr_;
};

// cwd_/xray.exe is created as a folder, so the first candidate is skipped. xray/xray.exe (second)
// then beats windows/xray/xray.exe (third). tun2socks.exe is found at the very first place.
TEST_F(DiscoveryTest, EarlierCandidateWinsAndFoldersAreSkipped) {
  fs::create_directories(cwd_ / "xray.exe");  // a folder with the program's name
  const fs::path xray = Touch(fs::path("xray") / "xray.exe");
  Touch(fs::path("windows") / "xray" / "xray.exe");
  const fs::path tun = Touch("tun2socks.exe");
  auto s = MakeService();
  EXPECT_EQ(s->xray_path(), xray);
  EXPECT_EQ(s->tun2socks_path(), tun);
  // Streaming a std::filesystem::path writes it in quotes, so the expected log line is built the
  // same way.
  std::ostringstream quoted;
  quoted << xray;
  EXPECT_NE(construction_.find("VpnService: Found Xray executable at: " + quoted.str()), std::string::npos);
}

// Messages come in a fixed order: xray.exe, tun2socks.exe, the geo data files, then wintun.dll.
// Each check looks again, so files added later change the next result.
TEST_F(DiscoveryTest, CheckComponentsMessages) {
  const std::string xray_missing =
      "xray.exe not found. Place it in the xray folder next to tavrel.exe (with geoip.dat and geosite.dat).";
  auto s = MakeService();
  EXPECT_NE(construction_.find("VpnService: WARNING - Xray executable not found!"), std::string::npos);
  EXPECT_NE(construction_.find("VpnService: WARNING - Tun2Socks executable not found!"), std::string::npos);
  // With both programs missing, only the first message comes back, while the constructor has
  // already warned about both.
  EXPECT_EQ(Check(*s), xray_missing);  // both missing: only the first message
  EXPECT_NE(check_stderr_.find("Xray executable not found.\n"), std::string::npos);

  // Files copied in after construction are found by the next check.
  Touch(fs::path("xray") / "xray.exe");
  EXPECT_EQ(Check(*s),
            "tun2socks.exe not found. Place it in the xray folder next to tavrel.exe (with wintun.dll).");
  Touch(fs::path("windows") / "xray" / "tun2socks.exe");
  // The geo message stays until both geoip.dat and geosite.dat exist, and a folder with that name
  // is enough.
  EXPECT_EQ(Check(*s), "geoip.dat / geosite.dat missing in the xray folder next to tavrel.exe.");
  Touch(fs::path("xray") / "geosite.dat");
  EXPECT_EQ(Check(*s), "geoip.dat / geosite.dat missing in the xray folder next to tavrel.exe.");
  fs::create_directories(cwd_ / "xray" / "geoip.dat");  // only existence counts
  EXPECT_EQ(Check(*s), "wintun.dll missing in the xray folder next to tavrel.exe.");
  // wintun.dll is looked for only in the xray folder, even when tun2socks was found under
  // windows/xray.
  Touch(fs::path("windows") / "xray" / "wintun.dll");  // beside tun2socks is not enough
  EXPECT_EQ(Check(*s), "wintun.dll missing in the xray folder next to tavrel.exe.");
  Touch(fs::path("xray") / "wintun.dll");
  EXPECT_EQ(Check(*s), "");
}

#ifndef _WIN32
// A symlink that points at itself makes examining it fail. Discovery logs the path with the error
// and moves on to the next candidate. The test runs off Windows only.
TEST_F(DiscoveryTest, UnexaminableCandidateIsLoggedAndSkipped) {
  fs::create_symlink(cwd_ / "xray.exe", cwd_ / "xray.exe");  // a loop: examining it fails
  const fs::path xray = Touch(fs::path("xray") / "xray.exe");
  auto s = MakeService();
  EXPECT_EQ(s->xray_path(), xray);
  EXPECT_NE(LogText().find("VpnService: cannot examine " + (cwd_ / "xray.exe").string() + ": "),
            std::string::npos)
      << LogText();
}
#endif

}  // namespace
}  // namespace tavrel

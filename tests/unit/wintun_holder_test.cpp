/*
 * Tests WintunHolder against the simhost machine. IsOrphanAdapter classifies a device by its
 * friendly name, description and instance ID, and PurgeOrphanAdapters removes the orphans and logs
 * each one. EnsureAdapter loads wintun.dll, then creates or opens the persistent adapter under a
 * fixed GUID. Instance and Shutdown manage one shared holder. FindTunnelAdapterName and
 * NameNetworkProfiles read the adapter name and rename the network profiles.
 */
#include "engine/protection/wintun_holder.h"

#include <gtest/gtest.h>

#include "os/win_constants.h"
#include "tests/support/simhost_fixture.h"

namespace tavrel {
namespace {

using test::SimhostTest;
namespace fs = std::filesystem;

TEST(IsOrphanAdapter, Table) {
  // This instance ID carries the adapter's own GUID, the value kAdapterGuidText gives later.
  const std::wstring own = L"SWD\\Wintun\\{74617672-656c-4e01-9a11-54617672656c}";
  const std::wstring other_wintun = L"SWD\\Wintun\\{11111111-2222-4333-8444-555555555555}";
  const std::wstring pci = L"PCI\\VEN_8086&DEV_15BC\\3&1";
  struct Row {
    std::wstring friendly, description, instance_id;
    bool orphan;
  } rows[] = {
      {L"Tavrel 3", L"Intel Ethernet", pci, true},  // numbered names go whatever the device
      {L"Tavrel", L"", own, false},                 // our own adapter, GUID in any case
      {L"Tavrel 2", L"", own, false},
      {L"Tavrel", L"Tavrel WinTUN", other_wintun, true},
      {L"Tavrel", L"Some NIC", pci, false},
      {L"Local Area Connection", L"tun2socks Tunnel", other_wintun, true},
      {L"tun2socks", L"Some NIC", pci, false},
      {L"Tavrel 2", L"", L"ROOT\\expressvpn\\0001", false},
      {L"Ethernet", L"", other_wintun, false},
      {L"", L"", L"", false},
  };
  for (const auto& r : rows)
    EXPECT_EQ(WintunHolder::IsOrphanAdapter(r.friendly, r.description, r.instance_id), r.orphan)
        << std::string(r.friendly.begin(), r.friendly.end());
}

class WintunHolderTest : public SimhostTest {};

TEST_F(WintunHolderTest, PurgeRemovesLeftoversAndLogsEach) {
  ASSERT_TRUE(Store().Write(simhost::TypicalMachine({true})));
  WintunHolder holder;
  // TypicalMachine({true}) adds leftover devices. Three are removed, each logged by instance ID,
  // and then a summary line is written.
  EXPECT_EQ(holder.PurgeOrphanAdapters(), 3);
  EXPECT_EQ(LogText(),
            "WintunHolder: removed orphan adapter SWD\\Wintun\\{0F0E0D0C-0B0A-0908-0706-050403020100}\n"
            "WintunHolder: removed orphan adapter SWD\\Wintun\\{11111111-2222-4333-8444-555555555555}\n"
            "WintunHolder: removed orphan adapter SWD\\Wintun\\{AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE}\n"
            "WintunHolder: purged 3 orphan Wintun adapter(s)\n");
  // After the purge the device count matches the typical machine without leftovers.
  EXPECT_EQ(Machine().devices.size(), simhost::TypicalMachine().devices.size());
  fs::remove(LogPath());
  EXPECT_EQ(holder.PurgeOrphanAdapters(), 0);
  // A purge that finds nothing writes no line at all, so the removed log file is not recreated.
  EXPECT_FALSE(fs::exists(LogPath()));
}

TEST_F(WintunHolderTest, VanishedDeviceCountsFailedRemovalDoesNot) {
  Change([](simhost::Machine& m) {
    // A device whose removal reports that it no longer exists counts as removed. An access-denied
    // failure is logged with its error code and is not counted, and that device stays.
    m.devices.push_back({"Tavrel 2", "", "ROOT\\NET\\0001", true, os::kErrorNoSuchDevinst});
    m.devices.push_back({"Tavrel 5", "", "ROOT\\NET\\0002", true, os::kErrorAccessDenied});
  });
  WintunHolder holder;
  EXPECT_EQ(holder.PurgeOrphanAdapters(), 1);
  EXPECT_EQ(LogText(),
            "WintunHolder: removed orphan adapter ROOT\\NET\\0001\n"
            "WintunHolder: DIF_REMOVE failed for ROOT\\NET\\0002 err=5\n"
            "WintunHolder: purged 1 orphan Wintun adapter(s)\n");
  ASSERT_NE(Machine().FindDevice("ROOT\\NET\\0002"), nullptr);
}

TEST_F(WintunHolderTest, EnsureAdapterCreatesOnceThenOpens) {
  const fs::path dll = Touch(fs::path("xray") / "wintun.dll");
  {
    WintunHolder holder;
    ASSERT_TRUE(holder.EnsureAdapter());
    // Calling EnsureAdapter again on a holder that already holds the adapter returns true without
    // logging or creating anything.
    ASSERT_TRUE(holder.EnsureAdapter());  // held: no second line
    EXPECT_EQ(LogText(),
              "WintunHolder: loaded " + dll.string() + "\nWintunHolder: persistent Tavrel adapter ready\n");
    simhost::Machine m = Machine();
    ASSERT_NE(m.FindAdapter("Tavrel"), nullptr);
    // The adapter is created under the fixed GUID, and its device instance ID embeds that GUID.
    EXPECT_EQ(m.FindAdapter("Tavrel")->wintun_guid, kAdapterGuidText);
    ASSERT_NE(m.FindDevice(std::string("SWD\\Wintun\\{") + kAdapterGuidText + "}"), nullptr);
    EXPECT_EQ(WintunHolder::FindTunnelAdapterName(), "Tavrel");

    // A second process opens the same adapter instead of making another.
    WintunHolder other;
    ASSERT_TRUE(other.EnsureAdapter());
    // Because the GUID is fixed, a second holder finds the existing adapter, and the adapter count
    // does not change.
    EXPECT_EQ(Machine().adapters.size(), m.adapters.size());
    // The adapter survives a purge.
    EXPECT_EQ(other.PurgeOrphanAdapters(), 0);
  }
}

// The plugin tears the shared holder down before its DLL unloads; a later connect brings it back.
TEST_F(WintunHolderTest, ShutdownReleasesTheSharedHolder) {
  const fs::path dll = Touch(fs::path("xray") / "wintun.dll");
  ASSERT_TRUE(WintunHolder::Instance().EnsureAdapter());
  WintunHolder::Shutdown();
  // Shutdown releases the holder that Instance returns. After the log is removed, the next
  // Instance call loads the DLL again and logs both lines anew.
  WintunHolder::Shutdown();  // twice is harmless
  fs::remove(LogPath());
  ASSERT_TRUE(WintunHolder::Instance().EnsureAdapter());
  EXPECT_EQ(LogText(),
            "WintunHolder: loaded " + dll.string() + "\nWintunHolder: persistent Tavrel adapter ready\n");
  // This final Shutdown keeps the shared holder from carrying over into later tests.
  WintunHolder::Shutdown();
}

TEST_F(WintunHolderTest, AnotherAdapterNamedTavrelMakesOursNumbered) {
  Touch(fs::path("xray") / "wintun.dll");
  Change([](simhost::Machine& m) {
    simhost::Adapter a;
    a.friendly_name = "Tavrel";
    m.AddAdapter(a);
  });
  WintunHolder holder;
  ASSERT_TRUE(holder.EnsureAdapter());
  // A foreign adapter already holds the plain name, so ours is created as "Tavrel 2".
  // FindTunnelAdapterName still returns the plain name, because exact names are preferred.
  ASSERT_NE(Machine().FindAdapter("Tavrel 2"), nullptr);
  EXPECT_EQ(WintunHolder::FindTunnelAdapterName(), "Tavrel");
}

TEST_F(WintunHolderTest, LoadFailures) {
  WintunHolder missing;
  EXPECT_FALSE(missing.EnsureAdapter());
  // A missing DLL and a DLL without the expected exports produce separate log lines. In both cases
  // EnsureAdapter returns false.
  EXPECT_EQ(LogText(), "WintunHolder: wintun.dll not found\n");

  fs::remove(LogPath());
  Touch("wintun.dll", "no-exports");
  WintunHolder no_exports;
  EXPECT_FALSE(no_exports.EnsureAdapter());
  EXPECT_EQ(LogText(), "WintunHolder: missing Wintun exports\n");
}

TEST_F(WintunHolderTest, FindTunnelAdapterNameChoosesSmallestNumber) {
  // With no matching adapter the name is empty.
  EXPECT_EQ(WintunHolder::FindTunnelAdapterName(), "");
  Change([](simhost::Machine& m) {
    for (const char* n : {"Tavrel 4", "Tavrel Network", "Tavrel2", "Tavrel 2"}) {
      simhost::Adapter a;
      a.friendly_name = n;
      m.AddAdapter(a);
    }
  });
  // "Tavrel Network" and "Tavrel2" are not tunnel names, and between the numbered ones 2 beats 4.
  EXPECT_EQ(WintunHolder::FindTunnelAdapterName(), "Tavrel 2");
}

TEST_F(WintunHolderTest, NameNetworkProfilesInBothPlaces) {
  const std::string nlm_profile = std::string(simhost::kProfilesKey) + "\\{A}";
  const std::string registry_only = std::string(simhost::kProfilesKey) + "\\{B}";
  const std::string other = std::string(simhost::kProfilesKey) + "\\{C}";
  Change([&](simhost::Machine& m) {
    m.EnsureKey(nlm_profile).values["ProfileName"] = {1, "Tavrel", 0};
    m.nlm_networks.push_back(nlm_profile);
    m.EnsureKey(registry_only).values["ProfileName"] = {1, "Tavrel 2", 0};
    m.EnsureKey(other).values["ProfileName"] = {1, "Tavrel Home", 0};
  });
  WintunHolder::NameNetworkProfiles();
  simhost::Machine m = Machine();
  // Profiles carrying the plain or a numbered name are renamed, whether they are known to the
  // network list or only to the registry. Each route logs its own line. "Tavrel Home" is not a
  // tunnel name and is kept.
  EXPECT_EQ(m.FindKey(nlm_profile)->values["ProfileName"].text, "Tavrel Network");
  EXPECT_EQ(m.FindKey(registry_only)->values["ProfileName"].text, "Tavrel Network");
  EXPECT_EQ(m.FindKey(other)->values["ProfileName"].text, "Tavrel Home");
  EXPECT_EQ(LogText(),
            "WintunHolder: renamed network profile to Tavrel Network\n"
            "WintunHolder: registry ProfileName set to Tavrel Network\n");
  fs::remove(LogPath());
  WintunHolder::NameNetworkProfiles();  // nothing left to rename
  // A second run finds nothing to rename and writes no log file.
  EXPECT_FALSE(fs::exists(LogPath()));
}

}  // namespace
}  // namespace tavrel

// Registry values and the registry half of the network-profile naming, on the simulated machine
// and on the Windows registry alike.
#include <gtest/gtest.h>

#include <random>

#include "engine/protection/wintun_holder.h"
#include "os/registry.h"
#include "tests/support/test_machine.h"

namespace tavrel {
namespace {

// The NetworkList Profiles key under HKLM; profile subkeys made under it are the ones
// NameNetworkProfiles walks, so each test subkey here must be removed or be unique.
const std::wstring kProfiles = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\NetworkList\\Profiles";

// Two random_device draws joined into one braced name keep repeated or parallel runs from meeting
// an existing key, which matters on the real Windows registry where keys outlive the test.
std::wstring UniqueSubkey() {
  std::random_device rd;
  return L"{TavrelTest-" + std::to_wstring(rd()) + std::to_wstring(rd()) + L"}";
}

using ProfileRegistryTest = test::MachineTest;

// Every call returns 0 on success. The read goes through a second handle opened with kRead, with
// room for 4 bytes for the DWORD and 512 for the string, and a value deleted through the writing
// handle is no longer found through the reading one.
TEST_F(ProfileRegistryTest, ValuesRoundTrip) {
  const std::wstring path = L"SOFTWARE\\TavrelTest\\" + UniqueSubkey();
  os::RegistryKey key;
  ASSERT_EQ(os::RegistryKey::CreateLocalMachine(path, &key), 0u);
  ASSERT_EQ(key.SetDword(L"EnableMulticast", 0), 0u);
  ASSERT_EQ(key.SetString(L"ProfileName", L"Tavrel Network"), 0u);
  os::RegistryKey read;
  ASSERT_EQ(os::RegistryKey::OpenLocalMachine(path, os::RegistryKey::kRead, &read), 0u);
  os::RegistryValue v;
  ASSERT_EQ(read.QueryValue(L"EnableMulticast", 4, &v), 0u);
  EXPECT_EQ(v.type, os::kRegDword);
  EXPECT_EQ(v.dword, 0u);
  ASSERT_EQ(read.QueryValue(L"ProfileName", 512, &v), 0u);
  EXPECT_EQ(v.type, os::kRegSz);
  EXPECT_EQ(v.text, L"Tavrel Network");
  ASSERT_EQ(key.DeleteValue(L"EnableMulticast"), 0u);
  EXPECT_NE(read.QueryValue(L"EnableMulticast", 4, &v), 0u);
}

// The expected outcome is that the profile named "Tavrel 2" is renamed to "Tavrel Network" while
// "Home" keeps its name, and the log line confirms that the write happened.
TEST_F(ProfileRegistryTest, TunnelProfilesGetTheFixedName) {
  const std::wstring tunnel = kProfiles + L"\\" + UniqueSubkey();
  const std::wstring other = kProfiles + L"\\" + UniqueSubkey();
  os::RegistryKey k1, k2;
  ASSERT_EQ(os::RegistryKey::CreateLocalMachine(tunnel, &k1), 0u);
  ASSERT_EQ(k1.SetString(L"ProfileName", L"Tavrel 2"), 0u);
  ASSERT_EQ(os::RegistryKey::CreateLocalMachine(other, &k2), 0u);
  ASSERT_EQ(k2.SetString(L"ProfileName", L"Home"), 0u);

  WintunHolder::NameNetworkProfiles();
  os::RegistryValue v;
  ASSERT_EQ(k1.QueryValue(L"ProfileName", 512, &v), 0u);
  EXPECT_EQ(v.text, L"Tavrel Network");
  ASSERT_EQ(k2.QueryValue(L"ProfileName", 512, &v), 0u);
  EXPECT_EQ(v.text, L"Home");
  EXPECT_NE(LogText().find("WintunHolder: registry ProfileName set to Tavrel Network\n"), std::string::npos);
}

}  // namespace
}  // namespace tavrel

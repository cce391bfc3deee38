/*
 * Checks the simulated Windows host itself: its adapter listing through GetAdaptersAddresses, its
 * state store under concurrent updates, its registry keys, and the init, show and diff commands of
 * the tavrel-simhost program. Each test works on the machine state the SimhostTest fixture keeps
 * in the store directory, read back through Machine() and changed through Store() or Change().
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <thread>

#include "os/ip_helper.h"
#include "os/paths.h"
#include "os/process.h"
#include "os/registry.h"
#include "os/text_encoding.h"
#include "os/win_constants.h"
#include "tests/support/simhost_fixture.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;
using test::SimhostTest;

// The default machine lists three adapters: Ethernet second, up and on DHCP, and Wi-Fi third and
// down. skip_dns_servers empties only the DNS list.
TEST_F(SimhostTest, TypicalMachineAsGetAdaptersAddressesSeesIt) {
  std::vector<os::AdapterAddresses> adapters;
  ASSERT_EQ(os::GetAdaptersAddresses({}, &adapters), 0u);
  ASSERT_EQ(adapters.size(), 3u);
  EXPECT_EQ(adapters[1].friendly_name, L"Ethernet");
  EXPECT_TRUE(adapters[1].up);
  EXPECT_TRUE(adapters[1].dhcp_enabled);
  EXPECT_EQ(adapters[1].ipv4_addresses, std::vector<std::string>{"192.168.1.23"});
  EXPECT_EQ(adapters[1].dns_servers, std::vector<std::string>{"192.168.1.1"});
  EXPECT_FALSE(adapters[2].up);  // Wi-Fi
  os::AdapterQuery no_dns;
  no_dns.skip_dns_servers = true;
  ASSERT_EQ(os::GetAdaptersAddresses(no_dns, &adapters), 0u);
  EXPECT_TRUE(adapters[1].dns_servers.empty());

  // Writing an empty Machine leaves no adapters, and the listing then fails with kErrorNoData
  // instead of succeeding with an empty list.
  ASSERT_TRUE(Store().Write(simhost::Machine{}));
  EXPECT_EQ(os::GetAdaptersAddresses({}, &adapters), os::kErrorNoData);
}

// Four threads each add 25 adapters through Store().Update, so next_if_index must grow by exactly
// 100 if no update was lost. No temporary state file named after this process may remain
// afterwards.
TEST_F(SimhostTest, ConcurrentUpdatesAreNeverLost) {
  const uint32_t start = Machine().next_if_index;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([this] {
      for (int i = 0; i < 25; ++i)
        Store().Update([](simhost::Machine& m) {
          m.AddAdapter(simhost::Adapter{});
          return true;
        });
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(Machine().next_if_index, start + 100);
  EXPECT_FALSE(fs::exists(Store().Dir() / ("state.json.tmp." + std::to_string(::getpid()))));
}

TEST_F(SimhostTest, RegistryValuesRoundTrip) {
  os::RegistryKey key;
  ASSERT_EQ(os::RegistryKey::CreateLocalMachine(L"SOFTWARE\\Tavrel\\Test", &key), 0u);
  ASSERT_EQ(key.SetDword(L"Enabled", 1), 0u);
  ASSERT_EQ(key.SetString(L"Name", L"Tavrel Network"), 0u);
  os::RegistryKey read;
  // The key is opened with a different case than it was created with, so key names must match
  // regardless of case.
  ASSERT_EQ(os::RegistryKey::OpenLocalMachine(L"software\\tavrel\\test", os::RegistryKey::kRead, &read), 0u);
  os::RegistryValue v;
  ASSERT_EQ(read.QueryValue(L"Enabled", 4, &v), 0u);
  EXPECT_EQ(v.type, os::kRegDword);
  EXPECT_EQ(v.dword, 1u);
  ASSERT_EQ(read.QueryValue(L"Name", 512, &v), 0u);
  EXPECT_EQ(v.text, L"Tavrel Network");
  EXPECT_NE(read.SetString(L"Name", L"x"), 0u);  // opened for reading only
  os::RegistryKey parent;
  ASSERT_EQ(os::RegistryKey::OpenLocalMachine(L"SOFTWARE\\Tavrel", os::RegistryKey::kRead, &parent), 0u);
  // Only the direct child Test is listed under SOFTWARE\Tavrel.
  EXPECT_EQ(parent.SubkeyNames(), std::vector<std::wstring>{L"Test"});
  EXPECT_NE(os::RegistryKey::OpenLocalMachine(L"SOFTWARE\\Nothing", os::RegistryKey::kRead, &read), 0u);
}

TEST_F(SimhostTest, CliInitShowAndDiff) {
  const fs::path cli = os::ModuleFilePath().parent_path() / "tavrel-simhost";
  auto run = [&](const std::string& args, std::string* out) {
    uint32_t code = 0;
    *out = test::RunCapturingStdout("\"" + cli.string() + "\" " + args, &code);
    return code;
  };
  std::string out;
  // init with leftover devices adds an adapter named "Tavrel 3", which show must then list.
  ASSERT_EQ(run("init --leftover-devices", &out), 0u);
  const fs::path before = root_ / "before.json";
  fs::copy_file(Store().Dir() / "state.json", before);
  ASSERT_EQ(run("show", &out), 0u);
  EXPECT_NE(out.find("adapter 2 \"Ethernet\": up, dhcp"), std::string::npos) << out;
  EXPECT_NE(out.find("\"Tavrel 3\""), std::string::npos);

  Change([](simhost::Machine& m) { m.FindAdapter("Wi-Fi")->up = true; });
  // diff exits 1 when the states differ, printing the old line with - and the new one with +. It
  // exits 0 for identical files, and an unknown command exits 2.
  EXPECT_EQ(run("diff \"" + before.string() + "\" \"" + (Store().Dir() / "state.json").string() + "\"", &out),
            1u);
  EXPECT_NE(out.find("- adapter 3 \"Wi-Fi\": down"), std::string::npos) << out;
  EXPECT_NE(out.find("+ adapter 3 \"Wi-Fi\": up"), std::string::npos) << out;
  EXPECT_EQ(run("diff \"" + before.string() + "\" \"" + before.string() + "\"", &out), 0u);
  EXPECT_EQ(run("bogus", &out), 2u);
}

}  // namespace
}  // namespace tavrel

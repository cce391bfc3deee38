// netsh's DNS commands, the interface rows and tavrel-simhost dns-query on the simulated machine.
#include <gtest/gtest.h>

#include "os/ip_helper.h"
#include "os/paths.h"
#include "tests/support/simhost_fixture.h"
#include "tools/tavrelctl/commands.h"

namespace tavrel {
namespace {

using test::SimhostTest;
using Strings = std::vector<std::string>;

// All rows run in order against one machine, so each row starts from the servers the previous rows
// left. A failing row must leave that list exactly as it was.
TEST_F(SimhostTest, NetshDnsCommandsChangeTheServersAsWindowsDoes) {
  const std::string eth = "netsh interface ipv4 ";
  // add with index=1 puts a server first, and index=9, past the end of the list, appends it.
  // Adding a server already present fails and leaves the list unchanged.
  struct Row {
    std::string command;
    uint32_t exit_code;
    Strings servers;  // Ethernet's IPv4 servers afterwards
    std::string output_part;
  } rows[] = {
      {eth + "set dns name=\"Ethernet\" static 127.0.0.1 primary validate=no", 0, {"127.0.0.1"}, ""},
      {eth + "add dns name=\"Ethernet\" 9.9.9.9 index=1 validate=no", 0, {"9.9.9.9", "127.0.0.1"}, ""},
      {eth + "add dns name=\"Ethernet\" 9.9.9.9 index=2", 1, {"9.9.9.9", "127.0.0.1"}, "already in the list"},
      {eth + "add dns name=\"Ethernet\" 1.0.0.1 index=9", 0, {"9.9.9.9", "127.0.0.1", "1.0.0.1"}, ""},
      {eth + "delete dns name=\"Ethernet\" all", 0, {"192.168.1.1"}, ""},  // DHCP's servers again
      {eth + "set dns name=\"Ethernet\" static 10.0.0.300", 1, {"192.168.1.1"}, "syntax supplied"},
      {eth + "set dns name=\"Ethernet\" static 9.9.9.9 sideways", 1, {"192.168.1.1"}, "syntax supplied"},
      {eth + "set dns name=\"Ethernet 7\" static 9.9.9.9", 1, {"192.168.1.1"}, "syntax is incorrect"},
      {eth + "set dns name=\"Ethernet\" static 9.9.9.9", 0, {"9.9.9.9"}, ""},
      {eth + "set dns name=\"Ethernet\" dhcp", 0, {"192.168.1.1"}, ""},
      {"netsh interface ipv6 set dns name=\"Ethernet\" static 2620:fe::fe", 0, {"192.168.1.1"}, ""},
      {"netsh interface ipv6 set dns name=\"Ethernet\" static 9.9.9.9",
       1,
       {"192.168.1.1"},
       "syntax supplied"},
  };
  // code starts at 99 so that a run which never sets it fails the exit-code check. An empty
  // output_part always matches, since find of an empty string returns 0.
  for (const auto& row : rows) {
    uint32_t code = 99;
    const std::string out = test::RunCapturingStdout("cmd.exe /C " + row.command, &code);
    EXPECT_EQ(code, row.exit_code) << row.command << "\n" << out;
    EXPECT_NE(out.find(row.output_part), std::string::npos) << row.command << "\n" << out;
    EXPECT_EQ(Machine().FindAdapter("Ethernet")->dns_servers, row.servers) << row.command;
  }
  // The IPv6 rows change only dns_servers6, so the IPv4 list stays at the DHCP server. The failing
  // IPv6 row with an IPv4 address keeps the earlier IPv6 server.
  EXPECT_EQ(Machine().FindAdapter("Ethernet")->dns_servers6, Strings{"2620:fe::fe"});
  test::RunCapturingStdout("cmd.exe /C netsh interface ipv6 delete dns name=\"Ethernet\" all");
  EXPECT_TRUE(Machine().FindAdapter("Ethernet")->dns_servers6.empty());
}

// Interface 2 is Ethernet on the default machine, with metric 25 and the automatic metric on.
TEST_F(SimhostTest, InterfaceRowsKeepTheMetricWhileTheAutomaticOneIsOn) {
  os::IpInterfaceEntry row;
  ASSERT_EQ(os::GetIpv4InterfaceEntry(2, &row), 0u);
  EXPECT_EQ(row.metric, 25u);
  EXPECT_TRUE(row.use_automatic_metric);
  ASSERT_EQ(os::SetIpv4InterfaceEntry({2, 5000, false}), 0u);
  ASSERT_EQ(os::GetIpv4InterfaceEntry(2, &row), 0u);
  EXPECT_EQ(row.metric, 5000u);
  // Turning the automatic metric back on with 25 leaves the stored metric at 5000.
  ASSERT_EQ(os::SetIpv4InterfaceEntry({2, 25, true}), 0u);
  EXPECT_EQ(Machine().FindAdapter("Ethernet")->interface_metric, 5000u);  // ignored, as on Windows
  // An unknown index fails with not-found for both reading and writing.
  EXPECT_EQ(os::GetIpv4InterfaceEntry(99, &row), os::kErrorNotFound);
  EXPECT_EQ(os::SetIpv4InterfaceEntry({99, 1, false}), os::kErrorNotFound);
}

TEST_F(SimhostTest, DnsQueryFollowsTheRouteAndTheGuard) {
  // The tunnel route sends IPv4 through Tavrel by default, while the IPv6 default route keeps IPv6
  // on Ethernet. The rows rely on both.
  ResetMachine({.tunnel_route = true, .ipv6_default = true});
  const std::string cli =
      "\"" + (os::ModuleFilePath().parent_path() / "tavrel-simhost").string() + "\" dns-query ";
  // An unknown interface or a name instead of an address exits 1 with no stdout, and no arguments
  // exits 2.
  struct Row {
    std::string args;
    uint32_t exit_code;
    std::string output;  // while the guard is installed
  } rows[] = {
      {"9.9.9.9", 0, "allowed via Tavrel\n"},
      {"--if Ethernet 9.9.9.9", 0, "blocked by \"Tavrel DNS leak guard\" on Ethernet\n"},
      {"--tcp 2620:fe::fe", 0,
       "blocked by \"Tavrel DNS leak guard\" on Ethernet\n"},  // IPv6 leaves by Ethernet
      {"--if Ethernet --tcp 1.1.1.1", 0, "allowed via Ethernet\n"},
      {"--if Nowhere 9.9.9.9", 1, ""},
      {"dns.example", 1, ""},
      {"", 2, ""},
  };
  // The guard is installed through the tavrelctl dispatcher before any query. Every row's expected
  // output assumes it is in place.
  std::ostringstream out, err;
  ASSERT_EQ(ctl::Dispatch({"dns", "protect"}, out, err), ctl::kExitOk) << err.str();
  EXPECT_EQ(out.str(), "guard: installed, DNS allowed only via Tavrel\n");
  for (const auto& row : rows) {
    uint32_t code = 99;
    EXPECT_EQ(test::RunCapturingStdout(cli + row.args, &code), row.output) << row.args;
    EXPECT_EQ(code, row.exit_code) << row.args;
  }
  // After restore the same Ethernet query is allowed, and no filters remain in the machine's wfp
  // objects.
  ASSERT_EQ(ctl::Dispatch({"dns", "restore"}, out, err), ctl::kExitOk);
  EXPECT_EQ(test::RunCapturingStdout(cli + "--if Ethernet 9.9.9.9"), "allowed via Ethernet\n");
  EXPECT_TRUE(Machine().wfp.objects.filters.empty());
}

}  // namespace
}  // namespace tavrel

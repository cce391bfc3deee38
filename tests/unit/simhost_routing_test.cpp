// The simulated routing table, name resolution and console tools behave as Windows does where the
// engine depends on it.
#include <gtest/gtest.h>

#include "engine/vpn/forward_table.h"
#include "engine/vpn/run_hidden_command.h"
#include "os/ip_helper.h"
#include "os/linux/simhost/routing.h"
#include "tests/support/simhost_fixture.h"

namespace tavrel {
namespace {

using test::SimhostTest;

// The result is dereferenced without a check, so callers pass only well-formed dotted literals.
uint32_t Net(const char* dotted) {
  return *os::ParseIpv4(dotted);
}

// Runs a console command through cmd.exe on the simulated machine, returns its stdout and stores
// its exit code in *code.
std::string Tool(const std::string& command, uint32_t* code) {
  return test::RunCapturingStdout("cmd.exe /C " + command, code);
}

// The reported metric is the route's own plus Ethernet's interface metric 25, so the host route
// with 1 shows as 26 and the second default with 5 as 30. Rows come out by destination, and the
// two defaults by metric.
TEST_F(SimhostTest, ForwardTableIsSortedAndReportsRoutePlusInterfaceMetric) {
  Change([](simhost::Machine& m) {
    m.routes.push_back({"8.8.8.8", "255.255.255.255", "192.168.1.1", 2, 1});
    m.routes.push_back({"0.0.0.0", "0.0.0.0", "192.168.1.254", 2, 5});
  });
  const ForwardTableRead table = ReadForwardTable();
  ASSERT_TRUE(table.ok());
  std::vector<std::string> seen;
  for (const auto& r : table.rows)
    seen.push_back(r.destination + "/" + r.mask + " via " + r.next_hop + " m" + std::to_string(r.metric));
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "0.0.0.0/0.0.0.0 via 192.168.1.1 m25", "0.0.0.0/0.0.0.0 via 192.168.1.254 m30",
                      "8.8.8.8/255.255.255.255 via 192.168.1.1 m26", "127.0.0.0/255.0.0.0 via 0.0.0.0 m75",
                      "192.168.1.0/255.255.255.0 via 0.0.0.0 m25"}));
}

// The injected forward_table_error comes back as the error with size_query_failed false. An empty
// route table instead fails the size query itself with kErrorNoData.
TEST_F(SimhostTest, ForwardTableFailuresAreReportedByStep) {
  Change([](simhost::Machine& m) { m.forward_table_error = 5; });
  EXPECT_FALSE(os::GetIpForwardTable().size_query_failed);
  EXPECT_EQ(os::GetIpForwardTable().error, 5u);
  Change([](simhost::Machine& m) { m.routes.clear(); });
  EXPECT_TRUE(os::GetIpForwardTable().size_query_failed);
  EXPECT_EQ(os::GetIpForwardTable().error, os::kErrorNoData);
}

TEST_F(SimhostTest, BestRoutePrefersLongestPrefixThenMetricAndSkipsDownInterfaces) {
  Change([](simhost::Machine& m) {
    m.routes.push_back({"1.0.0.0", "255.255.255.0", "192.168.1.7", 2, 500});  // longer prefix, worse metric
    m.routes.push_back({"0.0.0.0", "0.0.0.0", "10.9.9.9", 3, 0});             // Wi-Fi is down
  });
  os::Ipv4ForwardRow best;
  ASSERT_EQ(os::GetBestRoute(Net("1.0.0.1"), &best), 0u);
  EXPECT_EQ(os::FormatIpv4(best.next_hop), "192.168.1.7");
  ASSERT_EQ(os::GetBestRoute(Net("9.9.9.9"), &best), 0u);
  EXPECT_EQ(os::FormatIpv4(best.next_hop), "192.168.1.1");
  EXPECT_EQ(best.metric1, 25u);

  // With no routes at all, no best route exists and a nonzero error comes back.
  Change([](simhost::Machine& m) { m.routes.clear(); });
  EXPECT_NE(os::GetBestRoute(Net("9.9.9.9"), &best), 0u);
}

// A row is deleted only when it matches as read, interface included. The default route with only
// its interface changed to 3 is not found, while the untouched row is removed, shortening the
// table by one.
TEST_F(SimhostTest, RowsAndAddressesAreDeletedOnlyAsRead) {
  const auto table = os::GetIpForwardTable();
  os::Ipv4ForwardRow row = table.rows.front();  // the default route
  row.if_index = 3;
  EXPECT_EQ(os::DeleteIpForwardEntry(row), os::kErrorNotFound);
  EXPECT_EQ(os::DeleteIpForwardEntry(table.rows.front()), 0u);
  EXPECT_EQ(os::GetIpForwardTable().rows.size(), table.rows.size() - 1);

  const simhost::Adapter eth = *Machine().FindAdapter("Ethernet");
  EXPECT_EQ(os::DeleteUnicastIpv4Address(eth.luid, eth.if_index, Net("192.168.1.99")), os::kErrorNotFound);
  EXPECT_EQ(os::DeleteUnicastIpv4Address(eth.luid, eth.if_index, Net("192.168.1.23")), 0u);
  EXPECT_TRUE(Machine().FindAdapter("Ethernet")->ipv4.empty());
}

// Lookups read only the hosts file written here. Names match regardless of case, a second name on
// a line counts as an alias, comments are ignored, and the ::1 line adds nothing to IPv4 results.
// Each matching line adds an address in file order.
TEST_F(SimhostTest, NamesResolveFromTheMachinesHostsFileOnly) {
  WriteHostsFile(
      "# comment\n203.0.113.5  panel.example  Panel.Alias # trailing\n::1 panel.example\n"
      "203.0.113.6 panel.example\n");
  std::vector<uint32_t> found;
  ASSERT_EQ(os::ResolveIpv4("PANEL.example", &found), 0u);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(os::FormatIpv4(found[0]), "203.0.113.5");
  EXPECT_EQ(os::FormatIpv4(found[1]), "203.0.113.6");
  ASSERT_EQ(os::ResolveIpv4("panel.alias", &found), 0u);
  EXPECT_NE(os::ResolveIpv4("elsewhere.example", &found), 0u);  // DNS does not answer here
}

// The rows run in order on one machine, so each sees the changes before it. The identical second
// add fails, and the second delete finds nothing left. route PRINT must show Ethernet's default
// route with metric 25.
TEST_F(SimhostTest, ConsoleToolsExitLikeTheRealOnes) {
  struct Row {
    std::string command;
    uint32_t exit_code;
    std::string output_part;
  } rows[] = {
      {"route ADD 8.8.8.8 MASK 255.255.255.255 192.168.1.1 METRIC 1", 0, "OK!"},
      {"route ADD 8.8.8.8 MASK 255.255.255.255 192.168.1.1 METRIC 1", 1, "already exists"},
      {"route ADD 10.1.2.3 MASK 255.255.0.0 192.168.1.1 METRIC 1", 1, "(Destination & Mask) != Destination"},
      {"route ADD 1.2.3.4 MASK 255.255.255.255 172.16.0.1 METRIC 1", 1, "gateway does not lie"},
      {"route DELETE 8.8.8.8", 0, "OK!"},
      {"route DELETE 8.8.8.8", 1, "Element not found"},
      // Naming mask and gateway leaves the on-link route of the same network alone.
      {"route DELETE 192.168.1.0 MASK 255.255.255.0 192.168.1.1", 1, "Element not found"},
      {"route DELETE 192.168.1.0 MASK 255.255.0.0", 1, "Element not found"},
      {"route DELETE 192.168.1.0 MASK x", 1, "parameter is incorrect"},
      {"route PRINT", 0, "192.168.1.1    192.168.1.23     25"},
      {"netsh interface ip set address name=\"Wi-Fi 9\" source=static addr=1.1.1.1 mask=255.0.0.0", 1,
       "syntax is incorrect"},
      {"netsh interface ipv4 set interface interface=\"Ethernet\" metric=7", 0, ""},
      {"netsh interface ip add route 0.0.0.0/0 \"Ethernet\" 192.168.1.2 metric=3", 0, ""},
      {"netsh interface ip add route 0.0.0.0/0 \"Ethernet\" 192.168.1.2 metric=3", 1, "already exists"},
      {"netsh interface ip show config", 1, "The following command was not found: interface ip show config."},
      {"netsh advfirewall firewall delete rule name=\"Nope\"", 1, "No rules match"},
      {"ipconfig", 0,
       "Default Gateway . . . . . . . . . : 192.168.1.1\n                                       "
       "192.168.1.2\n"},
      {"ipconfig /flushdns", 0, "Successfully flushed the DNS Resolver Cache."},
      {"ipconfig /bogus", 1, "unrecognized"},
  };
  for (const auto& row : rows) {
    uint32_t code = 99;
    const std::string out = Tool(row.command, &code);
    EXPECT_EQ(code, row.exit_code) << row.command << "\n" << out;
    EXPECT_NE(out.find(row.output_part), std::string::npos) << row.command << "\n" << out;
  }
  // After the rows, setting the metric through netsh has turned Ethernet's automatic metric off,
  // and exactly one flushdns was counted.
  simhost::Machine m = Machine();
  EXPECT_FALSE(m.FindAdapter("Ethernet")->automatic_metric);
  EXPECT_EQ(m.dns_cache_flushes, 1u);
  EXPECT_EQ(m.routes.size(), 4u);  // the added default route stays, the host route went
}

// Two rules with the same name are stored as separate entries in order, the first keeping its
// comma-separated ports. A single delete by name removes both and reports the count.
TEST_F(SimhostTest, FirewallRulesArePartOfTheMachine) {
  uint32_t code = 99;
  Tool(
      "netsh advfirewall firewall add rule name=\"Share\" dir=in action=allow protocol=TCP "
      "localport=1080,8080 "
      "profile=private,domain remoteip=LocalSubnet",
      &code);
  EXPECT_EQ(code, 0u);
  Tool(
      "netsh advfirewall firewall add rule name=\"Share\" dir=in action=allow protocol=TCP localport=1 "
      "profile=private remoteip=LocalSubnet",
      &code);
  ASSERT_EQ(Machine().firewall_rules.size(), 2u);  // netsh keeps rules of the same name side by side
  EXPECT_EQ(Machine().firewall_rules[0].localport, "1080,8080");
  const std::string out = Tool("netsh advfirewall firewall delete rule name=\"Share\"", &code);
  EXPECT_EQ(code, 0u);
  EXPECT_NE(out.find("Deleted 2 rule(s)."), std::string::npos);
  EXPECT_TRUE(Machine().firewall_rules.empty());
}

}  // namespace
}  // namespace tavrel

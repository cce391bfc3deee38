// The tunnel takes over the default route and gives it back, judged by the routing table.
#include <gtest/gtest.h>

#include <sstream>

#include "engine/vpn/physical_gateway.h"
#include "engine/vpn/route_diagnostics.h"
#include "engine/vpn/tunnel_interface.h"
#include "engine/vpn/vpn_service.h"
#include "tests/support/simhost_fixture.h"
#include "tests/support/vpn_service_peer.h"
#include "tools/tavrelctl/commands.h"

namespace tavrel {
namespace {

using test::SimhostTest;
using Outcome = VpnService::StepOutcome;

// These are the exact command strings recorded by CommandHistory. The tests compare whole vectors
// of them, so the order and count of commands are checked, and any change in quoting or wording
// has to be mirrored here.
constexpr char kSetMetric[] = "netsh interface ipv4 set interface interface=\"Tavrel\" metric=1";
constexpr char kAddRoute[] = "netsh interface ip add route 0.0.0.0/0 \"Tavrel\" 10.0.85.1 metric=1";
constexpr char kSetAddress[] =
    "netsh interface ip set address name=\"Tavrel\" source=static addr=10.0.85.2 mask=255.255.255.0 "
    "gateway=none";

// SimhostTest supplies the simhost::Machine that Change edits and Describe prints. It also
// supplies the recorded commands and the log text. The peer sets the service's running flag
// directly.
class TunnelRouteTest : public SimhostTest {
 protected:
  // This is a substring search over the whole log, so it ignores line order and repetition.
  bool Logged(const std::string& part) const { return LogText().find(part) != std::string::npos; }

  // service_ must stay declared before peer_, because members are built in declaration order and
  // peer_ is handed service_ when it is constructed.
  VpnService service_;
  VpnServiceTestPeer peer_{service_};
};

TEST_F(TunnelRouteTest, FindTunnelIfIndexPrefersPlainNameThenSmallestNumber) {
  struct Row {
    std::vector<std::string> names;
    // A value of -1 maps to an expected index of 0, which is what FindTunnelIfIndex returns when
    // no adapter qualifies.
    int expected;  // position in names, -1 for none
  } rows[] = {
      {{"Tavrel 3", "Tavrel 2"}, 1},
      {{"Tavrel 3", "Tavrel", "Tavrel 2"}, 1},
      {{"Tavrel", "Tavrel 2", "Tavrel"}, 2},  // several plain names: the last listed
      {{"Tavrel VPN", "Tavrel2", "tavrel"}, -1},
  };
  for (const auto& row : rows) {
    // Each row starts from a fresh machine, so adapters added by earlier rows cannot win.
    ResetMachine();
    std::vector<uint32_t> indexes;
    for (const auto& name : row.names) indexes.push_back(AddTunnelAdapter(name));
    // AddTunnelAdapter returns the interface index the machine assigned, so the expected position
    // is turned into that row's real index.
    EXPECT_EQ(FindTunnelIfIndex(), row.expected < 0 ? 0u : indexes[row.expected]) << row.names.front();
  }
}

TEST_F(TunnelRouteTest, TunnelMetricWinsOnATieAndLosesByOne) {
  struct Row {
    uint32_t tunnel_route_metric;  // the tunnel interface's metric is 0, Ethernet's reported 25
    bool add_tunnel_route;
    bool wins;
  } rows[] = {{25, true, true}, {26, true, false}, {0, false, false}};
  for (const auto& row : rows) {
    ResetMachine();
    const uint32_t tunnel = AddTunnelAdapter();
    Change([&](simhost::Machine& m) {
      m.FindAdapter("Tavrel")->automatic_metric = false;
      if (row.add_tunnel_route)
        m.routes.push_back({"0.0.0.0", "0.0.0.0", "10.0.85.1", tunnel, row.tunnel_route_metric});
    });
    EXPECT_EQ(TunnelDefaultMetricWins(), row.wins) << row.tunnel_route_metric;
    EXPECT_EQ(TunnelDefaultListed(), row.add_tunnel_route);
  }
  // A failed forward-table read is reported as "not listed" rather than as an error.
  Change([](simhost::Machine& m) { m.forward_table_error = 5; });
  EXPECT_FALSE(TunnelDefaultListed());
}

TEST_F(TunnelRouteTest, TakeOverWinsOnTheTableMetricWithoutBestRouteLine) {
  const uint32_t tunnel = AddTunnelAdapter("Tavrel", true);
  peer_.SetRunning(true);
  EXPECT_EQ(service_.TakeOverDefaultRoute("Tavrel"), Outcome::kDone);
  // Only one command pair is issued, and no best-route line or warning is logged. The table-metric
  // check passed on the first try, so there was no retry and no best-route diagnostic.
  EXPECT_EQ(CommandHistory(), (std::vector<std::string>{kSetMetric, kAddRoute}));
  EXPECT_FALSE(Logged("diag: best_route"));
  EXPECT_FALSE(Logged("WARNING"));
  EXPECT_NE(
      Describe().find("route 0.0.0.0 mask 0.0.0.0 via 10.0.85.1 if " + std::to_string(tunnel) + " metric 1"),
      std::string::npos);
  EXPECT_TRUE(BestRouteViaTunnel());
}

TEST_F(TunnelRouteTest, TakeOverRetriesOnceThenFailsAgainstABetterPhysicalRoute) {
  // This flag keeps the physical route ahead of the tunnel whatever the commands do.
  ResetMachine({.physical_outranks_tunnel = true});
  AddTunnelAdapter("Tavrel", true);
  peer_.SetRunning(true);
  EXPECT_EQ(service_.TakeOverDefaultRoute("Tavrel"), Outcome::kFailed);
  // The pair is repeated exactly once, and after the second failed check the step reports kFailed
  // with no third attempt.
  EXPECT_EQ(CommandHistory(), (std::vector<std::string>{kSetMetric, kAddRoute, kSetMetric, kAddRoute}));
  const std::string log = LogText();
  EXPECT_NE(log.find("WARNING: default route missing/losing after first netsh add \xE2\x80\x94 retrying\n"),
            std::string::npos);
  const std::string best = "diag: best_route 1.0.0.1 via 192.168.1.1 if=2 metric=1\n";
  ASSERT_NE(log.find(best), std::string::npos);
  // Searching again after the first hit shows that the best-route line appears at least twice,
  // once for each failed check.
  EXPECT_NE(log.find(best, log.find(best) + 1), std::string::npos) << log;  // once per check
  EXPECT_TRUE(TunnelDefaultListed());
  // A failed takeover leaves its added route in the table. DropTunnelDefaultRoutes removes that
  // one route and reports the count.
  EXPECT_EQ(DropTunnelDefaultRoutes(), 1);
  EXPECT_FALSE(TunnelDefaultListed());
}

// Another VPN's two half routes are more specific than any default route: the tunnel's winning
// metric does not make it carry the traffic.
TEST_F(TunnelRouteTest, TakeOverFailsAgainstAnotherVpnsHalfRoutes) {
  Change([](simhost::Machine& m) {
    simhost::Adapter other;
    other.friendly_name = "OpenVPN TAP";
    other.type = simhost::kIfTypePropVirtual;
    other.up = true;
    other.ipv4 = {"10.8.0.2/24"};
    const uint32_t index = m.AddAdapter(other).if_index;
    for (const char* half : {"0.0.0.0", "128.0.0.0"}) m.routes.push_back({half, "128.0.0.0", "10.8.0.1", index, 1});
  });
  AddTunnelAdapter("Tavrel", true);
  peer_.SetRunning(true);
  EXPECT_EQ(service_.TakeOverDefaultRoute("Tavrel"), Outcome::kFailed);
  // The table-metric check alone still says the tunnel wins, but the best route goes through the
  // other adapter's gateway, and the takeover reports kFailed.
  EXPECT_TRUE(TunnelDefaultMetricWins());
  EXPECT_FALSE(BestRouteViaTunnel());
  EXPECT_TRUE(Logged("diag: best_route 1.0.0.1 via 10.8.0.1 if="));
}

TEST_F(TunnelRouteTest, EnableTunnelInterfaceNamesTheAdapterThatIsThere) {
  EnableTunnelInterface();
  // With no tunnel adapter on the machine, no enable command is issued at all.
  EXPECT_TRUE(CommandHistory().empty());
  AddTunnelAdapter("Tavrel 2");
  Change([](simhost::Machine& m) { m.FindAdapter("Tavrel 2")->up = false; });
  EnableTunnelInterface();
  // The enable command names the adapter that actually exists, "Tavrel 2", not the plain name. The
  // machine then reports it as up and listed.
  EXPECT_EQ(CommandHistory(),
            std::vector<std::string>{"netsh interface set interface name=\"Tavrel 2\" admin=ENABLED"});
  EXPECT_TRUE(Machine().FindAdapter("Tavrel 2")->up);
  EXPECT_TRUE(AdapterListed());
}

TEST_F(TunnelRouteTest, StepsStopWhenTheServiceStops) {
  AddTunnelAdapter("Tavrel", true);
  peer_.SetRunning(false);
  EXPECT_EQ(service_.TakeOverDefaultRoute("Tavrel"), Outcome::kStopped);
  EXPECT_EQ(service_.AssignTunnelAddress("Tavrel"), Outcome::kStopped);
  // Each step issues its commands once and then sees the stopped service: there are no retries,
  // and each returns kStopped.
  EXPECT_EQ(CommandHistory(), (std::vector<std::string>{kSetMetric, kAddRoute, kSetAddress}));
}

TEST_F(TunnelRouteTest, AssignTunnelAddressRetriesOnceThenFails) {
  peer_.SetRunning(true);
  AddTunnelAdapter("Tavrel 2");  // netsh is told "Tavrel", which the machine does not have
  EXPECT_EQ(service_.AssignTunnelAddress("Tavrel"), Outcome::kFailed);
  // The address never appears on the adapter netsh was told about, so the command is sent twice
  // and the step fails with an ERROR line.
  EXPECT_EQ(CommandHistory(), (std::vector<std::string>{kSetAddress, kSetAddress}));
  EXPECT_TRUE(Logged("ERROR: Tavrel adapter missing 10.0.85.2 after set address\n"));

  AddTunnelAdapter("Tavrel");
  EXPECT_EQ(service_.AssignTunnelAddress("Tavrel"), Outcome::kDone);
  EXPECT_TRUE(TunnelHasAddress());
  EXPECT_EQ(Machine().FindAdapter("Tavrel")->ipv4, std::vector<std::string>{"10.0.85.2/24"});
}

TEST_F(TunnelRouteTest, InterfaceNamesThatAreNotTunnelNamesNeverReachNetsh) {
  peer_.SetRunning(true);
  // The names include a quote, a pipe, a CR LF, and a name that is not a tunnel name. Each one is
  // rejected before any command is built, which is why the history stays empty.
  for (const std::string name : {"Tavrel\" & calc & \"", "Tavrel 2|x", "Ethernet", "Tavrel\r\nipconfig"}) {
    EXPECT_EQ(service_.AssignTunnelAddress(name), Outcome::kFailed);
    EXPECT_EQ(service_.TakeOverDefaultRoute(name), Outcome::kFailed);
  }
  EXPECT_TRUE(CommandHistory().empty());
}

TEST_F(TunnelRouteTest, DiagnosticsBlockOnAMachineWithoutTunnel) {
  LogConnectDiagnostics("", "");
  // With an empty gateway and server, physical_gateway prints "(empty)" and no server_bypass line
  // appears. The order of the lines is fixed, from the adapter checks down to the route count.
  EXPECT_EQ(LogText(),
            "=== connect diagnostics begin ===\n"
            "diag: adapter_listed=no\n"
            "diag: adapter_ip_10.0.85.2=no\n"
            "diag: default_listed_Tavrel=no\n"
            "diag: default_metric_wins=no\n"
            "diag: best_route 1.0.0.1 via 192.168.1.1 if=2 metric=25\n"
            "diag: best_route_via_Tavrel=no\n"
            "diag: ipv6_default_present=no\n"
            "diag: physical_gateway=(empty)\n"
            "diag: IPv4 default via 192.168.1.1 if=2 metric=25\n"
            "diag: IPv4 default route count=1\n"
            "=== connect diagnostics end ===\n");
}

TEST_F(TunnelRouteTest, DiagnosticsBlockWithTheTunnelInPlace) {
  ResetMachine({.tunnel_route = true, .ipv6_default = true});
  LogConnectDiagnostics("192.168.1.1", "203.0.113.9");
  // With the tunnel route present, both IPv4 defaults are listed, tunnel first, and the count is
  // 2. The server bypass line appears because a server was given.
  EXPECT_EQ(LogText(),
            "=== connect diagnostics begin ===\n"
            "diag: adapter_listed=yes\n"
            "diag: adapter_ip_10.0.85.2=yes\n"
            "diag: default_listed_Tavrel=yes\n"
            "diag: default_metric_wins=yes\n"
            "diag: best_route 1.0.0.1 via 10.0.85.1 if=4 metric=2\n"
            "diag: best_route_via_Tavrel=yes\n"
            "diag: ipv6_default_present=yes\n"
            "diag: physical_gateway=192.168.1.1\n"
            "diag: server_bypass_ip=203.0.113.9\n"
            "diag: IPv4 default via 10.0.85.1 if=4 metric=2\n"
            "diag: IPv4 default via 192.168.1.1 if=2 metric=25\n"
            "diag: IPv4 default route count=2\n"
            "=== connect diagnostics end ===\n");
}

TEST_F(TunnelRouteTest, DiagnosticsReportTableFailures) {
  Change([](simhost::Machine& m) { m.routes.clear(); });
  LogConnectDiagnostics("", "");
  // Clearing the routes makes the best-route lookup and the table size query fail. Each failure
  // becomes a single line, and the block still reaches its end marker.
  EXPECT_TRUE(Logged("diag: GetBestRoute(1.0.0.1) failed err=1232 (ignored if table metric wins)\n"));
  EXPECT_TRUE(Logged("diag: physical_gateway=(empty)\ndiag: GetIpForwardTable size failed\n=== connect"));
  ResetMachine();
  // A table read error, unlike a failed size query, yields "GetIpForwardTable failed".
  Change([](simhost::Machine& m) { m.forward_table_error = 8; });
  LogConnectDiagnostics("", "");
  EXPECT_TRUE(Logged("diag: physical_gateway=(empty)\ndiag: GetIpForwardTable failed\n=== connect"));
}

TEST_F(TunnelRouteTest, DisconnectDropsTunnelRoutesAndAddressOnly) {
  EXPECT_EQ(DropTunnelDefaultRoutes(), 0);
  EXPECT_FALSE(ClearTunnelAddress());
  // On a clean machine nothing is dropped or cleared and nothing is logged; lines are written only
  // when something changed.
  EXPECT_EQ(LogText(), "");

  ResetMachine({.tunnel_route = true});
  EXPECT_EQ(DropTunnelDefaultRoutes(), 1);
  EXPECT_TRUE(ClearTunnelAddress());
  // The second clear reports false because the address is already gone.
  EXPECT_FALSE(ClearTunnelAddress());
  EXPECT_EQ(LogText(),
            "fast-disconnect: dropped 1 Tavrel default route(s)\n"
            "fast-disconnect: cleared Tavrel address 10.0.85.2\n");
  // The fingerprint is the physical gateway and its interface index joined by "|". It is
  // unchanged, so the disconnect left the physical default route alone.
  EXPECT_EQ(PhysicalUplinkFingerprint(), "192.168.1.1|2");
}

TEST_F(TunnelRouteTest, FingerprintIgnoresTheTunnelRoute) {
  EXPECT_EQ(PhysicalUplinkFingerprint(), "192.168.1.1|2");
  ResetMachine({.tunnel_route = true, .no_default_route = true});
  // When the only default route is the tunnel's, the fingerprint is empty, because tunnel routes
  // are never counted.
  EXPECT_EQ(PhysicalUplinkFingerprint(), "");
  EXPECT_TRUE(CommandHistory().empty());  // no console fallback
}

TEST_F(TunnelRouteTest, TavrelctlRestoresWhatADeadTunnelLeftBehind) {
  // This snapshot of the machine without leftovers is the target that the restore must reach.
  const std::string clean = Describe();
  ResetMachine({.tunnel_route = true});
  Change([](simhost::Machine& m) {
    for (const char* host : {"203.0.113.9", "8.8.8.8", "1.1.1.1"})
      m.routes.push_back({host, "255.255.255.255", "192.168.1.1", 2, 1});
    // The single-host routes through the physical gateway and the firewall rule are the leftovers
    // to undo, while the /24 route is expected to survive the restore.
    m.routes.push_back({"198.51.100.0", "255.255.255.0", "192.168.1.1", 2, 1});  // a subnet route stays
    m.firewall_rules.push_back(
        {"Tavrel Proxy Sharing", "in", "allow", "TCP", "1080", "private", "LocalSubnet"});
  });
  std::ostringstream out, err;
  // An argument that is not an address does not make the command fail. The output reports the
  // dropped route count and whether the address was cleared.
  EXPECT_EQ(ctl::Dispatch({"network", "restore", "203.0.113.9", "not-an-address"}, out, err), ctl::kExitOk);
  EXPECT_EQ(out.str(), "tunnel default routes dropped: 1\ntunnel address cleared: yes\n");
  simhost::Machine m = Machine();
  EXPECT_TRUE(m.firewall_rules.empty());
  // Exactly one subnet route must remain. It is erased from the copy so that the comparison can
  // use the clean snapshot.
  ASSERT_EQ(std::erase_if(m.routes, [](const simhost::Route4& r) { return r.destination == "198.51.100.0"; }),
            1u);
  m.adapters.pop_back();  // the tunnel adapter itself stays
  m.devices.pop_back();
  // The tunnel adapter, its device and the index counter are rolled back in the copy, because
  // restore keeps the adapter. With that done, the rest must match the clean machine exactly.
  m.next_if_index--;
  EXPECT_EQ(simhost::Describe(m), clean);
}

}  // namespace
}  // namespace tavrel

// Bypass routes through the physical gateway, the proxy-sharing rule, and what the machine keeps
// of them after the clean-up.
#include <gtest/gtest.h>

#include "engine/protection/proxy_sharing.h"
#include "engine/vpn/physical_gateway.h"
#include "engine/vpn/tunnel_interface.h"
#include "engine/vpn/vpn_service.h"
#include "tests/support/simhost_fixture.h"
#include "tests/support/vpn_service_peer.h"

namespace tavrel {
namespace {

using test::SimhostTest;

// Each test gets a fresh VpnService on the simulated machine, plus the peer that reaches its
// private members; Logged searches the log text and HasRoute the machine description.
class BypassTest : public SimhostTest {
 protected:
  bool Logged(const std::string& part) const { return LogText().find(part) != std::string::npos; }
  bool HasRoute(const std::string& line) const { return Describe().find(line) != std::string::npos; }

  VpnService service_;
  VpnServiceTestPeer peer_{service_};
};

TEST_F(BypassTest, PhysicalGatewayIgnoresTheTunnelAndTakesTheFirstOfEqualRoutes) {
  struct Row {
    simhost::TypicalOptions machine;
    std::string gateway;
  } rows[] = {
      {{}, "192.168.1.1"},
      {{.tunnel_route = true}, "192.168.1.1"},
      {{.two_default_routes = true}, "10.0.0.1"},  // sorted ahead of 192.168.1.1 at the same metric
      {{.no_default_route = true}, ""},
  };
  for (const auto& row : rows) {
    ResetMachine(row.machine);
    // No row logs a fallback line, and a machine without any default route gives an empty gateway.
    EXPECT_EQ(DetectPhysicalGateway(), row.gateway);
    EXPECT_FALSE(Logged("fallback"));
  }
}

TEST_F(BypassTest, PhysicalGatewayFallsBackToIpconfig) {
  // A nonzero forward-table error makes detection run ipconfig and take its gateway, which is
  // logged as the fallback; the uplink fingerprint has no table to read and comes back empty.
  Change([](simhost::Machine& m) { m.forward_table_error = 8; });
  EXPECT_EQ(DetectPhysicalGateway(), "192.168.1.1");
  EXPECT_EQ(LogText(), "diag: gateway from ipconfig fallback=192.168.1.1\n");
  EXPECT_EQ(CommandHistory(), std::vector<std::string>{"ipconfig"});
  EXPECT_EQ(PhysicalUplinkFingerprint(), "");
}

TEST_F(BypassTest, IpconfigFallbackNeverTakesTheTunnelGateway) {
  // Only the tunnel has a default route here, and its gateway is not accepted, so ipconfig is run
  // and the result is empty.
  ResetMachine({.tunnel_route = true, .no_default_route = true});
  EXPECT_EQ(DetectPhysicalGateway(), "");
  EXPECT_EQ(CommandHistory(), std::vector<std::string>{"ipconfig"});
  Change([](simhost::Machine& m) {  // an uplink that ipconfig lists after the tunnel adapter
    simhost::Adapter usb;
    usb.friendly_name = "Ethernet 2";
    usb.up = true;
    usb.ipv4 = {"172.16.5.2/24"};
    const uint32_t index = m.AddAdapter(usb).if_index;
    m.routes.push_back({"0.0.0.0", "0.0.0.0", "172.16.5.1", index, 0});
    m.forward_table_error = 8;
  });
  EXPECT_EQ(DetectPhysicalGateway(), "172.16.5.1");
  EXPECT_EQ(LogText(), "diag: gateway from ipconfig fallback=172.16.5.1\n");
}

TEST_F(BypassTest, ServerBypassRoutesServerAndBothDnsServers) {
  service_.AddServerBypass("203.0.113.9", "192.168.1.1");
  EXPECT_EQ(peer_.server_ip(), "203.0.113.9");
  EXPECT_EQ(CommandHistory(), (std::vector<std::string>{
                                  "route DELETE 203.0.113.9",
                                  "route ADD 203.0.113.9 MASK 255.255.255.255 192.168.1.1 METRIC 1",
                                  "route DELETE 8.8.8.8",
                                  "route DELETE 1.1.1.1",
                                  "route ADD 8.8.8.8 MASK 255.255.255.255 192.168.1.1 METRIC 1",
                                  "route ADD 1.1.1.1 MASK 255.255.255.255 192.168.1.1 METRIC 1",
                              }));
  for (const char* host : {"203.0.113.9", "8.8.8.8", "1.1.1.1"})
    EXPECT_TRUE(
        HasRoute(std::string("route ") + host + " mask 255.255.255.255 via 192.168.1.1 if 2 metric 1"))
        << host;
}

TEST_F(BypassTest, HostBypassByEntryKind) {
  // panel.example has two addresses, one listed twice, and the second name resolves to the
  // server's own address.
  WriteHostsFile(
      "198.51.100.7 panel.example\n198.51.100.8 panel.example\n198.51.100.7 panel.example\n"
      "203.0.113.9 same-as-server.example\n");
  service_.AddServerBypass("203.0.113.9", "192.168.1.1");
  const size_t server_commands = CommandHistory().size();
  for (const char* entry : {"domain:panel.example", "panel.example", "full:same-as-server.example",
                            "geosite:cn", "2001:db8::1", "", "domain:unknown.example", "192.0.2.44"})
    service_.AddHostBypass(entry);
  EXPECT_EQ(LogText(),
            "bypass: panel.example -> 198.51.100.7\n"
            "bypass: panel.example -> 198.51.100.8\n"
            "bypass: no host route possible for 'geosite:cn'\n"
            "bypass: no host route possible for '2001:db8::1'\n"
            "bypass: could not resolve 'unknown.example'\n"
            "bypass: 192.0.2.44 -> 192.0.2.44\n");
  EXPECT_EQ(peer_.bypass_hosts(), (std::vector<std::string>{"198.51.100.7", "198.51.100.8", "192.0.2.44"}));
  EXPECT_EQ(peer_.physical_gateway(), "192.168.1.1");  // detected once, then kept
  const std::vector<std::string> history = CommandHistory();
  // Only the commands after the server's are compared; each new host gets DELETE then ADD through
  // the gateway.
  EXPECT_EQ(
      std::vector<std::string>(history.begin() + server_commands, history.end()),
      (std::vector<std::string>{
          "route DELETE 198.51.100.7", "route ADD 198.51.100.7 MASK 255.255.255.255 192.168.1.1 METRIC 1",
          "route DELETE 198.51.100.8", "route ADD 198.51.100.8 MASK 255.255.255.255 192.168.1.1 METRIC 1",
          "route DELETE 192.0.2.44", "route ADD 192.0.2.44 MASK 255.255.255.255 192.168.1.1 METRIC 1"}));
}

TEST_F(BypassTest, HostBypassWithoutGatewayAddsNothing) {
  ResetMachine({.no_default_route = true});
  // Without a default route the gateway lookup ends in ipconfig, which finds nothing, so no route
  // is added and no host is recorded.
  service_.AddHostBypass("192.0.2.44");
  EXPECT_EQ(LogText(), "bypass: no physical gateway, skipping routes for '192.0.2.44'\n");
  EXPECT_EQ(CommandHistory(), std::vector<std::string>{"ipconfig"});
  EXPECT_TRUE(peer_.bypass_hosts().empty());
}

TEST_F(BypassTest, LanBypassRoutesFollowTheMaskTable) {
  peer_.SetBypassSubnets({"192.168.0.0/16", "10.1.2.3", "10.0.0.0/abc", "fd00::/8", "172.16.0.0/12"});
  testing::internal::CaptureStderr();
  service_.AddLanBypassRoutes();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("VPN Service: skipping malformed bypass subnet: 10.0.0.0/abc\n"), std::string::npos);
  EXPECT_NE(err.find("VPN Service: skipping non-IPv4 bypass subnet: fd00::/8\n"), std::string::npos);
  EXPECT_NE(err.find("VPN Service: Adding LAN bypass route: route ADD 192.168.0.0 MASK 255.255.0.0 "
                     "192.168.1.1 METRIC 1\n"),
            std::string::npos);
  // Each route is deleted by network, mask and gateway before it is added.
  EXPECT_EQ(CommandHistory(), (std::vector<std::string>{
                                  "route DELETE 192.168.0.0 MASK 255.255.0.0 192.168.1.1",
                                  "route ADD 192.168.0.0 MASK 255.255.0.0 192.168.1.1 METRIC 1",
                                  "route DELETE 10.1.2.3 MASK 255.255.255.255 192.168.1.1",
                                  "route ADD 10.1.2.3 MASK 255.255.255.255 192.168.1.1 METRIC 1",
                                  "route DELETE 172.16.0.0 MASK 255.240.0.0 192.168.1.1",
                                  "route ADD 172.16.0.0 MASK 255.240.0.0 192.168.1.1 METRIC 1",
                              }));
}

// A subnet the machine is attached to needs no route: deleting by network alone would take the
// LAN's on-link route with it, and a route through the router would hairpin the LAN.
TEST_F(BypassTest, SubnetsAlreadyOnLinkAreLeftAlone) {
  peer_.SetBypassSubnets({"192.168.1.0/24", "192.168.1.128/25", "192.168.0.0/16"});
  const std::string on_link = "route 192.168.1.0 mask 255.255.255.0 via 0.0.0.0 if 2";
  ASSERT_TRUE(HasRoute(on_link));
  testing::internal::CaptureStderr();
  service_.AddLanBypassRoutes();
  const std::string err = testing::internal::GetCapturedStderr();
  for (const char* skipped : {"192.168.1.0/24\n", "192.168.1.128/25\n"})
    EXPECT_NE(err.find(std::string("VPN Service: skipping bypass subnet already on-link: ") + skipped),
              std::string::npos)
        << err;
  EXPECT_EQ(CommandHistory(), (std::vector<std::string>{
                                  "route DELETE 192.168.0.0 MASK 255.255.0.0 192.168.1.1",
                                  "route ADD 192.168.0.0 MASK 255.255.0.0 192.168.1.1 METRIC 1",
                              }));
  // The on-link route survives and no copy of it through the router appears.
  EXPECT_TRUE(HasRoute(on_link)) << Describe();
  EXPECT_FALSE(HasRoute("route 192.168.1.0 mask 255.255.255.0 via 192.168.1.1")) << Describe();
}

TEST_F(BypassTest, ConfigurationTextWithShellMetacharactersNeverReachesACommand) {
  WriteHostsFile("198.51.100.7 safe.example\n");
  const std::vector<std::string> evil = {
      "domain:safe.example&calc",
      "full:a|b",
      "1.2.3.4&calc",
      "1.2.3.4\nroute DELETE 0.0.0.0",
      "x<y",
      "x>y",
      "^1.2.3.4",
      "%COMSPEC%",
      "\"1.2.3.4\"",
      "a\rb",
  };
  // Every host entry here carries a shell metacharacter, so none is routed or recorded.
  for (const auto& e : evil) service_.AddHostBypass(e);
  std::vector<std::string> subnets;
  for (const auto& e : evil) subnets.push_back(e + "/24");
  subnets.push_back("10.0.0.0/8&calc");  // the prefix is read as a number; the rest never travels
  peer_.SetBypassSubnets(subnets);
  service_.AddLanBypassRoutes();
  // A server address or gateway that is not a plain IPv4 literal makes AddServerBypass issue no
  // command and leave server_ip empty.
  service_.AddServerBypass("1.2.3.4&calc", "192.168.1.1");
  service_.AddServerBypass("203.0.113.9", "192.168.1.1|x");

  const std::vector<std::string> history = CommandHistory();
  for (const auto& command : history)
    EXPECT_EQ(command.find_first_of("&|<>^%\"\r"), std::string::npos) << command;
  EXPECT_EQ(history, (std::vector<std::string>{"route DELETE 10.0.0.0 MASK 255.0.0.0 192.168.1.1",
                                               "route ADD 10.0.0.0 MASK 255.0.0.0 192.168.1.1 METRIC 1"}));
  EXPECT_TRUE(peer_.bypass_hosts().empty());
  EXPECT_EQ(peer_.server_ip(), "");
}

TEST_F(BypassTest, ProxySharingRuleOpensListedPortsAndReplacesAnOldOne) {
  const std::string remove = "netsh advfirewall firewall delete rule name=\"Tavrel Proxy Sharing\"";
  const std::string add =
      "netsh advfirewall firewall add rule name=\"Tavrel Proxy Sharing\" dir=in action=allow protocol=TCP "
      "localport=1080,8080 profile=private,domain remoteip=LocalSubnet";
  // The rule is deleted by name before each add, so a second call leaves one rule, not two; the
  // ports are joined with commas.
  peer_.SetShareProxyPorts({1080, 8080});
  service_.OpenProxySharing();
  service_.OpenProxySharing();  // a second connection while the first one's rule is still there
  EXPECT_EQ(CommandHistory(), (std::vector<std::string>{remove, add, remove, add}));
  EXPECT_EQ(LogText(),
            "proxy-share: opening firewall for ports 1080,8080\n"
            "proxy-share: opening firewall for ports 1080,8080\n");
  const simhost::Machine m = Machine();
  ASSERT_EQ(m.firewall_rules.size(), 1u);
  EXPECT_EQ(m.firewall_rules[0].localport, "1080,8080");
  EXPECT_EQ(m.firewall_rules[0].profile, "private,domain");
  EXPECT_EQ(m.firewall_rules[0].remoteip, "LocalSubnet");

  peer_.SetShareProxyPorts({});  // a leftover of a crashed run goes even without ports
  service_.OpenProxySharing();
  EXPECT_TRUE(Machine().firewall_rules.empty());
  EXPECT_EQ(CommandHistory().back(), remove);
  // Without ports only the delete runs, making five commands in all.
  EXPECT_EQ(CommandHistory().size(), 5u);
}

TEST_F(BypassTest, CleanupLeavesOnlyTheSubnetRoutes) {
  WriteHostsFile("198.51.100.7 panel.example\n");
  AddTunnelAdapter("Tavrel");
  const std::string before = Describe();
  peer_.SetRunning(true);
  peer_.SetBypassSubnets({"192.168.50.0/24"});
  peer_.SetShareProxyPorts({1080});
  ASSERT_EQ(service_.AssignTunnelAddress("Tavrel"), VpnService::StepOutcome::kDone);
  service_.AddServerBypass("203.0.113.9", DetectPhysicalGateway());
  service_.AddHostBypass("domain:panel.example");
  service_.AddLanBypassRoutes();
  service_.OpenProxySharing();
  // Builds the changes of a full session: the tunnel address, server and host routes, the LAN
  // route, the sharing rule and the default-route takeover.
  ASSERT_EQ(service_.TakeOverDefaultRoute("Tavrel"), VpnService::StepOutcome::kDone);

  std::vector<std::string> hosts = peer_.bypass_hosts();
  hosts.insert(hosts.end(), {peer_.server_ip(), "8.8.8.8", "1.1.1.1"});
  // Clean-up deletes every recorded host route plus the server and both DNS hosts, drops the
  // single tunnel default route, clears the address and removes the sharing rule, while the LAN
  // subnet route stays.
  DeleteHostRoutes(hosts);
  EXPECT_EQ(DropTunnelDefaultRoutes(), 1);
  EXPECT_TRUE(ClearTunnelAddress());
  DeleteProxySharingRule();

  simhost::Machine after = Machine();
  const uint32_t tunnel = after.FindAdapter("Tavrel")->if_index;
  EXPECT_EQ(
      std::erase_if(after.routes, [](const simhost::Route4& r) { return r.destination == "192.168.50.0"; }),
      1u);
  // netsh leaves the tunnel interface's metric at 1, as Windows keeps it; nothing else differs.
  EXPECT_FALSE(after.FindAdapter("Tavrel")->automatic_metric);
  after.FindAdapter("Tavrel")->automatic_metric = true;
  after.FindAdapter("Tavrel")->interface_metric = 0;
  EXPECT_EQ(simhost::Describe(after), before) << "tunnel if " << tunnel;
}

}  // namespace
}  // namespace tavrel

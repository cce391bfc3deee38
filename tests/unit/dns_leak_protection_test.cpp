// DNS leak protection on a machine with every kind of adapter: what it changes, what it saves,
// and that the restore puts the machine back.
#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "engine/protection/dns_restore.h"
#include "engine/vpn/vpn_service.h"
#include "os/linux/simhost/dns_query.h"
#include "tests/support/simhost_fixture.h"
#include "tests/support/vpn_service_peer.h"

namespace tavrel {
namespace {

const std::string kBuero = "B\xC3\xBCro LAN";  // "Büro LAN": reaches netsh unaltered
// The name holds a quote and &, so the command builder must refuse it; the tests check that its
// payload never reaches a command line.
const std::string kUnsafe = "LAN\" & ipconfig /flushdns & \"";

// Beside the fixture's own adapters, adds a static adapter kBuero with two DNS servers, a manual
// metric of 30 and those servers in its registry NameServer value. Also adds a DHCP adapter with
// the unsafe name. The log is then cleared so each test sees only its own lines.
class DnsLeakProtectionTest : public test::SimhostTest {
 protected:
  void SetUp() override {
    SimhostTest::SetUp();
    tunnel_index_ = AddTunnelAdapter("Tavrel", true);
    Change([](simhost::Machine& m) {
      simhost::Adapter buero;
      buero.friendly_name = kBuero;
      buero.up = true;
      buero.ipv4 = {"10.1.1.20/24"};
      buero.dns_servers = {"10.1.1.53", "10.1.1.54"};
      buero.automatic_metric = false;
      buero.interface_metric = 30;
      const std::string guid = m.AddAdapter(buero).interface_guid;
      m.EnsureKey(std::string(simhost::kTcpipInterfacesKey) + "\\" + guid).values["NameServer"] =
          simhost::RegistryValue{1, "10.1.1.53,10.1.1.54", 0};
      simhost::Adapter unsafe;
      unsafe.friendly_name = kUnsafe;
      unsafe.up = true;
      unsafe.dhcp = true;
      unsafe.dns_servers = unsafe.dhcp_dns_servers = {"192.168.7.1"};
      m.AddAdapter(unsafe);
    });
    ClearLog();
  }
  void TearDown() override {
    service_.RestoreDnsSettings();  // the guard and the resolver policy are process-wide
    SimhostTest::TearDown();
  }

  // The machine without the flush counts and the tunnel adapter's DNS, which no restore touches.
  std::string State() const {
    // Keeps each line of Describe except the flush counters, the tunnel's dns lines and any line
    // containing the tunnel's GUID, which drops its registry key lines too.
    std::istringstream in(Describe());
    std::string kept;
    const std::string tunnel_dns = "adapter " + std::to_string(tunnel_index_) + " dns";
    const std::string tunnel_guid = Machine().FindAdapterByIndex(tunnel_index_)->interface_guid;
    for (std::string line; std::getline(in, line);)
      if (!line.starts_with("dns-cache flushes") && !line.starts_with(tunnel_dns) &&
          line.find(tunnel_guid) == std::string::npos)
        kept += line + "\n";
    return kept;
  }
  simhost::Adapter Adapter(const std::string& name) const { return *Machine().FindAdapter(name); }
  // Counts occurrences of log_line; each new search starts one past the last match, so overlapping
  // matches count too.
  size_t Count(const std::string& log_line) const {
    size_t n = 0;
    const std::string log = LogText();
    for (size_t at = log.find(log_line); at != std::string::npos; at = log.find(log_line, at + 1)) ++n;
    return n;
  }

  VpnService service_;
  // Gives the tests access to the service's saved settings and its configured OS DNS servers.
  VpnServiceTestPeer peer_{service_};
  uint32_t tunnel_index_ = 0;
};

using Strings = std::vector<std::string>;

TEST_F(DnsLeakProtectionTest, ApplyNeutralisesPhysicalAdaptersAndRestorePutsThemBack) {
  const std::string before = State();
  service_.ApplyDnsLeakProtection("Tavrel");

  for (const auto& name : {std::string("Ethernet"), kBuero}) {
    EXPECT_EQ(Adapter(name).dns_servers, Strings{"127.0.0.1"}) << name;
    EXPECT_FALSE(Adapter(name).automatic_metric);
    EXPECT_EQ(Adapter(name).interface_metric, 5000u);
  }
  EXPECT_EQ(Adapter("Wi-Fi").dns_servers, Strings{});
  EXPECT_TRUE(Adapter("Wi-Fi").automatic_metric);
  EXPECT_EQ(Adapter(kUnsafe).dns_servers, Strings{"192.168.7.1"});
  EXPECT_EQ(Adapter("Tavrel").dns_servers, (Strings{"9.9.9.9", "149.112.112.112"}));
  // Only the two neutralised adapters are saved for restore.
  EXPECT_EQ(peer_.saved_dns_settings().size(), 2u);
  EXPECT_EQ(Count("dns-leak: skipped adapter with unsafe name\n"), 1u);
  for (const auto& line : CommandHistory()) EXPECT_EQ(line.find("ipconfig /flushdns &"), std::string::npos);
  EXPECT_EQ(Machine().wfp.objects.filters.size(), 8u);
  std::string error;
  EXPECT_EQ(simhost::DnsQueryVerdict(Machine(), {false, "", "9.9.9.9"}, &error),
            "blocked by \"Tavrel DNS leak guard\" on Ethernet");
  EXPECT_NE(Describe().find("DisableSmartNameResolution = 1"), std::string::npos);
  const std::string log = LogText();
  EXPECT_NE(log.find("dns-leak: neutralized DNS on " + kBuero + " (2 v4 server(s) saved)\n"),
            std::string::npos);
  EXPECT_TRUE(log.ends_with("dns-leak: Tavrel OS DNS set to 9.9.9.9 / 149.112.112.112\n")) << log;

  service_.RestoreDnsSettings();
  EXPECT_EQ(State(), before);
  EXPECT_TRUE(peer_.saved_dns_settings().empty());
  EXPECT_EQ(simhost::DnsQueryVerdict(Machine(), {false, "Ethernet", "9.9.9.9"}, &error),
            "allowed via Ethernet");
  EXPECT_NE(LogText().find("dns-leak: restored DNS on " + kBuero + "\n"), std::string::npos);
}

TEST_F(DnsLeakProtectionTest, ASecondApplySavesTheRealSettingsNotTheDeadEnd) {
  service_.ApplyDnsLeakProtection("Tavrel");
  service_.ApplyDnsLeakProtection("Tavrel");
  const auto& saved = peer_.saved_dns_settings();
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved[0].name, "Ethernet");
  EXPECT_TRUE(saved[0].dhcp_enabled);
  EXPECT_EQ(saved[0].ipv4_servers, Strings{"192.168.1.1"});
  EXPECT_TRUE(saved[0].metric_saved && saved[0].automatic_metric);
  EXPECT_EQ(saved[1].name, kBuero);
  EXPECT_FALSE(saved[1].dhcp_enabled);
  EXPECT_EQ(saved[1].ipv4_servers, (Strings{"10.1.1.53", "10.1.1.54"}));
  EXPECT_EQ(saved[1].metric, 30u);
  EXPECT_FALSE(saved[1].automatic_metric);
  EXPECT_EQ(Machine().wfp.objects.filters.size(), 8u);
}

// What DHCP offers and what was set by hand differ: the restore brings back what was in effect.
TEST_F(DnsLeakProtectionTest, ServersSetByHandOnADhcpAdapterComeBackAndTheMetricFollowsTheLuid) {
  Change([](simhost::Machine& m) {
    simhost::Adapter* eth = m.FindAdapter("Ethernet");
    eth->dns_servers = {"192.168.1.53"};  // a home filter, set by hand
    m.EnsureKey(std::string(simhost::kTcpipInterfacesKey) + "\\" + eth->interface_guid).values["NameServer"] =
        simhost::RegistryValue{1, "192.168.1.53", 0};
  });
  service_.ApplyDnsLeakProtection("Tavrel");
  EXPECT_EQ(Adapter("Ethernet").dns_servers, Strings{"127.0.0.1"});
  // Re-plugged while the tunnel was up: the same interface under a new index.
  Change([](simhost::Machine& m) { m.FindAdapter(kBuero)->if_index = m.next_if_index++; });
  // The static adapter now has a different index, yet its manual metric of 30 comes back, so the
  // restore finds it by LUID and not by index.
  service_.RestoreDnsSettings();
  EXPECT_EQ(Adapter("Ethernet").dns_servers, Strings{"192.168.1.53"});
  EXPECT_TRUE(Adapter("Ethernet").automatic_metric);
  // The hand-set server is written back to the registry NameServer value as well as to the
  // adapter.
  EXPECT_NE(State().find("NameServer = \"192.168.1.53\""), std::string::npos) << State();
  EXPECT_EQ(Adapter(kBuero).dns_servers, (Strings{"10.1.1.53", "10.1.1.54"}));
  EXPECT_FALSE(Adapter(kBuero).automatic_metric);
  EXPECT_EQ(Adapter(kBuero).interface_metric, 30u);
}

// Covers a static adapter with no IPv4 servers: apply saves zero servers and clears its IPv6 DNS.
// Restore then issues a dhcp command for IPv4 and leaves the IPv6 list empty.
TEST_F(DnsLeakProtectionTest, AStaticAdapterWithoutServersGoesBackToDhcpAndLosesItsIpv6Dns) {
  Change([](simhost::Machine& m) {
    m.FindAdapter(kBuero)->dns_servers.clear();
    m.FindAdapter(kBuero)->dns_servers6 = {"fd00::53"};
  });
  service_.ApplyDnsLeakProtection("Tavrel");
  EXPECT_TRUE(Adapter(kBuero).dns_servers6.empty());
  EXPECT_NE(LogText().find("dns-leak: neutralized DNS on " + kBuero + " (0 v4 server(s) saved)\n"),
            std::string::npos);
  service_.RestoreDnsSettings();
  const Strings history = CommandHistory();
  EXPECT_NE(
      std::find(history.begin(), history.end(), "netsh interface ipv4 set dns name=\"" + kBuero + "\" dhcp"),
      history.end());
  EXPECT_TRUE(Adapter(kBuero).dns_servers.empty());
  EXPECT_TRUE(Adapter(kBuero).dns_servers6.empty());
}

TEST_F(DnsLeakProtectionTest, TheTunnelGetsAtMostThreeServers) {
  struct Row {
    Strings configured;
    Strings on_tunnel;
    std::string last_line;
  } rows[] = {
      {{"10.8.0.1", "10.8.0.2", "10.8.0.3", "10.8.0.4"},
       {"10.8.0.1", "10.8.0.2", "10.8.0.3"},
       "dns-leak: Tavrel OS DNS set to 10.8.0.1 / 10.8.0.2\n"},
      {{"10.8.0.1"}, {"10.8.0.1"}, "dns-leak: Tavrel OS DNS set to 10.8.0.1\n"},
      {{}, {"9.9.9.9", "149.112.112.112"}, "dns-leak: Tavrel OS DNS set to 9.9.9.9 / 149.112.112.112\n"},
  };
  for (const auto& row : rows) {
    ClearLog();
    peer_.SetOsDnsServers(row.configured);
    service_.ApplyDnsLeakProtection("Tavrel");
    EXPECT_EQ(Adapter("Tavrel").dns_servers, row.on_tunnel);
    EXPECT_TRUE(LogText().ends_with(row.last_line)) << LogText();
  }
}

// Without the tunnel adapter there is no LUID, so a warning is logged and no filter is installed.
TEST_F(DnsLeakProtectionTest, WithoutTheTunnelAdapterTheGuardIsSkipped) {
  Change([](simhost::Machine& m) {
    std::erase_if(m.adapters, [](auto& a) { return a.friendly_name == "Tavrel"; });
  });
  service_.ApplyDnsLeakProtection("Tavrel");
  EXPECT_NE(LogText().find("dns-leak: WARNING Tavrel LUID missing \xE2\x80\x94 WFP DNS guard skipped\n"),
            std::string::npos);
  EXPECT_TRUE(Machine().wfp.objects.filters.empty());
}

// With no adapters the enumeration's size query fails, yet apply carries on and still sets the
// tunnel's DNS as its last step.
TEST_F(DnsLeakProtectionTest, AnUnreadableAdapterListStillSetsTheTunnel) {
  Change([](simhost::Machine& m) { m.adapters.clear(); });
  service_.ApplyDnsLeakProtection("Tavrel");
  const std::string log = LogText();
  EXPECT_NE(log.find("dns-leak: GetAdaptersAddresses size failed\n"), std::string::npos);
  EXPECT_NE(log.find("dns-leak: WARNING Tavrel LUID missing"), std::string::npos);
  EXPECT_TRUE(log.ends_with("dns-leak: Tavrel OS DNS set to 9.9.9.9 / 149.112.112.112\n"));
}

TEST_F(DnsLeakProtectionTest, EveryApplyAndRestoreFlushesTheCacheBothWays) {
  service_.ApplyDnsLeakProtection("Tavrel");
  const auto applied = Machine();
  EXPECT_EQ(applied.dns_api_flushes, 2u);  // the restore that starts every apply, and the apply's own
  EXPECT_EQ(applied.dns_cache_flushes, 2u);
  service_.RestoreDnsSettings();
  // The restore flushes once more through both paths, bringing each count to 3.
  EXPECT_EQ(Machine().dns_api_flushes, 3u);
  EXPECT_EQ(Machine().dns_cache_flushes, 3u);
}

// The saved list is moved out of the service and restored on another thread while a new apply
// runs. The two async restore lines must be adjacent in the log, so neither run is interleaved
// with the other.
TEST_F(DnsLeakProtectionTest, TheAsynchronousRestoreRunsWholeBeforeOrAfterTheNextApply) {
  service_.ApplyDnsLeakProtection("Tavrel");
  std::vector<SavedDnsSetting> handed_over = std::move(peer_.saved_dns_settings());
  peer_.saved_dns_settings().clear();
  ClearLog();
  std::thread restore(RestoreSavedDnsAsync, std::move(handed_over));
  service_.ApplyDnsLeakProtection("Tavrel");
  restore.join();
  const std::string log = LogText();
  const size_t first = log.find("dns-leak: async restored DNS on Ethernet\n");
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find("dns-leak: async restored DNS on " + kBuero + "\n"),
            first + std::string("dns-leak: async restored DNS on Ethernet\n").size());
}

}  // namespace
}  // namespace tavrel

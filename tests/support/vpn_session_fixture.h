#pragma once

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "engine/vpn/vpn_service.h"
#include "os/linux/simhost/http_server.h"
#include "tests/support/simhost_fixture.h"

namespace tavrel::test {

// One engine on a typical simulated machine with the fake cores beside it, and three hosts of the
// simulated Internet served by one loopback listener: the VPN server, a web site that the tunnel
// carries, and a printer on a subnet kept outside the tunnel.
class VpnSessionTest : public SimhostTest {
 public:
  static constexpr char kServerName[] = "vpn.example.net";
  static constexpr char kServerIp[] = "203.0.113.10";
  static constexpr char kWebName[] = "web.example.org";
  static constexpr char kPrinterName[] = "printer.lan";
  static constexpr uint64_t kBodyBytes = 48000;

 protected:

  void SetUp() override;
  void TearDown() override;

  // A machine of another kind, with the same hosts; call before CreateEngine.
  void UseMachine(const simhost::TypicalOptions& options);
  // The engine, and the state every check compares with.
  void CreateEngine();
  // A configuration with a SOCKS inbound on a free port, the server by name, the printer's subnet
  // kept outside the tunnel; extra members go at the top level.
  std::string Config(const std::string& server = kServerName, const std::string& extra = "") const;

  bool WaitReady();
  bool WaitEnded();
  // Lines of tavrel-simhost show that differ from the state before the connect, "+ " or "- ".
  std::set<std::string> StateChanges() const;
  // Whether every change is one that a session leaves on purpose: the subnet route outside the
  // tunnel and the tunnel interface's own metric and DNS servers.
  ::testing::AssertionResult OnlyLastingChanges() const;

  std::unique_ptr<VpnService> engine_;
  std::atomic<int> sessions_ended_{0};
  uint16_t socks_port_ = 0;

 private:
  void AddHosts();

  std::string before_;
  std::unique_ptr<simhost::HttpServer> web_;
  std::atomic<bool> serving_{true};
  std::thread web_thread_;
};

}  // namespace tavrel::test

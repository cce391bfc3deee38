/*
 * Builds each session test on the simulated machine: TMPDIR points at the test root, the fake xray
 * and tun2socks executables and their data files go into a private xray folder, one loopback HTTP
 * server runs on its own thread, and three simulated hosts are registered that all lead to that
 * server. CreateEngine builds the engine and snapshots the machine description; StateChanges and
 * OnlyLastingChanges compare later descriptions against that snapshot. Because the snapshot is
 * taken in CreateEngine, UseMachine has to run before it. TearDown stops the engine first and only
 * then ends the server thread.
 */
#include "tests/support/vpn_session_fixture.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <sstream>

#include "engine/protection/dns_restore.h"
#include "os/linux/simhost/internet.h"
#include "os/paths.h"

namespace tavrel::test {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

uint16_t FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(a);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// Splits at newlines into a set, so duplicate lines collapse and order is lost; StateChanges
// therefore sees only which lines occur, not how often.
std::set<std::string> LineSet(const std::string& text) {
  std::set<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.insert(l);
  return lines;
}

}  // namespace

void VpnSessionTest::SetUp() {
  SimhostTest::SetUp();
  os::SetEnv("TMPDIR", root_.string());
  const fs::path fakes = TAVREL_FAKES_DIR;
  fs::create_directories(cwd_ / "xray");
  // The executables are copied from the fakes folder, while the data files only need to exist, so
  // Touch writes its default content.
  for (const char* exe : {"xray.exe", "tun2socks.exe"}) fs::copy_file(fakes / exe, cwd_ / "xray" / exe);
  for (const char* data : {"geoip.dat", "geosite.dat", "wintun.dll"}) Touch(fs::path("xray") / data);
  web_ = std::make_unique<simhost::HttpServer>(kBodyBytes);
  ASSERT_TRUE(web_->Listen(0));
  // ServeWhile keeps serving while the predicate returns true; TearDown clears serving_ and then
  // joins this thread.
  web_thread_ = std::thread([this] { web_->ServeWhile([this] { return serving_.load(); }); });
  // Config() writes this port into the SOCKS inbound.
  socks_port_ = FreeLoopbackPort();
  AddHosts();
}

void VpnSessionTest::TearDown() {
  // The engine is stopped while the web server still answers; the server thread is ended only
  // afterwards.
  if (engine_) engine_->Stop();
  engine_.reset();
  serving_ = false;
  if (web_thread_.joinable()) web_thread_.join();
  os::UnsetEnv("TMPDIR");
  SimhostTest::TearDown();
}

void VpnSessionTest::AddHosts() {
  std::string error;
  // Each host pairs a name and an address with its public port, 443 for the server and 80 for the
  // others, and maps it onto the single listener's real port; a failed registration stops AddHosts
  // and prints the error.
  for (auto [name, ip, port] : {std::tuple{kServerName, kServerIp, 443}, std::tuple{kWebName, "198.51.100.20", 80},
                                std::tuple{kPrinterName, "192.168.7.9", 80}})
    ASSERT_TRUE(simhost::AddEndpoint(Store(), name, ip, static_cast<uint16_t>(port), web_->port(), &error))
        << error;
}

void VpnSessionTest::UseMachine(const simhost::TypicalOptions& options) {
  // AddHosts runs again after the reset so the new machine carries the same three hosts.
  ResetMachine(options);
  AddHosts();
}

void VpnSessionTest::CreateEngine() {
  // Stderr is captured only to keep the constructor's output out of the test log; the captured
  // text is thrown away.
  testing::internal::CaptureStderr();
  engine_ = std::make_unique<VpnService>();
  testing::internal::GetCapturedStderr();
  engine_->set_on_session_ended([this] { ++sessions_ended_; });
  // Taken after the engine exists but before any connect, this description is the baseline for
  // StateChanges and OnlyLastingChanges.
  before_ = Describe();
  ClearLog();
}

// Built by joining raw strings, so extra is inserted right after the tavrelMeta member and must be
// empty or end in a comma; for example extra = "\"log\": {}, " yields {"tavrelMeta": {...}, "log":
// {}, "inbounds": [...], ...}.
std::string VpnSessionTest::Config(const std::string& server, const std::string& extra) const {
  return R"({"tavrelMeta": {"panelHost": "192.168.7.9", "bypassSubnets": ["192.168.0.0/16"]},)" + extra +
         R"("inbounds": [{"tag": "socks-in", "port": )" + std::to_string(socks_port_) +
         R"(, "listen": "127.0.0.1", "protocol": "socks"}],
 "outbounds": [{"tag": "proxy", "protocol": "vless", "settings": {"vnext": [{"address": ")" +
         server + R"(", "port": 443, "users": [{"id": "00000000-0000-4000-8000-000000000000"}]}]}},
  {"tag": "direct", "protocol": "freedom"}]})";
}

bool VpnSessionTest::WaitReady() {
  return Eventually([&] { return engine_->IsTunnelReady(); }, std::chrono::seconds(30));
}

bool VpnSessionTest::WaitEnded() {
  return Eventually([&] { return sessions_ended_ > 0; }, std::chrono::seconds(30));
}

// A line found only in the baseline becomes "- line" and one found only now becomes "+ line", so
// an edited line shows as one removal plus one addition.
std::set<std::string> VpnSessionTest::StateChanges() const {
  const auto a = LineSet(before_), b = LineSet(Describe());
  std::set<std::string> changes;
  for (const auto& l : a)
    if (!b.count(l)) changes.insert("- " + l);
  for (const auto& l : b)
    if (!a.count(l)) changes.insert("+ " + l);
  return changes;
}

::testing::AssertionResult VpnSessionTest::OnlyLastingChanges() const {
  // Pending DNS restores are awaited first, for up to 60 s, so a restore still in flight is not
  // reported as a leftover.
  if (!WaitForDnsRestores(std::chrono::seconds(60)))
    return ::testing::AssertionFailure() << "the DNS restore did not finish";
  simhost::Machine m = Machine();
  const simhost::Adapter* tunnel = m.FindAdapter("Tavrel");
  // With a tunnel adapter of index 7 this is "adapter 7 ", used as a prefix for its metric and dns
  // lines; without a tunnel adapter "-" is used in its place.
  const std::string tunnel_line = tunnel ? "adapter " + std::to_string(tunnel->if_index) + " " : "-";
  const std::string tunnel_guid = tunnel ? tunnel->interface_guid : "-";
  for (const auto& change : StateChanges()) {
    const std::string line = change.substr(2);
    const bool subnet = change == "+ route 192.168.0.0 mask 255.255.0.0 via 192.168.1.1 if 2 metric 1";
    // The tunnel's own interface keeps its metric and DNS servers; nobody else uses them.
    const bool tunnel_setting = line.rfind(tunnel_line + "metric ", 0) == 0 || line.rfind(tunnel_line + "dns", 0) == 0 ||
                                (line.rfind("registry ", 0) == 0 && line.find(tunnel_guid) != std::string::npos);
    const bool flushes = line.rfind("dns-cache flushes", 0) == 0;
    // A proxy-mode stop leaves the connection set to direct, on purpose, and the texts it no longer uses.
    const bool proxy_direct = change.rfind("+ system-proxy flags 1 (direct)", 0) == 0 ||
                              change.rfind("+ system-proxy bypass ", 0) == 0 ||
                              change.rfind("+ system-proxy server ", 0) == 0;
    // A service the test installed stays installed and running, as on Windows.
    const bool service = line.rfind("service ", 0) == 0;
    // The first change that fits none of the allowed kinds is returned, so a single leftover is
    // reported per call.
    if (!subnet && !tunnel_setting && !flushes && !proxy_direct && !service) return ::testing::AssertionFailure() << "left changed: " << change;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace tavrel::test

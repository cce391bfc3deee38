#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/protection/saved_dns_setting.h"
#include "engine/vpn/child_process.h"

namespace tavrel {

// Fixed tunnel addressing, the same for every connect.
inline constexpr char kTunnelAddress[] = "10.0.85.2";
inline constexpr char kTunnelMask[] = "255.255.255.0";
inline constexpr char kTunnelGateway[] = "10.0.85.1";
inline constexpr uint32_t kTunnelMetric = 1;
inline constexpr char kVpnApiAddress[] = "127.0.0.1:10086";

// The VPN-mode engine: one per process, owned by the tunnel controller. Its operations live in
// one .cpp file per concern.
class VpnService {
 public:
  VpnService();
  ~VpnService();
  VpnService(const VpnService&) = delete;
  VpnService& operator=(const VpnService&) = delete;

  // Session: Start answers at once (empty, or a message for the user); the connect thread does
  // the rest. Stop returns when both engine threads have ended.
  std::string Start(const std::string& config);
  void Stop();
  void FastDisconnect();
  void set_on_session_ended(std::function<void()> callback) { on_session_ended_ = std::move(callback); }

  // State the controller and the delay probe read.
  void GetTrafficTotals(int64_t* uplink, int64_t* downlink);
  bool IsTunnelReady() const { return tunnel_ready_; }
  bool IsRunning() const { return running_; }
  uint16_t socks_port() const { return socks_port_; }
  // Delay through the connected session's SOCKS inbound; -1 on failure.
  int ProbeSessionDelay(const std::string& test_url);

  // Component discovery.
  std::optional<std::filesystem::path> FindXrayExecutable() const;
  std::optional<std::filesystem::path> FindTun2SocksExecutable() const;
  std::string CheckComponents();

  const std::filesystem::path& xray_path() const { return xray_path_; }
  const std::filesystem::path& tun2socks_path() const { return tun2socks_path_; }

  // Core process supervision.
  bool WriteTempConfig(const std::string& config, std::filesystem::path* path);
  bool ValidateConfig(const std::string& config_path);
  bool LaunchXray(const std::string& config_path);
  bool LaunchTun2Socks(uint16_t socks_port);
  bool WaitForAdapter(uint32_t timeout_ms);
  bool SleepWhileRunning(uint32_t duration_ms);
  static void KillStrayCoreProcesses();

  // Tunnel interface and default route. Stopped: running_ went false during a wait.
  enum class StepOutcome { kDone, kStopped, kFailed };
  StepOutcome AssignTunnelAddress(const std::string& if_name);
  StepOutcome TakeOverDefaultRoute(const std::string& if_name);

  // Bypass routes through the physical gateway.
  void AddServerBypass(const std::string& server_ip, const std::string& gateway);
  void AddHostBypass(const std::string& entry);
  void AddLanBypassRoutes();

  // Proxy sharing firewall rule.
  void OpenProxySharing();

  // Configuration and DNS protection around the tunnel.
  std::string InjectVpnConfig(const std::string& config);
  void ApplyDnsLeakProtection(const std::string& if_name);
  void RestoreDnsSettings();

  // Statistics: one short query process; true when it ended within its time.
  bool RunXrayApiQuery(const std::string& arguments, std::string* output);

 private:
  friend class VpnServiceTestPeer;

  // Where a phase of the connect thread leaves it.
  enum class Next { kGoOn, kEnd };
  void ConnectThreadMain();
  void RunConnectPhases();
  Next LaunchCore();
  uint16_t DetectSocksPort();
  Next BringUpAdapter(uint16_t socks_port, std::string* if_name);
  Next AddAddressAndBypass(const std::string& if_name);
  Next AddServerRoutes(const std::string& server, std::string* ip);
  Next TakeDefaultRoute(const std::string& if_name, const std::string& ip);
  void ProtectAndMonitor(const std::string& if_name);
  // Stops both children and, unless a Stop runs, undoes the network changes.
  void AbortSession();
  void Fail();
  void Cleanup();
  void KillCores();
  void StatsPollerMain();

  enum class Core { kXray, kTun2Socks };
  // The child records are replaced by the connect thread and released by Stop on another thread;
  // they are only touched under process_mutex_.
  // Empty when there is no record, else whether its process runs.
  std::optional<bool> CoreRunning(Core core);
  std::unique_ptr<ChildProcess> SwapCore(Core core, std::unique_ptr<ChildProcess> next);
  // physical_gateway_, detected and kept when still empty; empty when there is none.
  std::string BypassGateway();
  bool RouteWins();

  std::atomic<bool> running_{false};
  std::atomic<bool> tunnel_ready_{false};
  std::atomic<bool> stopping_{false};
  std::thread connect_thread_;
  std::thread stats_thread_;
  std::unique_ptr<ChildProcess> xray_process_;
  std::unique_ptr<ChildProcess> tun2socks_process_;
  std::filesystem::path xray_path_;
  std::filesystem::path tun2socks_path_;
  std::filesystem::path temp_config_path_;
  std::string config_json_;
  std::string server_ip_;
  std::vector<std::string> bypass_hosts_;
  std::string panel_host_;
  std::vector<std::string> bypass_subnets_;
  std::vector<std::string> blocked_apps_;
  std::vector<std::string> direct_domains_;
  std::vector<int32_t> share_proxy_ports_;
  std::string physical_gateway_;
  std::vector<std::string> os_dns_servers_;
  std::function<void()> on_session_ended_;
  std::mutex stats_mutex_;
  int64_t uplink_bytes_ = 0;
  int64_t downlink_bytes_ = 0;
  std::string api_address_ = kVpnApiAddress;
  std::atomic<uint16_t> socks_port_{0};
  std::vector<SavedDnsSetting> saved_dns_settings_;
  std::mutex process_mutex_;
};

}  // namespace tavrel

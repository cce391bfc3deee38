#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "engine/vpn/child_process.h"

namespace tavrel {

class XrayApiClient;

// The proxy-mode engine: the core as a local proxy with the per-user system proxy pointed at its
// SOCKS inbound, and its traffic read through the core's API. One per controller.
class ProxyModeSession {
 public:
  ProxyModeSession();
  ~ProxyModeSession();
  ProxyModeSession(const ProxyModeSession&) = delete;
  ProxyModeSession& operator=(const ProxyModeSession&) = delete;

  // True once the session thread runs; failures inside it end the session (standard error only).
  bool Start(const std::string& config);
  void Stop();
  void GetTrafficTotals(uint64_t* uplink, uint64_t* downlink);
  bool IsActive() const { return active_; }

  // Delay through this session's SOCKS inbound, and a probe with a temporary core; -1 on failure.
  int ProbeSessionDelay(const std::string& test_url);
  int RunServerDelayProbe(const std::string& config, const std::string& test_url);
  std::string QueryCoreVersion();

 private:
  friend class XrayApiClient;
  friend class ProxyModeSessionTestPeer;

  void RunSession();
  bool WriteProxyConfigFile(const std::string& text, std::filesystem::path* path);
  bool LaunchProxyXray(const std::string& config_path);
  bool XrayDied();
  bool SetSystemProxy(const std::string& host, uint16_t port);
  bool RestoreSystemProxy();
  void DeleteProxyConfigFile();
  bool InjectApiConfig(const std::string& config_path);
  std::optional<std::string> DetectApiAddress(const std::string& config_path);
  bool InitApiClient();
  void UpdateTrafficCounters();
  void StatsLoop();
  // Joins threads that ended by themselves (the core died) and drops what that session left.
  void ReclaimEndedSession();
  std::filesystem::path XrayPath() const;
  // The client bound to this session, when a proxy session has started.
  bool HasBoundApiClient() const;

  // Guards what the probes read from other threads: xray_path_, config_json_ and whether
  // api_client_ exists.
  mutable std::mutex state_mutex_;
  // The inbound port the system proxy was pointed at: the rewrite may have moved it off the
  // configuration's own.
  std::atomic<uint16_t> session_socks_port_{0};

  std::atomic<bool> active_{false};
  std::thread session_thread_;
  std::thread stats_thread_;
  std::string config_json_;
  std::mutex stats_mutex_;
  uint64_t uplink_bytes_ = 0;
  uint64_t downlink_bytes_ = 0;
  std::unique_ptr<ChildProcess> xray_process_;
  std::unique_ptr<XrayApiClient> api_client_;
  std::filesystem::path temp_config_path_;
  std::filesystem::path xray_path_;
  std::string api_address_ = "127.0.0.1:10085";
  std::wstring proxy_server_text_;
  std::wstring proxy_bypass_text_;
};

}  // namespace tavrel

#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace tavrel {

class ProxyModeSession;
class VpnService;

// The one owner of both engines in a process: starts, stops and observes a tunnel session.
class TunnelController {
 public:
  static TunnelController& Instance();

  // Tests make their own; the process uses Instance().
  TunnelController();
  ~TunnelController();
  TunnelController(const TunnelController&) = delete;
  TunnelController& operator=(const TunnelController&) = delete;

  bool Start(const std::string& config, bool proxy_only, std::string* error);
  void Stop();
  void FastDisconnect();
  // Stop then FastDisconnect under one hold of the lock: no start is served between the two.
  void StopAndDisconnect();

  bool IsActive() const { return active_; }
  bool IsTunnelReady() const;
  void GetTrafficTotals(int64_t* uplink, int64_t* downlink);
  int ProbeConnectedServerDelay(const std::string& test_url);
  std::string GetCoreVersion();
  int ProbeServerDelay(const std::string& config, const std::string& test_url);
  bool IsAdapterPresent() const;
  void SetUnexpectedExitCallback(std::function<void()> callback);

  static constexpr char kInvalidConfigMessage[] =
      "Invalid VPN configuration. The server config could not be parsed.";

 private:
  // proxy_mode_ is read by the queries without the lock.
  std::atomic<bool> active_{false};
  std::string last_config_;
  std::atomic<bool> proxy_mode_{false};
  std::unique_ptr<ProxyModeSession> proxy_session_;
  std::unique_ptr<VpnService> vpn_service_;
  std::mutex callback_mutex_;  // the callback is replaced on one thread and run on the connect thread
  std::function<void()> unexpected_exit_callback_;
  std::mutex mutex_;

  void StopActiveEngine();
  // The configuration as this process may hand it to the core, kept as the last one.
  const std::string& ForThisProcess(const std::string& config);
};

// The first non-blank character is "{" or "[".
bool LooksLikeJson(const std::string& config);

}  // namespace tavrel

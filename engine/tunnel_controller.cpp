/*
 * Owns one ProxyModeSession and one VpnService and sends every start, stop and query to the engine
 * that proxy_mode_ selects. Start, Stop, FastDisconnect and StopAndDisconnect run under mutex_ and
 * clear active_ before stopping. The queries read the two atomics without the lock. The VPN side
 * reports the end of its session through the handler set in the constructor, which clears active_
 * and then runs the caller's unexpected-exit callback.
 */
#include "engine/tunnel_controller.h"

#include <iostream>

#include "engine/config/core_log_files.h"
#include "engine/protection/wintun_holder.h"
#include "engine/proxy/proxy_mode_session.h"
#include "engine/recovery/journal_replay.h"
#include "engine/tunnel_log.h"
#include "engine/vpn/vpn_service.h"

namespace tavrel {

namespace {

// Reports the failure on standard error and, when the caller passed a string, in *error. It always
// returns false, so callers can return its result directly.
bool Fail(const std::string& message, std::string* error) {
  std::cerr << message << std::endl;
  if (error) *error = message;
  return false;
}

}  // namespace

// Stores a copy in last_config_ and returns a reference to that copy, which stays valid until the
// next call. Core log paths are dropped only when ConfigsFromOtherAccounts() holds, and the log
// line is written only if at least one path was removed.
const std::string& TunnelController::ForThisProcess(const std::string& config) {
  last_config_ = config;
  if (ConfigsFromOtherAccounts() && DropCoreLogFiles(last_config_) > 0)
    TunnelLog("Core log file paths removed from the configuration: the core logs to standard output");
  return last_config_;
}

bool LooksLikeJson(const std::string& config) {
  const size_t first = config.find_first_not_of(" \t\r\n");
  return first != std::string::npos && (config[first] == '{' || config[first] == '[');
}

// Function-local static: it is built on the first call, and that construction also replays the
// recovery journal.
TunnelController& TunnelController::Instance() {
  static TunnelController controller;
  return controller;
}

TunnelController::TunnelController()
    : proxy_session_(std::make_unique<ProxyModeSession>()), vpn_service_(std::make_unique<VpnService>()) {
  ReplayRecoveryJournal();  // the engine's first use in this process
  // Runs on the VPN connect thread when a session ends. The callback is copied under
  // callback_mutex_ and called after the lock is released, so the callback may itself call
  // SetUnexpectedExitCallback without blocking on the non-recursive mutex.
  vpn_service_->set_on_session_ended([this] {
    active_ = false;
    std::function<void()> callback;
    {
      std::lock_guard<std::mutex> lock(callback_mutex_);
      callback = unexpected_exit_callback_;
    }
    if (callback) callback();
  });
}

TunnelController::~TunnelController() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    active_ = false;
    StopActiveEngine();
  }
  {
    // The callback is cleared before the engines are destroyed, so an end reported during their
    // destruction runs no caller code. The VPN service is destroyed first, while the members its
    // handler reaches through this still exist.
    std::lock_guard<std::mutex> lock(callback_mutex_);
    unexpected_exit_callback_ = nullptr;
  }
  vpn_service_.reset();
  proxy_session_.reset();
}

// Stops only the engine that the last Start chose; callers hold mutex_.
void TunnelController::StopActiveEngine() {
  if (proxy_mode_) {
    if (proxy_session_) proxy_session_->Stop();
  } else if (vpn_service_) {
    vpn_service_->Stop();
  }
}

bool TunnelController::Start(const std::string& config, bool proxy_only, std::string* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A running session is stopped before the new config is checked, so a rejected config still
  // leaves nothing running.
  if (active_) {
    active_ = false;
    StopActiveEngine();
  }
  if (!LooksLikeJson(config)) return Fail(kInvalidConfigMessage, error);
  const std::string& core_config = ForThisProcess(config);
  // Set only after the config passes the check, so a rejected call leaves the queries on the old
  // mode. On any later failure active_ stays false.
  proxy_mode_ = proxy_only;
  if (proxy_only) {
    if (!proxy_session_) return Fail("Proxy service is unavailable.", error);
    if (!proxy_session_->Start(core_config))
      return Fail("Could not start proxy mode. Ensure xray.exe is in the xray folder next to tavrel.exe.",
                  error);
    active_ = true;
    return true;
  }
  std::cerr << "Starting VPN mode with Tun2Socks..." << std::endl;
  if (!vpn_service_) return Fail("VPN service is unavailable.", error);
  // An empty message means the service accepted the start; connecting goes on in the background,
  // so IsTunnelReady, not this result, tells when the tunnel is up.
  const std::string message = vpn_service_->Start(core_config);
  if (!message.empty()) return Fail(message, error);
  active_ = true;
  return true;
}

void TunnelController::Stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  active_ = false;
  StopActiveEngine();
}

void TunnelController::FastDisconnect() {
  std::lock_guard<std::mutex> lock(mutex_);
  active_ = false;
  // Only the VPN service has a fast disconnect, so this runs in either mode.
  if (vpn_service_) vpn_service_->FastDisconnect();
}

void TunnelController::StopAndDisconnect() {
  std::lock_guard<std::mutex> lock(mutex_);
  active_ = false;
  StopActiveEngine();
  if (vpn_service_) vpn_service_->FastDisconnect();
}

bool TunnelController::IsTunnelReady() const {
  // In proxy mode, readiness is just whether Start succeeded; in VPN mode the service answers.
  if (proxy_mode_) return active_;
  return vpn_service_ && vpn_service_->IsTunnelReady();
}

void TunnelController::GetTrafficTotals(int64_t* uplink, int64_t* downlink) {
  *uplink = 0;
  *downlink = 0;
  // Both totals are zeroed first, so they read 0 when the engine for the mode is missing. The
  // proxy session's unsigned counts are cast to int64_t.
  if (proxy_mode_) {
    if (!proxy_session_) return;
    uint64_t up = 0, down = 0;
    proxy_session_->GetTrafficTotals(&up, &down);
    *uplink = static_cast<int64_t>(up);
    *downlink = static_cast<int64_t>(down);
  } else if (vpn_service_) {
    vpn_service_->GetTrafficTotals(uplink, downlink);
  }
}

int TunnelController::ProbeConnectedServerDelay(const std::string& test_url) {
  // Returns -1 when the engine for the current mode does not exist.
  if (proxy_mode_) return proxy_session_ ? proxy_session_->ProbeSessionDelay(test_url) : -1;
  return vpn_service_ ? vpn_service_->ProbeSessionDelay(test_url) : -1;
}

std::string TunnelController::GetCoreVersion() {
  // Asked of the proxy session in either mode.
  return proxy_session_ ? proxy_session_->QueryCoreVersion() : "Unknown";
}

int TunnelController::ProbeServerDelay(const std::string& config, const std::string& test_url) {
  return proxy_session_ ? proxy_session_->RunServerDelayProbe(config, test_url) : -1;
}

bool TunnelController::IsAdapterPresent() const {
  // Always false in proxy mode; otherwise true when an adapter name is found.
  if (proxy_mode_ || !vpn_service_) return false;
  return !WintunHolder::FindTunnelAdapterName().empty();
}

void TunnelController::SetUnexpectedExitCallback(std::function<void()> callback) {
  std::lock_guard<std::mutex> lock(callback_mutex_);
  unexpected_exit_callback_ = std::move(callback);
}

}  // namespace tavrel

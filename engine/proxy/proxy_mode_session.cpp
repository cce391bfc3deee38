// The proxy-mode session: start, the session thread, stop.
#include "engine/proxy/proxy_mode_session.h"

#include <chrono>
#include <iostream>

#include "engine/proxy/api_config_file.h"
#include "engine/proxy/config_balance.h"
#include "engine/proxy/inbound_socks_port.h"
#include "engine/proxy/xray_api_client.h"
#include "engine/proxy/xray_location.h"
#include "engine/recovery/journal_replay.h"
#include "os/text_encoding.h"

namespace tavrel {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kSettleWait = std::chrono::milliseconds(500);
constexpr auto kMonitorPeriod = std::chrono::milliseconds(500);

}  // namespace

ProxyModeSession::ProxyModeSession() {
  try {
    xray_path_ = LocateXrayExecutable().value_or(fs::path());
  } catch (...) {
    // No core found: Start says so.
  }
}

ProxyModeSession::~ProxyModeSession() {
  try {
    Stop();
    ReclaimEndedSession();
    DeleteProxyConfigFile();
  } catch (...) {
  }
}

bool ProxyModeSession::Start(const std::string& config) {
  if (active_) Stop();
  ReclaimEndedSession();
  ReplayRecoveryJournal();
  if (!IsConfigTextBalanced(config)) {
    std::cerr << "Invalid Xray configuration JSON" << std::endl;
    return false;
  }
  {
    std::lock_guard lock(state_mutex_);
    config_json_ = config;
  }
  if (XrayPath().empty()) {
    std::cerr << "Xray executable not found. Please ensure xray.exe is available." << std::endl;
    return false;
  }
  active_ = true;
  session_thread_ = std::thread([this] {
    try {
      RunSession();
    } catch (...) {
      active_ = false;
    }
  });
  return true;
}

void ProxyModeSession::RunSession() {
  std::string config;
  {
    std::lock_guard lock(state_mutex_);
    config = config_json_;
  }
  fs::path path;
  if (!WriteProxyConfigFile(config, &path)) {
    std::cerr << "Failed to write Xray configuration file" << std::endl;
    active_ = false;
    return;
  }
  temp_config_path_ = path;
  const std::string config_path = os::PathToUtf8(path);
  if (!LaunchProxyXray(config_path)) {
    std::cerr << "Failed to start Xray process" << std::endl;
    active_ = false;
    DeleteProxyConfigFile();
    return;
  }
  std::this_thread::sleep_for(kSettleWait);
  // The file now holds what the API rewrite changed: moved ports, statistics, the API.
  std::optional<std::string> actual = ReadTextFile(path);
  if (!actual) {
    std::cerr << "Warning: Failed to read actual config file, using original" << std::endl;
    actual = config;
  }
  const uint16_t port = ExtractInboundSocksPort(*actual);
  session_socks_port_ = port;
  // A Stop during the start has already set the connection to direct: leave it so.
  if (!active_) return;
  if (SetSystemProxy("localhost", port))
    std::cerr << "System proxy set to localhost:" << port << std::endl;
  else
    std::cerr << "Warning: Failed to set system proxy. Proxy mode may not work correctly." << std::endl;
  InitApiClient();
  if (!active_) return;
  stats_thread_ = std::thread([this] {
    try {
      StatsLoop();
    } catch (...) {
    }
  });
  while (active_) {
    if (XrayDied()) {
      // The proxy stays pointed at the dead port: traffic fails instead of bypassing the proxy.
      std::cerr << "Xray process terminated unexpectedly" << std::endl;
      active_ = false;
      return;
    }
    std::this_thread::sleep_until(Clock::now() + kMonitorPeriod);
  }
}

bool ProxyModeSession::XrayDied() {
  if (!xray_process_) return false;
  uint32_t code = 0;
  return !xray_process_->process.Valid() || !xray_process_->process.ExitCode(&code) || code != 259;
}

void ProxyModeSession::Stop() {
  if (!active_) return;
  active_ = false;
  // The session thread first: once it has ended it can no longer point the proxy at the core.
  if (session_thread_.joinable()) session_thread_.join();
  RestoreSystemProxy();
  if (stats_thread_.joinable()) stats_thread_.join();
  if (xray_process_) xray_process_->Release();
  xray_process_.reset();
  session_socks_port_ = 0;
  {
    std::lock_guard lock(state_mutex_);
    api_client_.reset();
  }
  DeleteProxyConfigFile();
  std::lock_guard lock(stats_mutex_);
  uplink_bytes_ = 0;
  downlink_bytes_ = 0;
}

void ProxyModeSession::ReclaimEndedSession() {
  if (active_) return;
  if (session_thread_.joinable()) session_thread_.join();
  if (stats_thread_.joinable()) stats_thread_.join();
  if (xray_process_) xray_process_->Release();
  xray_process_.reset();
  // The dead session's file holds the user's configuration; nothing else would remove it.
  DeleteProxyConfigFile();
}

void ProxyModeSession::DeleteProxyConfigFile() {
  if (temp_config_path_.empty()) return;
  std::error_code ec;
  if (fs::exists(temp_config_path_, ec)) fs::remove(temp_config_path_, ec);
}

fs::path ProxyModeSession::XrayPath() const {
  std::lock_guard lock(state_mutex_);
  return xray_path_;
}

bool ProxyModeSession::HasBoundApiClient() const {
  std::lock_guard lock(state_mutex_);
  return api_client_ && api_client_->owner_ == this;
}

}  // namespace tavrel

// Undoing a session: Stop for a disconnect, AbortSession from the connect thread, FastDisconnect
// when the service stops. Connectivity comes back first; the slower clean-up follows.
#include <chrono>
#include <iostream>

#include "engine/protection/dns_guard.h"
#include "engine/protection/dns_restore.h"
#include "engine/protection/proxy_sharing.h"
#include "engine/protection/resolver_policy.h"
#include "engine/tunnel_log.h"
#include "engine/vpn/tunnel_interface.h"
#include "engine/vpn/vpn_service.h"

namespace tavrel {

namespace fs = std::filesystem;

namespace {

// Drops the DNS guard, then restores smart resolution.
void RemoveDnsGuardAndPolicy() {
  DnsGuard::Instance().Remove();
  RestoreSmartResolution();
}

}  // namespace

// tun2socks goes first, then xray; each record leaves its slot under the mutex before it is
// killed, so a concurrent second call finds empty slots.
void VpnService::KillCores() {
  for (Core core : {Core::kTun2Socks, Core::kXray}) {
    if (auto record = SwapCore(core, nullptr)) {
      record->Kill();
      record->Release();
    }
  }
}

// stopping_ stays set for the whole call, so an AbortSession meanwhile only kills cores and leaves
// the rest here. running_ drops before the joins so waits in SleepWhileRunning and WaitForAdapter
// end.
void VpnService::Stop() {
  stopping_ = true;
  const auto started = std::chrono::steady_clock::now();
  KillCores();
  KillStrayCoreProcesses();
  running_ = false;
  tunnel_ready_ = false;
  socks_port_ = 0;
  DropTunnelDefaultRoutes();
  ClearTunnelAddress();
  RemoveDnsGuardAndPolicy();
  if (connect_thread_.joinable()) connect_thread_.join();
  if (stats_thread_.joinable()) stats_thread_.join();
  // The connect thread may have armed them after the removal above.
  RemoveDnsGuardAndPolicy();
  Cleanup();
  std::error_code ec;
  // Errors from the check or the removal land in ec and are not reported.
  if (!temp_config_path_.empty() && fs::exists(temp_config_path_, ec)) fs::remove(temp_config_path_, ec);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  TunnelLog("Stop completed in " + std::to_string(ms) + "ms");
  stopping_ = false;
}

// With stopping_ set only the cores die; Stop runs KillStrayCoreProcesses and Cleanup itself.
void VpnService::AbortSession() {
  tunnel_ready_ = false;
  KillCores();
  if (stopping_) return;
  KillStrayCoreProcesses();
  Cleanup();
}

// Unlike Stop it joins no thread and leaves the temp config file in place.
void VpnService::FastDisconnect() {
  tunnel_ready_ = false;
  running_ = false;
  DropTunnelDefaultRoutes();
  ClearTunnelAddress();
  KillCores();
  KillStrayCoreProcesses();
  Cleanup();
  // The process usually ends next: the physical adapters must not keep the dead-end server.
  WaitForDnsRestores(kDnsRestoreWait);
}

void VpnService::Cleanup() {
  std::cerr << "VPN Service: Cleaning up network configuration..." << std::endl;
  // Host routes go for the bypass hosts, the server address when known, and the two public
  // resolvers.
  std::vector<std::string> hosts = bypass_hosts_;
  if (!server_ip_.empty()) hosts.push_back(server_ip_);
  hosts.push_back("8.8.8.8");
  hosts.push_back("1.1.1.1");
  DeleteHostRoutes(hosts);
  DropTunnelDefaultRoutes();
  ClearTunnelAddress();
  if (saved_dns_settings_.empty()) {
    RemoveDnsGuardAndPolicy();
  } else {
    // The restore takes the saved list; clearing it afterwards sends a second Cleanup to the
    // removal branch instead of restoring twice.
    StartDnsRestore(std::move(saved_dns_settings_));
    saved_dns_settings_.clear();
  }
  if (!share_proxy_ports_.empty()) DeleteProxySharingRule();
  server_ip_.clear();
  bypass_hosts_.clear();
  panel_host_.clear();
  bypass_subnets_.clear();
  blocked_apps_.clear();
  direct_domains_.clear();
  share_proxy_ports_.clear();
  physical_gateway_.clear();
}

}  // namespace tavrel

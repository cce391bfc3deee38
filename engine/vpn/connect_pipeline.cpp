// The connect: Start on the caller's thread, then the connect thread from the core to the monitor
// loop. Every wait watches running_, so a Stop ends any phase within one pause step.
#include <iostream>

#include "engine/config/config_metadata.h"
#include "engine/config/panel_host.h"
#include "engine/config/server_address.h"
#include "engine/config/vpn_injection.h"
#include "engine/protection/wintun_holder.h"
#include "engine/recovery/journal_replay.h"
#include "engine/tunnel_log.h"
#include "engine/vpn/physical_gateway.h"
#include "engine/vpn/route_diagnostics.h"
#include "engine/vpn/socks_port_search.h"
#include "engine/vpn/tunnel_interface.h"
#include "engine/vpn/vpn_service.h"
#include "os/text_encoding.h"

namespace tavrel {

namespace {

constexpr uint32_t kCoreStartPauseMs = 1000;
// kAdapterWaitMs is the longest wait for the adapter to appear. The three pauses come after the
// core start, after the interface is enabled, and after the default-route check.
constexpr uint32_t kAdapterWaitMs = 20000;
constexpr uint32_t kInterfacePauseMs = 400;
constexpr uint32_t kDnsPauseMs = 500;

void Progress(const std::string& line) {
  std::cerr << line << std::endl;
}

}  // namespace

// Stops any earlier session first, so the journal is replayed and the fields are reset with no
// session running.
std::string VpnService::Start(const std::string& config) {
  Stop();
  ReplayRecoveryJournal();
  {
    // The new core counts from zero; the last session's totals would show first, then a drop.
    std::lock_guard lock(stats_mutex_);
    uplink_bytes_ = 0;
    downlink_bytes_ = 0;
  }
  // Every field taken from the config is cleared and then refilled, together with the bypass hosts
  // and OS DNS servers, so nothing from the last config carries over.
  config_json_ = config;
  panel_host_.clear();
  bypass_subnets_.clear();
  blocked_apps_.clear();
  direct_domains_.clear();
  share_proxy_ports_.clear();
  bypass_hosts_.clear();
  os_dns_servers_.clear();
  ConfigMetadata meta = ExtractConfigMetadata(config_json_);
  panel_host_ = std::move(meta.panel_host);
  bypass_subnets_ = std::move(meta.bypass_subnets);
  blocked_apps_ = std::move(meta.blocked_apps);
  direct_domains_ = std::move(meta.direct_domains);
  share_proxy_ports_ = std::move(meta.share_proxy_ports);
  tunnel_ready_ = false;
  // The component check runs before running_ is set and the thread starts, so a missing file
  // returns its message with no thread started.
  if (std::string message = CheckComponents(); !message.empty()) return message;
  running_ = true;
  connect_thread_ = std::thread(&VpnService::ConnectThreadMain, this);
  return std::string();
}

void VpnService::ConnectThreadMain() {
  // An exception ends the connect phases with running_ cleared. Either way, the session-ended
  // callback runs once when the thread ends, after a normal stop too.
  try {
    RunConnectPhases();
  } catch (const std::exception& e) {
    TunnelLog(std::string("ERROR: connect thread ended by an exception: ") + e.what());
    running_ = false;
  } catch (...) {
    TunnelLog("ERROR: connect thread ended by an exception");
    running_ = false;
  }
  try {
    if (on_session_ended_) on_session_ended_();
  } catch (...) {
    TunnelLog("ERROR: session-ended callback threw");
  }
}

// For phases that fail after children were started: the session is torn down before running_
// drops.
void VpnService::Fail() {
  AbortSession();
  running_ = false;
}

void VpnService::RunConnectPhases() {
  // Each phase handles its own failure before returning kEnd, so the chain simply stops.
  if (LaunchCore() == Next::kEnd) return;
  std::string if_name;
  if (BringUpAdapter(DetectSocksPort(), &if_name) == Next::kEnd) return;
  if (AddAddressAndBypass(if_name) == Next::kEnd) return;
  ProtectAndMonitor(if_name);
}

VpnService::Next VpnService::LaunchCore() {
  const std::string injected = InjectVpnConfig(config_json_);
  std::filesystem::path path;
  // The first three failures clear running_ without calling AbortSession.
  if (!WriteTempConfig(injected, &path)) {
    Progress("Failed to write Xray config for VPN");
    running_ = false;
    return Next::kEnd;
  }
  temp_config_path_ = path;
  const std::string narrow = os::PathToUtf8(temp_config_path_);
  if (!ValidateConfig(narrow)) {
    Progress("Injected Xray config failed validation");
    TunnelLog("Injected Xray config failed validation");
    running_ = false;
    return Next::kEnd;
  }
  if (!LaunchXray(narrow)) {
    Progress("Failed to start Xray for VPN");
    running_ = false;
    return Next::kEnd;
  }
  Progress("VPN Service: Xray started successfully");
  // Xray is running from here on, so a stop during the pause goes through AbortSession.
  if (!SleepWhileRunning(kCoreStartPauseMs) || !running_) {
    AbortSession();
    return Next::kEnd;
  }
  return Next::kGoOn;
}

uint16_t VpnService::DetectSocksPort() {
  Progress("VPN Service: Analyzing config to find SOCKS port...");
  const SocksPortSearch search = FindVpnSocksPort(config_json_);
  Progress(DescribeSocksPortSearch(search));
  Progress("VPN Service: Xray SOCKS port detected as " + std::to_string(search.port));
  // Kept for later steps; the search's description is printed before the port.
  socks_port_ = search.port;
  return search.port;
}

VpnService::Next VpnService::BringUpAdapter(uint16_t socks_port, std::string* if_name) {
  if (!LaunchTun2Socks(socks_port)) {
    Progress("Failed to start Tun2Socks");
    Fail();
    return Next::kEnd;
  }
  // The comma expression aborts the session and returns kEnd in one statement.
  if (!running_) return AbortSession(), Next::kEnd;
  Progress("VPN Service: Waiting for Tavrel adapter...");
  if (!WaitForAdapter(kAdapterWaitMs)) {
    Progress("VPN Service: Tavrel adapter did not appear in time");
    TunnelLog("Tavrel adapter did not appear within 20s");
    Fail();
    return Next::kEnd;
  }
  EnableTunnelInterface();
  if (!running_ || !SleepWhileRunning(kInterfacePauseMs)) return AbortSession(), Next::kEnd;
  Progress("VPN Service: Configuring TUN interface...");
  if (!running_) return AbortSession(), Next::kEnd;
  *if_name = WintunHolder::FindTunnelAdapterName();
  // When no adapter name is found, "Tavrel" is used.
  if (if_name->empty()) *if_name = "Tavrel";
  return Next::kGoOn;
}

VpnService::Next VpnService::AddAddressAndBypass(const std::string& if_name) {
  // On kStopped the session is torn down quietly; kFailed also writes the route diagnostics before
  // failing.
  switch (AssignTunnelAddress(if_name)) {
    case StepOutcome::kStopped:
      AbortSession();
      return Next::kEnd;
    case StepOutcome::kFailed:
      LogConnectDiagnostics(physical_gateway_, server_ip_);
      Fail();
      return Next::kEnd;
    case StepOutcome::kDone:
      break;
  }
  const std::string server = ExtractServerAddress(config_json_);
  std::string ip;
  if (AddServerRoutes(server, &ip) == Next::kEnd) return Next::kEnd;
  return TakeDefaultRoute(if_name, ip);
}

VpnService::Next VpnService::AddServerRoutes(const std::string& server, std::string* ip) {
  if (server.empty()) {
    TunnelLog("WARNING: could not extract server address from config");
    Progress("VPN Service: WARNING - Could not extract server address from config");
  } else {
    Progress("VPN Service: Extracting server address: " + server);
    *ip = ResolveServerIpv4(server);
    if (ip->empty()) {
      TunnelLog("ERROR: could not resolve VPN server address: " + server);
      Progress("VPN Service: ERROR - Could not resolve server address");
    } else {
      Progress("VPN Service: Resolved server to IP: " + *ip);
      const std::string gateway = DetectPhysicalGateway();
      if (!gateway.empty()) {
        physical_gateway_ = gateway;
        TunnelLog("Physical gateway: " + gateway);
        Progress("VPN Service: Default gateway: " + gateway);
        AddServerBypass(*ip, gateway);
      } else {
        TunnelLog("ERROR: could not detect physical gateway (bypass routes skipped)");
        Progress("VPN Service: ERROR - Could not find default gateway for bypass route");
      }
    }
  }
  // One check covers every failure above: no server address, no resolved IP, or no gateway.
  // Without the server bypass, the connect is aborted.
  if (server.empty() || ip->empty() || physical_gateway_.empty()) {
    TunnelLog("ERROR: server bypass incomplete \u2014 aborting connect");
    LogConnectDiagnostics(physical_gateway_, *ip);
    Fail();
    return Next::kEnd;
  }
  // When the config names no panel host, the built-in one is bypassed. The remaining bypass steps
  // are skipped once running_ drops.
  AddHostBypass(panel_host_.empty() ? std::string(kBuiltInPanelHost) : panel_host_);
  for (const auto& domain : direct_domains_)
    if (running_) AddHostBypass(domain);
  if (running_) AddLanBypassRoutes();
  // Runs whether or not a stop came during the bypass steps; running_ is next checked in
  // TakeDefaultRoute.
  OpenProxySharing();
  return Next::kGoOn;
}

VpnService::Next VpnService::TakeDefaultRoute(const std::string& if_name, const std::string& ip) {
  if (!running_) return AbortSession(), Next::kEnd;
  switch (TakeOverDefaultRoute(if_name)) {
    case StepOutcome::kStopped:
      AbortSession();
      return Next::kEnd;
    case StepOutcome::kFailed:
      TunnelLog("ERROR: IPv4 default via Tavrel not winning \u2014 aborting connect");
      LogConnectDiagnostics(physical_gateway_, ip);
      Fail();
      return Next::kEnd;
    case StepOutcome::kDone:
      break;
  }
  // An IPv6 default route is only logged; the connect is not aborted for it.
  if (Ipv6DefaultPresent()) TunnelLog("WARNING: IPv6 default route present (possible leak if sites prefer IPv6)");
  // Ready is reported only once DNS is protected (below): queries would leak until then.
  TunnelLog("Tavrel tunnel ready (default route verified)");
  LogConnectDiagnostics(physical_gateway_, ip);
  WintunHolder::NameNetworkProfiles();
  // A stop during the DNS pause also ends the connect.
  if (!SleepWhileRunning(kDnsPauseMs) || !running_) return AbortSession(), Next::kEnd;
  return Next::kGoOn;
}

void VpnService::ProtectAndMonitor(const std::string& if_name) {
  ApplyDnsLeakProtection(if_name);
  // Readiness is set only if no stop arrived during DNS protection.
  if (running_) tunnel_ready_ = true;
  WintunHolder::NameNetworkProfiles();
  Progress("VPN Service: TUN interface configured and default route added");
  stats_thread_ = std::thread(&VpnService::StatsPollerMain, this);
  // Polls both cores every 50 ms. The first core found ended clears running_ and ends the loop,
  // and a Stop ends it the same way.
  while (running_) {
    if (CoreRunning(Core::kXray) == false) {
      Progress("Xray process exited unexpectedly");
      TunnelLog("Xray process exited unexpectedly");
      running_ = false;
    } else if (CoreRunning(Core::kTun2Socks) == false) {
      Progress("Tun2Socks process exited unexpectedly");
      TunnelLog("Tun2Socks process exited unexpectedly");
      running_ = false;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  tunnel_ready_ = false;
  // stopping_ marks a Stop, which tears the session down itself; after a core exit, this thread
  // tears it down.
  if (!stopping_) AbortSession();
  // The stats poller is joined last, after the session is torn down.
  if (stats_thread_.joinable()) stats_thread_.join();
}

std::string VpnService::InjectVpnConfig(const std::string& config) {
  // Besides the rewritten config, the injection yields the OS DNS servers, kept in os_dns_servers_
  // for later steps.
  VpnInjectionResult result = InjectVpnConfigText(config, {panel_host_, direct_domains_, blocked_apps_});
  os_dns_servers_ = std::move(result.os_dns_servers);
  return std::move(result.config);
}

}  // namespace tavrel

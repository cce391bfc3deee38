/*
 * Test-only accessor that holds a VpnService by reference and reads or overwrites its private
 * members directly, so a test can set running state, the xray path, bypass subnets, sharing ports,
 * gateway and DNS lists without a real connect, and can read back what the service recorded.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/vpn/vpn_service.h"

namespace tavrel {

// Reaches the VpnService members that the connect pipeline and the configuration would set.
class VpnServiceTestPeer {
 public:
  explicit VpnServiceTestPeer(VpnService& s) : s_(s) {}
  void SetRunning(bool v) { s_.running_ = v; }
  void SetXrayPath(const std::filesystem::path& p) { s_.xray_path_ = p; }
  // Yields 0 when no xray process is held, instead of reaching into an empty slot.
  uint32_t XrayPid() { return s_.xray_process_ ? s_.xray_process_->process.Id() : 0; }
  void KillAll() {
    // Covers both process slots and skips whichever one is empty.
    for (auto* slot : {&s_.xray_process_, &s_.tun2socks_process_})
      if (*slot) (*slot)->Kill();
  }

  void SetBypassSubnets(std::vector<std::string> v) { s_.bypass_subnets_ = std::move(v); }
  void SetShareProxyPorts(std::vector<int32_t> v) { s_.share_proxy_ports_ = std::move(v); }
  void SetPhysicalGateway(std::string v) { s_.physical_gateway_ = std::move(v); }
  const std::string& physical_gateway() const { return s_.physical_gateway_; }
  const std::string& server_ip() const { return s_.server_ip_; }
  const std::vector<std::string>& bypass_hosts() const { return s_.bypass_hosts_; }
  void SetOsDnsServers(std::vector<std::string> v) { s_.os_dns_servers_ = std::move(v); }
  std::vector<SavedDnsSetting>& saved_dns_settings() { return s_.saved_dns_settings_; }

 private:
  VpnService& s_;
};

}  // namespace tavrel

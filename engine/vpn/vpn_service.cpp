/*
 * Builds and tears down the VPN engine. The constructor locates the two core executables and
 * prepares the tunnel adapter. The destructor stops the session, waits for DNS restores, removes
 * the temporary config, and joins the connect and stats threads.
 */
#include "engine/vpn/vpn_service.h"

#include <iostream>

#include "engine/protection/dns_restore.h"
#include "engine/protection/wintun_holder.h"

namespace tavrel {

VpnService::VpnService() {
  // A missing executable only produces a warning; its path stays empty.
  if (auto xray = FindXrayExecutable()) {
    xray_path_ = *xray;
    std::cerr << "VpnService: Found Xray executable at: " << xray_path_ << std::endl;
  } else {
    std::cerr << "VpnService: WARNING - Xray executable not found!" << std::endl;
  }
  if (auto tun2socks = FindTun2SocksExecutable()) {
    tun2socks_path_ = *tun2socks;
    std::cerr << "VpnService: Found Tun2Socks executable at: " << tun2socks_path_ << std::endl;
  } else {
    std::cerr << "VpnService: WARNING - Tun2Socks executable not found!" << std::endl;
  }
  // Orphan adapters are purged before the adapter is ensured, and network profiles are named last.
  WintunHolder& holder = WintunHolder::Instance();
  holder.PurgeOrphanAdapters();
  holder.EnsureAdapter();
  holder.NameNetworkProfiles();
}

VpnService::~VpnService() {
  try {
    Stop();
    WaitForDnsRestores(kDnsRestoreWait);
    std::error_code ec;
    if (!temp_config_path_.empty()) std::filesystem::remove(temp_config_path_, ec);
  } catch (...) {
    // Nothing may leave a destructor; Stop's steps log their own failures.
  }
  // running_ is cleared outside the try, so both threads see it even if Stop threw, before they
  // are joined.
  running_ = false;
  if (connect_thread_.joinable()) connect_thread_.join();
  if (stats_thread_.joinable()) stats_thread_.join();
}

}  // namespace tavrel

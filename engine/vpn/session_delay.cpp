/*
 * Measures delay through the connected session's SOCKS inbound, and answers -1 until the session
 * is running with its tunnel ready.
 */
#include "engine/proxy/delay_probe.h"
#include "engine/vpn/vpn_service.h"

namespace tavrel {

int VpnService::ProbeSessionDelay(const std::string& test_url) {
  // The atomic is read once, so the zero check and the probe use the same port.
  const uint16_t port = socks_port_;
  if (port == 0 || !running_ || !tunnel_ready_) return -1;
  return ProbeDelayParsedUrl(port, test_url);
}

}  // namespace tavrel

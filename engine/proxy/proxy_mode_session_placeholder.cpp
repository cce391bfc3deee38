// Stand-in definitions until the proxy-mode engine lands; the controller links against them.
#include "engine/proxy/proxy_mode_session.h"
#include "engine/vpn/vpn_service.h"

namespace tavrel {

// Empty: the session's unique_ptr<XrayApiClient> member needs only a complete type so that the
// defaulted destructor below can delete it.
class XrayApiClient {};

ProxyModeSession::ProxyModeSession() = default;
ProxyModeSession::~ProxyModeSession() = default;
// Always false, so callers see the session as never started; Stop does nothing, totals read 0,
// probes return -1 and the version is empty.
bool ProxyModeSession::Start(const std::string&) {
  return false;
}
void ProxyModeSession::Stop() {}
void ProxyModeSession::GetTrafficTotals(uint64_t* uplink, uint64_t* downlink) {
  *uplink = 0;
  *downlink = 0;
}
int ProxyModeSession::ProbeSessionDelay(const std::string&) {
  return -1;
}
int ProxyModeSession::RunServerDelayProbe(const std::string&, const std::string&) {
  return -1;
}
std::string ProxyModeSession::QueryCoreVersion() {
  return {};
}

int VpnService::ProbeSessionDelay(const std::string&) {
  return -1;
}

}  // namespace tavrel

/*
 * Defines the DNS hook functions and two VpnService DNS methods with empty bodies that return
 * without acting.
 */
#include "engine/vpn/dns_hooks_pending.h"

#include "engine/vpn/vpn_service.h"

namespace tavrel {

void RemoveDnsGuardAndPolicy() {}
void StartDnsRestore(std::vector<SavedDnsSetting>) {}
void VpnService::ApplyDnsLeakProtection(const std::string&) {}
void VpnService::RestoreDnsSettings() {}

}  // namespace tavrel

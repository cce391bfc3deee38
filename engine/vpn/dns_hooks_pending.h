#pragma once

#include <vector>

#include "engine/protection/saved_dns_setting.h"

namespace tavrel {

// The WFP DNS guard and the resolver policy, removed and restored together.
void RemoveDnsGuardAndPolicy();
// The asynchronous restore of the physical adapters' DNS settings.
void StartDnsRestore(std::vector<SavedDnsSetting> settings);

}  // namespace tavrel

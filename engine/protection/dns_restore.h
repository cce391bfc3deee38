#pragma once

#include <mutex>
#include <vector>

#include "engine/protection/saved_dns_setting.h"

namespace tavrel {

// Held by DNS leak protection for its whole run and by the asynchronous restore for its whole run,
// so a new protection reads adapters only after the last restore has put them back.
std::mutex& DnsStateMutex();

// An adapter's saved metric and DNS servers put back (IPv6 DNS goes back to DHCP).
void RestoreOneAdapter(const SavedDnsSetting& setting);

// Body of the detached restore thread, which owns the list. Never throws.
void RestoreSavedDnsAsync(std::vector<SavedDnsSetting> settings) noexcept;

// The resolver cache flushed through DnsFlushResolverCache and through "ipconfig /flushdns".
void FlushDnsCache();

}  // namespace tavrel

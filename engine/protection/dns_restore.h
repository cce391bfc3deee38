#pragma once

#include <chrono>
#include <mutex>
#include <vector>

#include "engine/protection/saved_dns_setting.h"

namespace tavrel {

// Held by DNS leak protection for its whole run and by the asynchronous restore for its whole run,
// so a new protection reads adapters only after the last restore has put them back.
std::mutex& DnsStateMutex();

// An adapter's saved metric and DNS servers put back (IPv6 DNS goes back to DHCP); true when every
// step did.
bool RestoreOneAdapter(const SavedDnsSetting& setting);

// Body of the detached restore thread, which owns the list. Never throws.
void RestoreSavedDnsAsync(std::vector<SavedDnsSetting> settings) noexcept;

// Starts the asynchronous restore on a thread of its own. The threads are counted: a process that
// ends, and a protection that would otherwise save the dead-end server as the adapter's own, wait for
// them first.
void StartDnsRestore(std::vector<SavedDnsSetting> settings);
// False when restores were still running after the limit.
bool WaitForDnsRestores(std::chrono::milliseconds limit);
// Long enough for every adapter's restore commands on their own time-outs.
inline constexpr std::chrono::milliseconds kDnsRestoreWait{60000};

// The resolver cache flushed through DnsFlushResolverCache and through "ipconfig /flushdns".
void FlushDnsCache();

}  // namespace tavrel

#pragma once

#include <optional>
#include <string>

namespace tavrel {

// Whether an adapter's IPv4 DNS servers were set by hand: its interface's "NameServer" registry
// value names servers. An adapter with a DHCP address may still have servers set by hand (a home
// filter, a company resolver); those must come back as they were. Empty when the settings cannot
// be read.
std::optional<bool> DnsServersSetByHand(const std::string& adapter_guid);

}  // namespace tavrel

#pragma once

#include <string>
#include <vector>

// The physical uplink that bypass routes point at, and the addresses of the hosts they cover.
namespace tavrel {

// Next hop of the best physical default route, else the first gateway ipconfig prints; empty
// when there is none.
std::string DetectPhysicalGateway();

// "next hop|interface index" of the physical default route, empty when there is none. Changes nothing.
std::string PhysicalUplinkFingerprint();

// An IPv4 literal as it is, else the first IPv4 address the name resolves to; empty on failure.
std::string ResolveServerIpv4(const std::string& host);

// Every IPv4 address the name resolves to, in order, without duplicates.
std::vector<std::string> ResolveAllIpv4(const std::string& host);

}  // namespace tavrel

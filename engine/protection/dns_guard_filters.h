#pragma once

#include <cstdint>

#include "os/filtering_platform.h"

// The WFP objects of the DNS guard: one provider, one sublayer, permit filters for the resolvers
// the core itself uses and block filters for port 53 off the tunnel.
namespace tavrel {

inline constexpr os::Guid kDnsGuardProviderKey{
    0x74617672, 0x444E, 0x5301, {0x47, 0x55, 0x41, 0x52, 0x44, 0x54, 0x52, 0x31}};
inline constexpr os::Guid kDnsGuardSublayerKey{
    0x74617672, 0x444E, 0x5300, {0x47, 0x55, 0x41, 0x52, 0x44, 0x54, 0x52, 0x31}};
inline constexpr char kDnsGuardProviderName[] = "Tavrel";
inline constexpr char kDnsGuardSublayerName[] = "Tavrel DNS Guard";
inline constexpr uint16_t kDnsGuardSublayerWeight = 0x8000;
inline constexpr char kPermitFilterName[] = "Tavrel allow Xray DNS bypass";
inline constexpr char kBlockFilterName[] = "Tavrel DNS leak guard";
inline constexpr uint8_t kPermitFilterWeight = 15;
inline constexpr uint8_t kBlockFilterWeight = 8;
inline constexpr uint8_t kIpProtocolTcp = 6;
inline constexpr uint8_t kIpProtocolUdp = 17;
inline constexpr uint16_t kDnsPort = 53;

// 8.8.8.8 and 1.1.1.1 in host order, as FWP_UINT32 takes an IPv4 address.
inline constexpr uint32_t kXrayDnsServers[] = {0x08080808, 0x01010101};

os::ProviderSpec DnsGuardProvider();
os::SublayerSpec DnsGuardSublayer();
os::FilterSpec XrayDnsPermitFilterSpec(uint32_t address, bool tcp);
os::FilterSpec DnsBlockFilterSpec(uint64_t tunnel_luid, bool ipv6, bool tcp);

// Add one filter; false (logged) when the engine refuses it. The permit filter exists for IPv4
// only: with ipv6 it adds nothing and answers false.
bool AddXrayDnsPermitFilter(os::FilterEngine& engine, uint32_t address, bool ipv6, bool tcp, uint64_t* id);
bool AddDnsBlockFilter(os::FilterEngine& engine, uint64_t tunnel_luid, bool ipv6, bool tcp, uint64_t* id);

}  // namespace tavrel

#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "os/linux/simhost/wfp_state.h"

// The filtering engine's rules on the simulated machine.
namespace tavrel::simhost {

inline constexpr char kLayerConnectV4[] = "ale_auth_connect_v4";
inline constexpr char kLayerConnectV6[] = "ale_auth_connect_v6";

// A session whose process has ended is closed, and a transaction it left open is aborted, as
// Windows does when a process dies.
void DropDeadWfpSessions(WfpState& s);
bool HasWfpSession(const WfpState& s, uint32_t handle);

// Sublayer with filters of its own cannot go (FWP_E_IN_USE); false when it is not there.
bool HasFiltersInSublayer(const WfpObjects& o, const std::string& key);

// An outgoing connection as the ALE connect layers see it.
struct WfpConnection {
  bool ipv6 = false;
  uint8_t protocol = 17;
  std::optional<uint32_t> remote_v4;  // host order; empty for IPv6
  uint16_t remote_port = 53;
  uint64_t local_interface = 0;  // LUID
};

struct WfpVerdict {
  bool permit = true;
  std::optional<WfpFilter> deciding;  // none when no filter matched
};

// In each sublayer the matching filter of the highest weight decides (block on a tie); a block in
// any sublayer wins. Only committed filters count: those of an open transaction are not in force.
WfpVerdict EvaluateWfp(const WfpState& s, const WfpConnection& c);

// One line per object, for tavrel-simhost show.
std::string DescribeWfp(const WfpState& s);

}  // namespace tavrel::simhost

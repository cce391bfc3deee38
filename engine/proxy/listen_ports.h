#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "engine/proxy/api_config_injection.h"

namespace tavrel {

// The ports the core will listen on: "port" members inside the "inbounds" array, and the port of
// every "127.0.0.1:PORT" address.
std::set<int32_t> CoreListenPorts(const std::string& config);

// A probe for the API rewrite that lets only the core's own listening ports count as busy: a remote
// server's port (an outbound's 443, say) is never moved, whatever listens on that number here.
PortProbe ListenPortProbe(const std::string& config, std::function<bool(int32_t)> is_free,
                          std::function<uint16_t()> find_free);

}  // namespace tavrel

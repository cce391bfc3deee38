#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tavrel {

class TunnelController;

// The service's answer to one request; always sets a response. The controller is asked for only
// by the commands that need it, so a ping does not bring the engines up.
void HandleCommand(const std::function<TunnelController&()>& controller, uint32_t command,
                   const std::string& payload, std::string* response);

}  // namespace tavrel

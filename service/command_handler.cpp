/*
 * Turns one pipe request into the service's text answer. Ping and stop answer "OK", start answers
 * "OK" or "ERR:" with a message, and status formats the controller's activity, tunnel readiness
 * and traffic totals.
 */
#include "service/command_handler.h"

#include "engine/tunnel_controller.h"
#include "engine/tunnel_log.h"
#include "ipc/command.h"
#include "ipc/status_text.h"

namespace tavrel {

namespace {

std::string HandleStart(const std::function<TunnelController&()>& get_controller,
                        const std::string& payload) {
  TunnelLog("IPC start (payload bytes=" + std::to_string(payload.size()) + ")");
  // An empty payload is refused before the controller is fetched, so no engine is brought up for
  // it.
  if (payload.empty()) {
    TunnelLog("IPC start failed: missing config");
    return "ERR:Missing VPN config.";
  }
  const ipc::StartRequest request = ipc::ParseStartPayload(payload);
  std::string error;
  if (get_controller().Start(request.config, request.proxy_only, &error)) {
    TunnelLog("IPC start accepted");
    return "OK";
  }
  TunnelLog("IPC start failed: " + error);
  // A failed start with no message still gets a readable reason after "ERR:".
  return "ERR:" + (error.empty() ? std::string("Could not start VPN.") : error);
}

}  // namespace

void HandleCommand(const std::function<TunnelController&()>& get_controller, uint32_t command,
                   const std::string& payload, std::string* response) {
  switch (command) {
    case static_cast<uint32_t>(ipc::Command::kPing):
      TunnelLog("IPC ping");
      *response = "OK";
      return;
    case static_cast<uint32_t>(ipc::Command::kStart):
      *response = HandleStart(get_controller, payload);
      return;
    case static_cast<uint32_t>(ipc::Command::kStop):
      TunnelLog("IPC stop");
      get_controller().Stop();
      *response = "OK";
      return;
    case static_cast<uint32_t>(ipc::Command::kStatus): {
      TunnelController& controller = get_controller();
      ipc::StatusPayload status;
      status.running = controller.IsActive();
      status.tunnel = controller.IsTunnelReady();
      controller.GetTrafficTotals(&status.up, &status.down);
      *response = ipc::FormatStatusText(status);
      return;
    }
    // An unknown command word gets an error answer, never an empty one.
    default:
      *response = "ERR:Unknown command.";
  }
}

}  // namespace tavrel

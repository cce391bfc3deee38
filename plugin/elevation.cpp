/*
 * Decides whether a session runs in the tunnel service and whether it needs elevation, and
 * restarts the program elevated.
 */
#include "plugin/elevation.h"

#include "os/elevation.h"
#include "os/paths.h"
#include "plugin/ui_messages.h"
#include "plugin/vpn_ipc_client.h"

namespace tavrel {

bool IsProcessElevated() {
  bool elevated = false;
  return os::QueryTokenElevation(&elevated) && elevated;
}

bool RequestElevationRestart() {
  const auto exe = os::ModuleFilePath();
  if (exe.empty()) return false;
  // A nonzero result means nothing was started, so this instance keeps running.
  if (os::ShellExecuteRunAs(exe, "--elevated") != 0) return false;
  // The quit is posted only after the elevated copy has launched.
  PostQuitToMessageLoop();
  return true;
}

bool ShouldUseTunnelService() {
  return ipc::VpnIpcClient::IsServiceInstalled();
}

bool ShouldUseTunnelService(bool proxy_only) {
  return !proxy_only && ShouldUseTunnelService();
}

// For example, not in the service, not proxy-only and not elevated gives true.
bool SessionNeedsElevation(bool service, bool proxy_only) {
  return !service && !proxy_only && !IsProcessElevated();
}

}  // namespace tavrel

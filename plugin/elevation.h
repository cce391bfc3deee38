#pragma once

namespace tavrel {

// Whether this process runs elevated; false when its token cannot be read.
bool IsProcessElevated();

// Starts an elevated copy of this program with "--elevated" through the elevation prompt and asks
// the calling thread's message loop to quit. False when nothing was started (the user declined).
bool RequestElevationRestart();

// Sessions run in the tunnel service when it is installed, else in this process.
bool ShouldUseTunnelService();

// A proxy-mode session needs no elevation and must set the proxy of the user running the
// application, not the service account's, so it always runs in this process.
bool ShouldUseTunnelService(bool proxy_only);
// Only a VPN-mode session in this process needs the process to be elevated.
bool SessionNeedsElevation(bool service, bool proxy_only);

}  // namespace tavrel

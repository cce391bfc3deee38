#pragma once

namespace tavrel {

// Whether this process runs elevated; false when its token cannot be read.
bool IsProcessElevated();

// Starts an elevated copy of this program with "--elevated" through the elevation prompt and asks
// the calling thread's message loop to quit. False when nothing was started (the user declined).
bool RequestElevationRestart();

// Sessions run in the tunnel service when it is installed, else in this process.
bool ShouldUseTunnelService();

}  // namespace tavrel

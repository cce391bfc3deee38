#pragma once

namespace tavrel {

// The per-user connection set back to direct, with the announcements; false when it could not be set.
bool SetSystemProxyDirect();

}  // namespace tavrel

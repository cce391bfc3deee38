/*
 * Forwards to the WinTUN holder's shutdown; nothing else is done here.
 */
#include "plugin/teardown.h"

#include "engine/protection/wintun_holder.h"

namespace tavrel::plugin {

void TearDownBeforeUnload() noexcept {
  WintunHolder::Shutdown();
}

}  // namespace tavrel::plugin

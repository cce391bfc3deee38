/*
 * Writes the current account's proxy settings and counts announced option changes in the simulated
 * machine's store, each inside one Store update.
 */
#include "os/system_proxy.h"

#include "os/linux/simhost/store.h"
#include "os/text_encoding.h"

namespace tavrel::os {

bool SetConnectionProxyOptions(const ConnectionProxyOptions& options) {
  const std::string server = options.server ? WideToUtf8(*options.server) : std::string();
  const std::string bypass = options.bypass ? WideToUtf8(*options.bypass) : std::string();
  return simhost::Store::Default().Update([&](simhost::Machine& m) {
    auto& proxy = m.ProxyOf(simhost::CurrentAccount());
    // flags is always overwritten, while server and bypass keep their stored text when the options
    // leave them unset.
    proxy.flags = options.flags;
    if (options.server) proxy.server = server;
    if (options.bypass) proxy.bypass = bypass;
    return true;
  });
}

bool AnnounceInternetOption(uint32_t option) {
  // Options other than these two are refused without touching the store.
  if (option != kInternetOptionSettingsChanged && option != kInternetOptionRefresh) return false;
  return simhost::Store::Default().Update([&](simhost::Machine& m) {
    auto& proxy = m.ProxyOf(simhost::CurrentAccount());
    ++(option == kInternetOptionRefresh ? proxy.refreshes : proxy.settings_changed);
    return true;
  });
}

}  // namespace tavrel::os

#include "os/system_proxy.h"

#include "os/linux/simhost/store.h"
#include "os/text_encoding.h"

namespace tavrel::os {

bool SetConnectionProxyOptions(const ConnectionProxyOptions& options) {
  const std::string server = options.server ? WideToUtf8(*options.server) : std::string();
  const std::string bypass = options.bypass ? WideToUtf8(*options.bypass) : std::string();
  return simhost::Store::Default().Update([&](simhost::Machine& m) {
    m.system_proxy.flags = options.flags;
    if (options.server) m.system_proxy.server = server;
    if (options.bypass) m.system_proxy.bypass = bypass;
    return true;
  });
}

bool AnnounceInternetOption(uint32_t option) {
  if (option != kInternetOptionSettingsChanged && option != kInternetOptionRefresh) return false;
  return simhost::Store::Default().Update([&](simhost::Machine& m) {
    ++(option == kInternetOptionRefresh ? m.system_proxy.refreshes : m.system_proxy.settings_changed);
    return true;
  });
}

}  // namespace tavrel::os

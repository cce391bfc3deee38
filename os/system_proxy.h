#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tavrel::os {

// PROXY_TYPE_DIRECT and PROXY_TYPE_PROXY of the per-connection flags.
inline constexpr uint32_t kProxyTypeDirect = 1;
inline constexpr uint32_t kProxyTypeProxy = 2;
// The announcements that make running applications reread the setting.
inline constexpr uint32_t kInternetOptionSettingsChanged = 39;
inline constexpr uint32_t kInternetOptionRefresh = 37;

// The per-user proxy options of the default (LAN) connection; an empty member is left as it is.
struct ConnectionProxyOptions {
  uint32_t flags = kProxyTypeDirect;
  std::optional<std::wstring> server;
  std::optional<std::wstring> bypass;
};

// InternetSetOptionW(NULL, INTERNET_OPTION_PER_CONNECTION_OPTION) with the flags and the texts given.
bool SetConnectionProxyOptions(const ConnectionProxyOptions& options);
// InternetSetOptionW(NULL, option, NULL, 0).
bool AnnounceInternetOption(uint32_t option);

}  // namespace tavrel::os
